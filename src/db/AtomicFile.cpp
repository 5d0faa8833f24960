/*
 * Reads and writes whole files; failures are described in `error`, which must not be null.
 */
#include "db/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>
#include <cerrno>

namespace AtomicFile {

DbError fileError(const QFileDevice& f, const QString& what)
{
    // A system errno wins; otherwise Qt's code plus 70, so OpenError (5) gives 75. Callers zero
    // errno first, since success does not clear it.
    const long long n = errno != 0 ? errno : static_cast<long long>(f.error()) + 70;
    return {n, what + QStringLiteral(": ") + f.errorString()};
}

bool write(const QString& path, const QByteArray& bytes, DbError* error)
{
    QSaveFile out(path);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly)) {
        *error = fileError(out, path);
        return false;
    }
    // fsync sees only what flush() has handed to the system, and the bytes must be on disk before
    // commit() renames the file over `path`.
    if (out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0) {
        *error = fileError(out, path);
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = fileError(out, path);
        return false;
    }
    return true;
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
    // readAll() has no failure result of its own, so the file's error state is checked.
    if (in.error() != QFileDevice::NoError) {
        *error = fileError(in, path);
        return false;
    }
    return true;
}

}  // namespace AtomicFile
