#pragma once

#include "core/AtomicFile.h"
#include "core/DbError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// A small state file the program keeps across runs (the output locks, the
// web tokens) with its last good copy beside it ("<name>.good"). It never
// fails open: a file that cannot be read whole, is too large or does not
// parse is set aside under a name with the time ("<name>.damaged-<time>",
// never overwritten), and its last good copy is used in its place; where
// there is none, the caller is told so and keeps its safe state.
namespace StateFile {

// Whether `bytes` hold a sound file; false with `why` set.
using Check = std::function<bool(const QByteArray& bytes, QString* why)>;

struct Loaded {
    enum class From : uint8_t {
        Nothing,     // no file: a state with nothing in it
        File,        // the file itself
        GoodCopy,    // the file was damaged; its last good copy is used (and put back)
        Damaged,     // the file was damaged and there is no good copy
        Unreadable,  // this user may not read the file: it is left as it is
    };
    From from = From::Nothing;
    QByteArray bytes;
    // For From::GoodCopy, From::Damaged and From::Unreadable: what happened, as the notice, the
    // journal and the activity log say it.
    QString notice;
};

// The last good copy of `path`.
QString goodCopyPath(const QString& path);

// Reads `path` (at most `limit` bytes) as described above; a good copy put
// back in its place is written with `access`.
Loaded load(const QString& path, qint64 limit, const Check& check, AtomicFile::Access access);

// Writes `bytes` to `path` and then to its good copy, each through
// AtomicFile with `access`; false with `error` set when `path` could not be
// written (the old file and its copy as they were).
bool save(const QString& path, const QByteArray& bytes, DbError* error, AtomicFile::Access access);

}  // namespace StateFile
