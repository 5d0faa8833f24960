#include "app/InstanceLock.h"

#include "core/ErrorText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

const QByteArray kShowRequest = "show\n";

QString canonicalFolder(const QString& folder)
{
    const QFileInfo fi(folder);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

}  // namespace

InstanceLock::InstanceLock(QString dataFolder, QObject* parent)
    : QObject(parent),
      m_folder(std::move(dataFolder)),
      m_lock(QDir(m_folder).filePath(QString::fromLatin1(kFileName)))
{
    // Only a lock whose process is gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
}

InstanceLock::~InstanceLock()
{
    if (m_server != nullptr) m_server->close();
    m_lock.unlock();
}

QString InstanceLock::lockPath() const { return QDir(m_folder).filePath(QString::fromLatin1(kFileName)); }

QString InstanceLock::serverName(const QString& dataFolder)
{
    const QByteArray hash =
        QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return QStringLiteral("orvtolk-") + QString::fromLatin1(hash);
}

InstanceLock::Outcome InstanceLock::acquire()
{
    if (m_lock.isLocked()) return Outcome::Acquired;
    if (m_lock.tryLock(0)) {
        listen();
        return Outcome::Acquired;
    }
    return m_lock.error() == QLockFile::LockFailedError ? Outcome::HeldElsewhere : Outcome::Unavailable;
}

void InstanceLock::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_folder);
    if (!m_server->listen(name)) {
        // A socket left by a run that died; the lock says nobody owns it now.
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains(kShowRequest)) {
                    emit showRequested();
                    s->write("ok\n");
                }
            });
        }
    });
}

bool InstanceLock::askOwnerToShow(int timeoutMs) const
{
    QLocalSocket s;
    s.connectToServer(serverName(m_folder));
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(kShowRequest);
    if (!s.waitForBytesWritten(timeoutMs)) return false;
    const bool answered = s.waitForReadyRead(timeoutMs) && s.readAll().startsWith("ok");
    s.disconnectFromServer();
    return answered;
}

qint64 InstanceLock::ownerPid() const
{
    qint64 pid = 0;
    QString host;
    QString app;
    return m_lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}

QString InstanceLock::alreadyRunningText(const QString& dataFolder, bool shown)
{
    return QStringLiteral("Orv Intercom Control is already running with the configuration in") +
           ErrorText::CR + QDir::toNativeSeparators(canonicalFolder(dataFolder)) + ErrorText::CR +
           ErrorText::CR +
           QStringLiteral(
               "Only one copy of the program can work on one configuration, so this copy closes.") +
           ErrorText::CR +
           (shown ? QStringLiteral("The running copy has been brought to the front.")
                  : QStringLiteral("Switch to the window of the running copy to work with it."));
}
