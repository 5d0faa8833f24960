#include "db/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include <unistd.h>
#include <cerrno>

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

}  // namespace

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

bool write(const QString& path, const QByteArray& bytes, DbError* error)
{
    QSaveFile out(path);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly)) {
        *error = fileError(out, path);
        return false;
    }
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
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = fileError(out, path);
        return false;
    }
    qint64 at = 0;
    while (!in.atEnd()) {
        errno = 0;
        QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = fileError(in, source);
            out.cancelWriting();
            return false;
        }
        if (chunk.isEmpty()) break;
        applyPatch(patch, at, &chunk);
        if (out.write(chunk) != chunk.size()) {
            *error = fileError(out, path);
            out.cancelWriting();
            return false;
        }
        at += chunk.size();
    }
    errno = 0;
    if (!out.flush() || ::fsync(out.handle()) != 0) {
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
