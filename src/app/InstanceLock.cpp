#include "app/InstanceLock.h"

#include "core/AtomicFile.h"
#include "core/ErrorText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

const QByteArray kShowRequest = "show\n";
const QByteArray kServiceAnswer = "service\n";
// The program a lock file names: the service's refusal text is chosen from
// it when the service's socket cannot be reached (its own /tmp, another user).
const char* const kDesktopProgram = "orvtolk";
const char* const kServiceProgram = "orvtolkd";

QString canonicalFolder(const QString& folder)
{
    const QFileInfo fi(folder);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString hostName() { return QSysInfo::machineHostName(); }

// The lines of a lock file: process, program, host, folder.
struct Owner {
    bool valid = false;
    qint64 pid = 0;
    QString program;
    QString host;
};

Owner parseOwner(const QByteArray& bytes)
{
    Owner o;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 3) return o;
    bool ok = false;
    o.pid = lines[0].trimmed().toLongLong(&ok);
    o.program = QString::fromUtf8(lines[1].trimmed());
    o.host = QString::fromUtf8(lines[2].trimmed());
    o.valid = ok && o.pid > 0 && !o.program.isEmpty() && !o.host.isEmpty();
    return o;
}

// A process that has ended but not been reaped yet (a zombie) counts as ended.
bool processExists(qint64 pid)
{
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readLine();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) != "Z";
}

// What a lock file found without a live owner held, for the activity record.
QString staleReason(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty()) return QStringLiteral("it was empty");
    const Owner o = parseOwner(bytes);
    if (!o.valid) return QStringLiteral("it did not name a running copy of the program");
    if (o.host != hostName()) return QStringLiteral("it was written on the host %1").arg(o.host);
    if (!processExists(o.pid)) return QStringLiteral("its process %1 has ended").arg(o.pid);
    return QStringLiteral("its process %1 is not a copy of the program working in this folder").arg(o.pid);
}

QByteArray readAll(int fd)
{
    QByteArray out;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0 || out.size() > 65536) break;
        out.append(buf, static_cast<qsizetype>(n));
        at += n;
    }
    return out;
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a = {};
    struct stat b = {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

InstanceLock::InstanceLock(QString dataFolder, QObject* parent)
    : QObject(parent), m_folder(std::move(dataFolder))
{
}

InstanceLock::~InstanceLock()
{
    if (m_server != nullptr) m_server->close();
    release();
}

void InstanceLock::release()
{
    if (m_fd < 0) return;
    // The name goes first, while the flock still says the file is ours.
    const QByteArray path = QFile::encodeName(lockPath());
    if (sameFile(m_fd, path)) ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
}

QString InstanceLock::lockPath() const { return QDir(m_folder).filePath(QString::fromLatin1(kFileName)); }

namespace {

// A folder only this user can enter: a real folder (no link), this user's,
// with no access for group or others.
bool privateFolder(const QByteArray& path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// A socket this user made: anything else at the name (another user's
// socket, a file, a link) is never asked nor believed.
bool ownSocket(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == ::geteuid();
}

}  // namespace

QString InstanceLock::socketFolder()
{
    // The login's own runtime folder (0700, the user's), as the sockets of a
    // session live there; without one a folder of this user's in /tmp, made
    // 0700 and checked, since /tmp itself is everyone's.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && privateFolder(runtime)) return QFile::decodeName(runtime);
    const QByteArray own = QByteArrayLiteral("/tmp/orvtolk-") + QByteArray::number(::geteuid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(own) ? QFile::decodeName(own) : QString();
}

QString InstanceLock::serverName(const QString& dataFolder)
{
    const QByteArray hash =
        QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    const QString folder = socketFolder();
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/orvtolk-") + QString::fromLatin1(hash);
}

bool InstanceLock::writeOwner(int fd)
{
    const QByteArray program = m_windowless ? kServiceProgram : kDesktopProgram;
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program + '\n' +
                            hostName().toUtf8() + '\n' + canonicalFolder(m_folder).toUtf8() + '\n';
    errno = 0;
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0) != text.size() ||
        ::fsync(fd) != 0) {
        m_unavailable = systemText(errno != 0 ? errno : ENOSPC);
        return false;
    }
    return true;
}

// A new file at `path` (none may be there), flocked and holding this
// run's lines; -1 when it cannot be made (m_unavailable says why, unless a
// file was there already).
int InstanceLock::newOwnerFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno != EEXIST) m_unavailable = systemText(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeOwner(fd)) {
        if (m_unavailable.isEmpty()) m_unavailable = systemText(errno);
        ::close(fd);
        ::unlink(path.constData());
        return -1;
    }
    return fd;
}

// A new lock file appears whole and already flocked: written under a name
// of its own, then linked to the lock's name, which fails when a lock is
// there already.
bool InstanceLock::createLock()
{
    const QByteArray path = QFile::encodeName(lockPath());
    const QByteArray part = path + '.' + QByteArray::number(QCoreApplication::applicationPid());
    ::unlink(part.constData());
    const int fd = newOwnerFile(part);
    if (fd < 0) {
        if (m_unavailable.isEmpty()) m_unavailable = systemText(EEXIST);
        return false;
    }
    const int linked = ::link(part.constData(), path.constData());
    const int err = errno;
    ::unlink(part.constData());
    if (linked == 0) {
        m_fd = fd;
        // The lock's name is on the disk before the run goes on, like every
        // file the program writes (AtomicFile).
        const int synced = AtomicFile::syncFolder(lockPath());
        if (synced != 0) {
            m_unavailable = systemText(synced);
            release();
            return false;
        }
        return true;
    }
    ::close(fd);
    if (err == EPERM || err == EOPNOTSUPP) {  // no hard links (FAT): made in place
        m_fd = newOwnerFile(path);
        return m_fd >= 0;
    }
    if (err != EEXIST) m_unavailable = systemText(err);
    return false;
}

bool InstanceLock::ownerAnswers() const
{
    const QString name = serverName(m_folder);
    if (name.isEmpty() || !ownSocket(name)) return false;
    QLocalSocket s;
    s.connectToServer(name);
    const bool connected = s.waitForConnected(kAskMs);
    s.abort();
    return connected;
}

InstanceLock::Outcome InstanceLock::examineExisting()
{
    // A running copy listens on the folder's socket; one still starting up
    // (or busy) holds the file's flock.
    if (ownerAnswers()) return Outcome::HeldElsewhere;
    const QByteArray path = QFile::encodeName(lockPath());
    // A link in the lock's place is never written through: the name goes,
    // whatever it points at stays, and a lock of this run's own is made.
    struct stat link = {};
    if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        const QString target = QFile::symLinkTarget(lockPath());
        if (::unlink(path.constData()) != 0) {
            m_unavailable = systemText(errno);
            return Outcome::Unavailable;
        }
        m_takenOver = QStringLiteral("The lock file %1 was taken over: it was a symbolic link to %2.")
                          .arg(QDir::toNativeSeparators(lockPath()), target);
        return Outcome::Unavailable;  // looked at again: gone now
    }
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return Outcome::Unavailable;  // gone meanwhile: try again
        m_unavailable = systemText(errno);
        return Outcome::Unavailable;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_unavailable = QStringLiteral("%1 is not a file").arg(QString::fromLatin1(kFileName));
        ::close(fd);
        return Outcome::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Outcome::HeldElsewhere;
    }
    if (!sameFile(fd, path)) {  // replaced meanwhile: look again
        ::close(fd);
        return Outcome::Unavailable;
    }
    const QByteArray before = readAll(fd);
    if (!writeOwner(fd)) {
        ::close(fd);
        return Outcome::Unavailable;
    }
    m_fd = fd;
    m_takenOver = QStringLiteral("The lock file %1 was taken over: %2.")
                      .arg(QDir::toNativeSeparators(lockPath()), staleReason(before));
    return Outcome::Acquired;
}

InstanceLock::Outcome InstanceLock::acquire()
{
    if (m_fd >= 0) return Outcome::Acquired;
    m_unavailable.clear();
    m_takenOver.clear();
    // A lock file there already is looked at first, so that a start beside
    // a running copy writes nothing at all in its folder. A few rounds: a
    // lock that goes or comes while it is looked at is looked at again.
    const QByteArray path = QFile::encodeName(lockPath());
    for (int round = 0; round < 5; ++round) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) == 0) {
            const Outcome o = examineExisting();
            if (o == Outcome::Acquired) listen();
            if (o != Outcome::Unavailable || !m_unavailable.isEmpty()) return o;
            continue;
        }
        if (createLock()) {
            listen();
            return Outcome::Acquired;
        }
        if (!m_unavailable.isEmpty()) return Outcome::Unavailable;
    }
    m_unavailable = QStringLiteral("the lock file keeps changing");
    return Outcome::Unavailable;
}

void InstanceLock::listen()
{
    const QString name = serverName(m_folder);
    // Without a folder of its own the run has no socket: the lock file's
    // flock still keeps a second program out.
    if (name.isEmpty()) return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        // A socket left by a run that died; the lock says nobody owns it now.
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->readAll().contains(kShowRequest)) return;
                if (m_windowless) {
                    s->write(kServiceAnswer);
                    return;
                }
                emit showRequested();
                s->write("ok\n");
            });
        }
    });
}

namespace {

QByteArray askOwner(const QString& folder, int timeoutMs)
{
    const QString name = InstanceLock::serverName(folder);
    if (name.isEmpty() || !ownSocket(name)) return {};
    QLocalSocket s;
    s.connectToServer(name);
    if (!s.waitForConnected(timeoutMs)) return {};
    s.write(kShowRequest);
    if (!s.waitForBytesWritten(timeoutMs)) return {};
    const QByteArray answer = s.waitForReadyRead(timeoutMs) ? s.readAll() : QByteArray();
    s.disconnectFromServer();
    return answer;
}

}  // namespace

bool InstanceLock::askOwnerToShow(int timeoutMs) const
{
    return askOwner(m_folder, timeoutMs).startsWith("ok");
}

QString InstanceLock::secondStartText(int timeoutMs) const
{
    const QByteArray answer = askOwner(m_folder, timeoutMs);
    if (answer.startsWith(kServiceAnswer)) return serviceRunningText(m_folder);
    if (answer.isEmpty() && ownerProgram() == QLatin1String(kServiceProgram))
        return serviceRunningText(m_folder);
    return alreadyRunningText(m_folder, answer.startsWith("ok"));
}

qint64 InstanceLock::ownerPid() const
{
    QFile f(lockPath());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const Owner o = parseOwner(f.read(65536));
    return o.valid ? o.pid : 0;
}

QString InstanceLock::ownerProgram() const
{
    QFile f(lockPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    const Owner o = parseOwner(f.read(65536));
    return o.valid ? o.program : QString();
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

QString InstanceLock::unavailableText(const QString& dataFolder, const QString& reason)
{
    return QStringLiteral("Orv Intercom Control cannot lock the configuration in") + ErrorText::CR +
           QDir::toNativeSeparators(canonicalFolder(dataFolder)) + ErrorText::CR + ErrorText::CR +
           QStringLiteral("The lock file %1 cannot be written: %2.")
               .arg(QString::fromLatin1(kFileName), reason) +
           ErrorText::CR +
           QStringLiteral(
               "Without it a second copy could work on the same configuration, so this copy closes "
               "and leaves every file there as it is.");
}

QString InstanceLock::serviceRunningText(const QString& dataFolder)
{
    return QStringLiteral(
               "The Orv Intercom Control service (orvtolkd) is running with the configuration in") +
           ErrorText::CR + QDir::toNativeSeparators(canonicalFolder(dataFolder)) + ErrorText::CR +
           ErrorText::CR +
           QStringLiteral("Only one program can work on one configuration, so this copy closes.") +
           ErrorText::CR + QStringLiteral("Stop the service first (systemctl stop orvtolkd) to work here.");
}
