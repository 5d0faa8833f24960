#pragma once

#include "db/DbError.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace AtomicFile {

// The error of a file operation on `f`, as the messages show it.
DbError fileError(const QFileDevice& f, const QString& what);

// At most `limit` bytes of `path`, for a file a user chose (an import): a
// file over the limit is not read, and one that grows while it is read, or a
// device without a size, is read no further than the limit. False with
// `error` set when it cannot be read, or with `tooLarge` set to its size.
bool readBounded(const QString& path, qint64 limit, QByteArray* bytes, DbError* error, qint64* tooLarge);

// Writes `bytes` to `path` through a temporary file, flushed to disk, and a
// rename, so a crash or a full disk never leaves a truncated file behind.
bool write(const QString& path, const QByteArray& bytes, DbError* error);

// The whole content of `path`; false with `error` set when it cannot be read.
// For small files only: configurations are copied and compared in pieces.
bool read(const QString& path, QByteArray* bytes, DbError* error);

// A few bytes of a file replaced as it is copied or compared (the working
// copy's run mark in the database header); empty: none.
struct Patch {
    qint64 offset = 0;
    QByteArray bytes;
};

// Copies `source` to `path` as write() does, a piece at a time, so that a
// configuration never has to fit in memory whole.
bool copy(const QString& source, const QString& path, DbError* error, const Patch& patch = {});

// True when both files can be read and hold the same bytes (`patch` applied
// to `a`), read a piece at a time.
bool sameContent(const QString& a, const QString& b, const Patch& patch = {});

// The size of the pieces copy() and sameContent() read.
inline constexpr qint64 kChunk = 64 * 1024;

}  // namespace AtomicFile
