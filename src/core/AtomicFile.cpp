#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace AtomicFile {

namespace {

void applyPatch(const Patch& patch, qint64 at, QByteArray* chunk)
{
    if (patch.bytes.isEmpty()) return;
    for (qsizetype i = 0; i < patch.bytes.size(); ++i) {
        const qint64 pos = patch.offset + i - at;
        if (pos >= 0 && pos < chunk->size()) (*chunk)[static_cast<qsizetype>(pos)] = patch.bytes[i];
    }
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Syncs the folder that holds `path`, so that a rename in it survives a
// crash. A file system that cannot sync a folder (EINVAL) has nothing more
// to give.
int syncFolderOf(const QString& path)
{
    const QByteArray folder = encoded(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
    ::close(fd);
    return synced;
}

// Renames `from` over `to` and syncs the folder; 0 or the error number.
int renameInto(const QString& from, const QString& to)
{
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0) return errno;
    return syncFolderOf(to);
}

// The file being written beside `path`: made new (never one that was there),
// written with every byte accounted for, and either committed over `path`
// or removed.
// Where a write of `path` goes: through symbolic links to the file they
// name (a master kept elsewhere stays a link), as far as they lead.
QString followLinks(const QString& path)
{
    QString at = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo fi(at);
        if (!fi.isSymLink()) return at;
        at = fi.symLinkTarget();
    }
    return at;
}

class NewFile final {
public:
    NewFile(const QString& path, DbError* error) : m_path(followLinks(path)), m_error(error) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    NewFile(NewFile&&) = delete;
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile() { discard(); }

    bool open(Access access)
    {
        const QFileInfo target(m_path);
        struct stat old = {};
        const bool hadOld = ::stat(encoded(m_path).constData(), &old) == 0;
        if (hadOld && !S_ISREG(old.st_mode)) return fail(EISDIR);
        // A file made read-only is not to be replaced, though the folder
        // would let a rename do it.
        if (hadOld && ::access(encoded(m_path).constData(), W_OK) != 0) return fail(errno);
        const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString name = QStringLiteral("%1/.%2.%3.%4")
                                     .arg(target.absolutePath(), target.fileName(),
                                          QString::number(QCoreApplication::applicationPid()),
                                          QString::number(QRandomGenerator::global()->generate(), 16));
            m_fd =
                ::open(encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (m_fd >= 0) {
                m_temporary = name;
                break;
            }
            if (errno != EEXIST) return fail(errno);
        }
        if (m_fd < 0) return fail(EEXIST);
        // The old file's mode stays what its owner made it; a secret never
        // widens to it.
        if (hadOld && access == Access::Shared && ::fchmod(m_fd, old.st_mode & 07777) != 0)
            return fail(errno);
        // Root writing a file of the service's user (a token added with sudo)
        // leaves it that user's, so that the service can still read it.
        if (hadOld && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) &&
            ::fchown(m_fd, old.st_uid, old.st_gid) != 0)
            return fail(errno);
        return true;
    }

    bool append(const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(errno);
            if (n == 0) return fail(ENOSPC);
            data += n;
            size -= n;
        }
        return true;
    }

    bool commit(Durability durability)
    {
        if (durability == Durability::Synced) {
            while (::fsync(m_fd) != 0) {
                if (errno != EINTR) return fail(errno);
            }
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) return fail(errno);
        if (::rename(encoded(m_temporary).constData(), encoded(m_path).constData()) != 0) return fail(errno);
        m_temporary.clear();
        if (durability == Durability::Unsynced) return true;
        const int synced = syncFolderOf(m_path);
        if (synced != 0) {
            // The new file is in place, but a crash could still bring the
            // old one back: said, not hidden.
            *m_error = systemError(synced, m_path + QStringLiteral(" (its folder could not be synced)"));
            return false;
        }
        return true;
    }

private:
    bool fail(int errnum)
    {
        *m_error = systemError(errnum, m_path);
        discard();
        return false;
    }

    void discard()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_temporary.isEmpty()) ::unlink(encoded(m_temporary).constData());
        m_temporary.clear();
    }

    QString m_path;
    DbError* m_error;
    QString m_temporary;
    int m_fd = -1;
};

}  // namespace

int syncFolder(const QString& path) { return syncFolderOf(path); }

DbError systemError(int errnum, const QString& what)
{
    return {errnum, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnum))};
}

bool readBounded(const QString& path, qint64 limit, QByteArray* bytes, DbError* error, qint64* tooLarge)
{
    QFile f(path);
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = fileError(f, path);
        return false;
    }
    if (f.size() > limit) {
        *tooLarge = f.size();
        return false;
    }
    *bytes = f.read(limit + 1);
    if (f.error() != QFileDevice::NoError) {
        *error = fileError(f, path);
        return false;
    }
    if (bytes->size() > limit) {
        *tooLarge = std::max<qint64>(bytes->size(), f.size());
        bytes->clear();
        return false;
    }
    return true;
}

DbError fileError(const QFileDevice& f, const QString& what)
{
    const long long n = errno != 0 ? errno : static_cast<long long>(f.error()) + 70;
    return {n, what + QStringLiteral(": ") + f.errorString()};
}

bool write(const QString& path, const QByteArray& bytes, DbError* error, Access access, Durability durability)
{
    NewFile out(path, error);
    return out.open(access) && out.append(bytes.constData(), bytes.size()) && out.commit(durability);
}

bool read(const QString& path, QByteArray* bytes, DbError* error)
{
    QFile in(path);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        *error = fileError(in, path);
        return false;
    }
    *bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        *error = fileError(in, path);
        return false;
    }
    return true;
}

bool copy(const QString& source, const QString& path, DbError* error, const Patch& patch)
{
    QFile in(source);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        *error = fileError(in, source);
        return false;
    }
    NewFile out(path, error);
    if (!out.open(Access::Shared)) return false;
    qint64 at = 0;
    for (;;) {
        errno = 0;
        QByteArray chunk = in.read(kChunk);
        if (in.error() != QFileDevice::NoError) {
            *error = fileError(in, source);
            return false;
        }
        if (chunk.isEmpty()) break;
        applyPatch(patch, at, &chunk);
        if (!out.append(chunk.constData(), chunk.size())) return false;
        at += chunk.size();
    }
    return out.commit(Durability::Synced);
}

bool replace(const QString& written, const QString& path, DbError* error)
{
    const QByteArray name = encoded(written);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int failed = fd < 0 ? errno : 0;
    if (fd >= 0) {
        while (failed == 0 && ::fsync(fd) != 0)
            if (errno != EINTR) failed = errno;
        ::close(fd);
    }
    if (failed == 0) failed = renameInto(written, path);
    if (failed == 0) return true;
    *error = systemError(failed, path);
    ::unlink(name.constData());
    return false;
}

bool sameContent(const QString& a, const QString& b, const Patch& patch)
{
    QFile x(a);
    QFile y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size()) return false;
    qint64 at = 0;
    for (;;) {
        QByteArray p = x.read(kChunk);
        const QByteArray q = y.read(kChunk);
        if (x.error() != QFileDevice::NoError || y.error() != QFileDevice::NoError) return false;
        applyPatch(patch, at, &p);
        if (p != q) return false;
        if (p.isEmpty()) return true;
        at += p.size();
    }
}

}  // namespace AtomicFile
