#pragma once

#include "db/DbError.h"

#include <QString>

// The program keeps its databases in SQLite's rollback journal mode: a
// configuration is copied as one file, so nothing of it may live in a
// write-ahead log beside it. A file another tool left in WAL mode, or with a
// -wal or hot -journal beside it, is brought back to that before it is
// copied, compared or kept.
namespace JournalMode {

// Whether the header of the database at `path` says WAL (file format 2).
bool isWal(const QString& path);

// Plays a hot -journal back and checkpoints a -wal into `path`, then sets a
// WAL file back to the rollback journal: afterwards the file alone holds
// the whole database. Nothing is done to a rollback-mode file with nothing
// beside it. False with `error` saying why when it cannot be brought back
// (a read-only file or folder, a damaged log).
bool normalise(const QString& path, DbError* error);

}  // namespace JournalMode
