#pragma once

#include "db/DbError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The backups of the configuration, in the folder "backups" beside the
// master: one file "Tolk-<yyyyMMdd-HHmmss>.mdb" each (a "-2", "-3" ... after
// the time when several fall in one second), a byte copy of what was about to
// be overwritten, written atomically. What made each one is noted in
// "Backups.ini" in the same folder. The newest kKept are kept, the newest
// being first those this process made or named to the operator (newest
// made first, whatever their names say: a clock that ran ahead once cannot
// make the one just kept go), then the newest by name. Pruning removes only
// regular files of that name in the folder itself, never through a symbolic
// link (a "backups" that is one is not pruned at all).
class Backups {
public:
    static constexpr int kKept = 30;

    // What was about to overwrite the configuration the backup holds.
    enum class Reason { Unknown, Retrieve, Exit, Import, Restore, Open, SaveAs, AbnormalEnd, Unsaved };

    struct Entry {
        QString path;
        QString fileName;
        QDateTime made;  // local time, from the name
        Reason reason = Reason::Unknown;
        qint64 size = 0;
    };

    // `folder` is the backups folder itself.
    explicit Backups(QString folder);
    // The backups folder of the master at `masterPath`.
    static Backups besideMaster(const QString& masterPath);
    QString folder() const { return m_folder; }

    // Keeps a copy of the file at `source`, unless it is byte for byte the
    // newest backup already, then removes all but the newest kKept. True
    // when a backup of `source` exists afterwards; `made` gets the new file
    // (empty when none was needed).
    // `when` names the backup (now when it is not valid): a working copy
    // left by a run that ended abnormally is named after its last change.
    bool keep(const QString& source, Reason reason, DbError* error, QString* made = nullptr,
              const QDateTime& when = {}) const;

    // Makes a backup whose content `write` puts into the file it is given
    // (a temporary name in the folder), then syncs it to the disk and gives
    // it its name. For copies made from an open connection instead of a file.
    using Writer = std::function<bool(const QString& path, DbError* error)>;
    bool keepWritten(const Writer& write, Reason reason, DbError* error, QString* made = nullptr) const;

    // Newest first.
    std::vector<Entry> list() const;

    // `path` (a backup) was named in a notice or the activity log: it is
    // pruned no sooner than one made now.
    static void named(const QString& path);
    // The backups whose names are later than `now` (the clock when not
    // valid) by more than a minute, each given once: noted in Backups.ini
    // as told.
    QStringList takeAheadOfClock(const QDateTime& now = {}) const;

    // "retrieve", "exit", ... as noted in Backups.ini.
    static QString reasonKey(Reason reason);
    // What the restore list says of a backup: "Before a retrieve", ...
    static QString reasonText(Reason reason);

private:
    QString nameFor(const QDateTime& when) const;
    bool makeFolder(DbError* error) const;
    void note(const QString& name, Reason reason) const;
    // Pruning works only in a folder that is a real folder, not a link to one.
    bool prunable() const;
    void prune(std::vector<Entry> entries) const;
    QString indexPath() const;

    QString m_folder;  // with a trailing '/'
};
