#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per data folder: a lock file in the folder that holds
// "Tolk.mdb", taken before any other file there is touched and held for the
// whole run (the file holds the owner's process, program and host, and the
// owner keeps an flock on it). While it holds the lock the program also
// listens on a local socket named after the folder, so that a second start
// there can ask it to come to the front instead.
//
// Only a running copy can keep the folder: a lock file whose owner neither
// answers on the folder's local socket nor holds the file's flock is taken
// over, whatever it says (empty, junk, written on another host, the number
// of a process that has ended or is something else). A lock that cannot be
// written (a full disk, a read-only folder) means no run on that folder.
class InstanceLock final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "Orvtolk.lock";

    // `dataFolder` is AppPath (with or without the trailing '/').
    explicit InstanceLock(QString dataFolder, QObject* parent = nullptr);
    ~InstanceLock() override;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome {
        Acquired,       // this run owns the folder
        HeldElsewhere,  // another running program owns it: this one must not start
        Unavailable,    // no lock file can be made (the folder cannot be written)
    };
    Outcome acquire();
    // Why the lock could not be taken (Unavailable): the system's words.
    QString unavailableReason() const { return m_unavailable; }
    // When acquire() took over a lock file that held nobody: what it held.
    QString takenOver() const { return m_takenOver; }

    // For a run that did not get the lock: asks the running program to bring
    // its window to the front. True when it answered.
    bool askOwnerToShow(int timeoutMs = 2000) const;
    // The owner is the service, which has no window: it answers a request to
    // show with "service", and its lock file names orvtolkd (before acquire()).
    void setWindowless() { m_windowless = true; }
    // For a desktop start that did not get the lock: asks the owner to show
    // its window and says what the operator is told (alreadyRunningText, or
    // serviceRunningText when the service owns the folder: it answers so, or
    // its socket is out of reach and the lock file names it).
    QString secondStartText(int timeoutMs = 2000) const;
    // The process that holds the lock (0 when it cannot be told).
    qint64 ownerPid() const;
    // The program the lock file names ("orvtolk", "orvtolkd"; empty when it
    // cannot be read).
    QString ownerProgram() const;

    QString folder() const { return m_folder; }
    QString lockPath() const;
    // The local socket's path for a folder, in socketFolder(): the same
    // folder always gives the same name, different folders different names.
    // Empty when there is no folder for it that only this user can enter.
    static QString serverName(const QString& dataFolder);
    // $XDG_RUNTIME_DIR when it is this user's alone (0700), else
    // /tmp/orvtolk-<uid> made 0700 and checked; empty when neither is.
    static QString socketFolder();

    // What the operator is told on a second start in the same folder;
    // `shown`: the running program has come to the front.
    static QString alreadyRunningText(const QString& dataFolder, bool shown);
    // The same when the service works on the folder.
    static QString serviceRunningText(const QString& dataFolder);
    // What the operator is told when the lock cannot be written.
    static QString unavailableText(const QString& dataFolder, const QString& reason);

    // How long a start waits for a running copy's socket to answer.
    static constexpr int kAskMs = 1500;

signals:
    // A second start in this folder asked for the window.
    void showRequested();

private:
    void listen();
    bool ownerAnswers() const;
    bool createLock();
    int newOwnerFile(const QByteArray& path);
    Outcome examineExisting();
    bool writeOwner(int fd);
    void release();

    QString m_folder;
    int m_fd = -1;  // the lock file, flocked, while this run owns the folder
    QString m_unavailable;
    QString m_takenOver;
    QLocalServer* m_server = nullptr;
    bool m_windowless = false;
};
