#pragma once

#include <QString>

// Where a run keeps "Orvtolk.ini", "Tolk.mdb" and the working copy: the one
// decision, made before anything touches a file; its path becomes AppPath.
//
// A program folder that can be written (a portable copy, the build folder,
// scripts/run's run/) keeps the files beside the executable, as always. An
// installed program (its folder cannot be written, or it is the folder the
// program was installed to) uses the per-user data folder
// $XDG_DATA_HOME/Tolkctl/. --data DIR names the folder explicitly.
struct DataFolder {
    enum class Kind { ProgramFolder, PerUser, Explicit };

    QString path;  // absolute, ending in '/'; empty when it could not be made
    Kind kind = Kind::ProgramFolder;
    QString error;  // why the folder could not be made

    // "the program folder", "the per-user data folder", "the folder given
    // with --data".
    QString reason() const;
};

struct DataFolderInputs {
    QString programFolder;  // the executable's folder
    bool programFolderWritable = false;
    QString installedFolder;  // where an installed program lives (/usr/bin)
    QString explicitFolder;   // --data, empty when not given
    QString userDataHome;     // $XDG_DATA_HOME, or ~/.local/share
};

// The choice alone, no file touched.
DataFolder ChooseDataFolder(const DataFolderInputs& in);

// The choice for this process (its executable's folder, the real
// permissions, the real XDG folder), with the chosen folder created when it
// is missing: owner-only (0700), whatever the umask.
DataFolder MakeDataFolder(const QString& programFolder, const QString& explicitFolder);

// Why a run must not start on the data folder `appPath`: its web tokens
// ("web-tokens.json", who may use the web API) or its lock file
// ("Orvtolk.lock", which run owns the folder) can be written by others than
// their owner (group or other write permission). Empty when neither can (or
// is missing). The program makes both so that only their owner may write.
QString UnsafeGuardFiles(const QString& appPath);
