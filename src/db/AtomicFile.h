#pragma once

#include "db/DbError.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace AtomicFile {

// The error of a file operation on `f`, as the messages show it.
DbError fileError(const QFileDevice& f, const QString& what);

// Writes `bytes` to `path` through a temporary file, flushed to disk, and a
// rename, so a crash or a full disk never leaves a truncated file behind.
bool write(const QString& path, const QByteArray& bytes, DbError* error);

// The whole content of `path`; false with `error` set when it cannot be read.
bool read(const QString& path, QByteArray* bytes, DbError* error);

}  // namespace AtomicFile
