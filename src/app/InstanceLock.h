#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per data folder: a lock file in the folder that holds
// "Tolk.mdb", taken before any other file there is touched and held for the
// whole run. A lock left by a run that died (its process is gone) is taken
// over. While it holds the lock the program also listens on a local socket
// named after the folder, so that a second start there can ask it to come to
// the front instead.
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

    // For a run that did not get the lock: asks the running program to bring
    // its window to the front. True when it answered.
    bool askOwnerToShow(int timeoutMs = 2000) const;
    // The process that holds the lock (0 when it cannot be told).
    qint64 ownerPid() const;

    QString folder() const { return m_folder; }
    QString lockPath() const;
    // The local socket's name for a folder: the same folder always gives the
    // same name, different folders different names.
    static QString serverName(const QString& dataFolder);

    // What the operator is told on a second start in the same folder;
    // `shown`: the running program has come to the front.
    static QString alreadyRunningText(const QString& dataFolder, bool shown);

signals:
    // A second start in this folder asked for the window.
    void showRequested();

private:
    void listen();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};
