#pragma once

#include "db/Backups.h"
#include "db/ConfigurationCheck.h"
#include "db/DbError.h"

#include <QSqlDatabase>
#include <QString>

class ConfigDatabase;

// Configuration files other than the working copy: the backups, and any
// ".mdb" file the operator saves the configuration to or opens it from.
// Whatever replaces the configuration in use is checked first and the
// configuration it replaces is kept as a backup; a file that does not fit
// changes nothing.
namespace ConfigurationFile {

// Why the file at `path` is not a configuration database of this program
// (ConfigurationCheck, on the calling thread); empty when it is one. The
// file is only read.
QString problem(const QString& path);

// Why a configuration of `shape` cannot replace the one open on `working`:
// counts or station rows other than those in use (the run has sized itself
// from them). Empty when it can.
QString shapeMismatch(const ConfigurationCheck::Shape& shape, const QSqlDatabase& working);

// problem(path), or else shapeMismatch() of what the file holds.
QString mismatch(const QString& path, const QSqlDatabase& working);

// "it is the configuration in use" when `path` is the working copy of `db`.
QString inUse(const ConfigDatabase& db, const QString& path);

// Copies every field of Stations and DbInfo from `path` into `working` in
// one transaction, and puts the file's salvos in place of those in use. The
// station rows keep their identity, so the cursors open on `working` stay
// valid. Nothing changes on failure.
bool copyInto(const QSqlDatabase& working, const QString& path, DbError* error);

struct Result {
    bool done = false;
    QString refusal;  // set when the file was refused: nothing was changed
    DbError error;    // set when reading or writing failed
    QString backup;   // the backup made of what was replaced (empty when none was needed)
};

// Restores a backup, or opens another configuration file, into the working
// copy of `db`: checks a copy of it on the calling thread, then
// replaceChecked().
Result replaceWorkingCopy(ConfigDatabase& db, const QString& path, Backups::Reason reason);

// The same with a file that passed the check already: `checked` is the
// checked copy, `shape` what the check found. Keeps the configuration in use
// as a backup for `reason`, then copies the file in.
Result replaceChecked(ConfigDatabase& db, const QString& checked, const ConfigurationCheck::Shape& shape,
                      Backups::Reason reason);

// With no configuration open (the master was refused at start-up): the
// checked copy becomes the master at `masterPath`, atomically; the master it
// replaces is kept as a backup for `reason` first.
Result replaceMaster(const QString& masterPath, const QString& checked, Backups::Reason reason);

// Writes the configuration in use to `path`. A file already there must be a
// configuration; it is kept as a backup before it is replaced.
Result saveCopy(ConfigDatabase& db, const QString& path);

}  // namespace ConfigurationFile
