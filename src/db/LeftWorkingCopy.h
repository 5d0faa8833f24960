#pragma once

#include "db/DbError.h"

#include <QDateTime>
#include <QString>

// A working copy found at start-up belongs to a run that did not end in
// order (killed, the power gone, the display lost): the only copy of that
// run's changes. It is never thrown away unread: one that holds anything
// the master does not is kept among the backups, where Restore Configuration
// can bring it back; one identical to the master is removed.
namespace LeftWorkingCopy {

struct Outcome {
    enum class Kind {
        None,      // no working copy was left
        Removed,   // it held nothing the master does not
        Kept,      // kept as the backup `backup`
        SetAside,  // the backups could not take it: renamed to `backup` beside the master
        Failed,    // it could be neither kept nor set aside: it is still there
    };
    Kind kind = Kind::None;
    QString backup;
    QDateTime changed;  // when the run last changed it
    DbError error;      // why it could not be kept among the backups
};

// Settles the working copy at `working` against the master at `master`
// before a new run replaces it. A journal a commit left beside it is played
// back first (SQLite does so on opening), so what is kept is what that run
// had committed.
Outcome settle(const QString& master, const QString& working);

// The header bytes the run marks its working copy with (the database's
// application id): the master's own value there, or empty when `path` is
// not an SQLite file.
inline constexpr qint64 kMarkOffset = 68;
inline constexpr qint64 kMarkSize = 4;
QByteArray markOf(const QString& path);

// What the operator is told at start-up; empty for None, Removed and Failed
// (then the database is not opened, and its message says why).
QString noticeText(const Outcome& outcome);

}  // namespace LeftWorkingCopy
