#pragma once

#include "core/Actor.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

// Outputs protected from takes: a locked output refuses the take of every
// actor but its holder with "locked by NAME at 14:03" (the crosspoint view,
// a panel, the test channel, a remote client alike). The holder is a face
// and a name (LockHolder): a web token's lock passes that token's own takes
// (and its salvo recalls'), never another face's, so a token named "desk"
// is not the desk; the desk's lock passes the desk's takes (its views and
// its recalls) and guards the output against every other face. The locks are
// kept in "output-locks.json" in the data folder, so they hold across
// restarts. One object per run, beside the operator commands.
class OutputLocks final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "output-locks.json";
    struct Lock {
        LockHolder by;
        QDateTime at;
    };

    // `folder` is the data folder; empty keeps the locks in memory only.
    explicit OutputLocks(QString folder = QString(), QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(OutputLocks)

    // What a take on any output is refused with while the locks are unknown.
    static constexpr const char* kUnknownText = "locks unknown: an engineer must confirm the output locks";
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // Reads the file (a missing one holds no locks). A damaged file is set
    // aside and its last good copy used; with none the locks are unknown.
    // False with `error` set to the notice of either.
    bool load(QString* error = nullptr);
    // Keeps the locks in `folder` from now on and reads its file (the run's
    // data folder is known once start-up has read the settings).
    bool open(const QString& folder, QString* error = nullptr);
    // Locks or unlocks `output` for `by`; false with `error` set when the file
    // could not be written (the lock is as it was).
    bool setLocked(int output, bool locked, const LockHolder& by, QString* error = nullptr);
    std::optional<Lock> lockOf(int output) const;
    bool locked(int output) const { return m_locks.count(output) != 0; }
    // Whether a take on `output` by `actor` must be refused. While the locks
    // are unknown every take is refused but the desk's: the engineer at the
    // desk is the one who confirms them.
    bool refuses(int output, const Actor& actor) const;
    // Whether `lock` lets `actor`'s takes through: its holder's, but the
    // desk's own lock lets none through.
    static bool passes(const Lock& lock, const Actor& actor);
    // True after a damaged file without a good copy, until confirmUnknown().
    bool unknown() const { return m_unknown; }
    // The engineer's word that the outputs now locked (none) are right: the
    // file is written anew and takes go out again.
    bool confirmUnknown(QString* error = nullptr);
    // What the last load found wrong (a damaged file, the copy used); empty
    // when the file was sound.
    QString loadNotice() const { return m_notice; }
    // "locked by NAME at 14:03"; empty when the output is not locked.
    QString refusalText(int output) const;
    const std::map<int, Lock>& all() const { return m_locks; }

signals:
    void lockChanged(int output, bool locked);
    void unknownChanged(bool unknown);

private:
    bool save(const std::map<int, Lock>& locks, bool unknown, QString* error);

    QString m_path;
    std::map<int, Lock> m_locks;
    QString m_notice;
    bool m_unknown = false;
};
