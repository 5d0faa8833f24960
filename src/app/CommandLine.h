#pragma once

#include <QString>
#include <QStringList>

// The program's command line: --help, --version, --data DIR, --device PATH.
struct CommandLine {
    QString dataFolder;  // --data: the folder of the run's files
    QString device;      // --device: the switcher's serial device for this run
    // --help, --version or a mistake: print `text` (to standard output when
    // exitCode is 0, to standard error otherwise) and end with exitCode.
    bool exitNow = false;
    int exitCode = 0;
    QString text;
};

// `arguments` as the process got them, the program's name first.
CommandLine ParseCommandLine(const QStringList& arguments);
