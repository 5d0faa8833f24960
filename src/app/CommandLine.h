#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The programs' command line: --help, --help-all, --version, --data DIR,
// --device PATH, --ember-port PORT, a setting for this run (--mqtt-url URL,
// --mqtt-prefix PREFIX, ...); the desktop program also takes Qt's own options
// (-platform NAME, -display DISPLAY, -style NAME, ...), which Qt reads when
// the application object is made.
struct CommandLine {
    QString dataFolder;  // --data: the folder of the run's files
    QString device;      // --device: the switcher's serial device for this run
    int ipPort = 0;      // --ip-port (the service): the panel service's port for this run, 0 = the INI's
    int httpPort = 0;    // --http-port: the web service's port for this run (turns it on), 0 = the INI's
    // --add-token NAME ROLE, --list-tokens, --revoke-token NAME: the web
    // service's tokens are managed, --confirm-locks: the output locks are
    // confirmed, and the program ends (tokenCommand empty for a normal run).
    QString tokenCommand;  // "add", "list", "revoke", "confirm-locks"
    QString tokenName;
    QString tokenRole;
    int emberPort = 0;  // --ember-port: the Ember+ provider's port for this run, 0 = the INI's
    // The settings given for this run by the options that stand for a key of
    // Orvtolk.ini (--mqtt-url for "MQTT URL", ...), by that key.
    QMap<QString, QString> runSettings;
    // Qt's -platform, when given: the window system the desktop program asks for.
    QString platform;
    // Qt's -display, when given: the X server in place of DISPLAY.
    QString display;
    // --help, --version or a mistake: print `text` (to standard output when
    // exitCode is 0, to standard error otherwise) and end with exitCode.
    bool exitNow = false;
    int exitCode = 0;
    QString text;
};

// Which program reads the command line: the desktop program (orvtolk, with
// Qt's window options) or the service (orvtolkd, with its own).
enum class Program { Desktop, Service };

// `arguments` as the process got them, the program's name first.
CommandLine ParseCommandLine(const QStringList& arguments, Program program = Program::Desktop);
