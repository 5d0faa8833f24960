#pragma once

#include "core/DbError.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

// The one way the programs write a file: into a new file beside it, every
// write checked, flushed and synced to the disk, renamed over the old one
// and the folder synced. On any failure the old file stays as it was (byte
// for byte), the new one goes, and the error says what failed, so that a
// full disk, a crash or a failing device never leaves a truncated file
// behind without a word.
namespace AtomicFile {

// The error of a file operation on `f`, as the messages show it.
DbError fileError(const QFileDevice& f, const QString& what);

// `errnum`'s text for `what`: "<what>: No space left on device".
DbError systemError(int errnum, const QString& what);

// At most `limit` bytes of `path`, for a file a user chose (an import): a
// file over the limit is not read, and one that grows while it is read, or a
// device without a size, is read no further than the limit. False with
// `error` set when it cannot be read, or with `tooLarge` set to its size.
bool readBounded(const QString& path, qint64 limit, QByteArray* bytes, DbError* error, qint64* tooLarge);

// Who may read a new file: the old file's mode is kept where there was one;
// a new one is made with 0666 less the umask, or owner-only (secrets).
enum class Access : uint8_t {
    Shared,     // as any file the program writes
    OwnerOnly,  // 0600 from its first byte, whatever the old file had
};

// Whether the bytes must be on the disk before the rename: a diagnostic file
// rewritten every few seconds is renamed without the sync (a reader never
// sees half of it, a crash may lose its last version).
enum class Durability : uint8_t {
    Synced,
    Unsynced,
};

// Writes `bytes` to `path` as described above; false with `error` set (the
// old file untouched) when any step fails.
bool write(const QString& path, const QByteArray& bytes, DbError* error, Access access = Access::Shared,
           Durability durability = Durability::Synced);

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

// Puts `written` (a whole file another writer made beside `path`, such as
// the storage engine's copy of a database) in `path`'s place: synced,
// renamed, the folder synced. `written` is removed when it fails.
bool replace(const QString& written, const QString& path, DbError* error);

// Syncs the folder that holds `path`, so that a name made or changed in it
// (a rename, a link) survives a crash; 0 or the error number.
int syncFolder(const QString& path);

// True when both files can be read and hold the same bytes (`patch` applied
// to `a`), read a piece at a time.
bool sameContent(const QString& a, const QString& b, const Patch& patch = {});

// The size of the pieces copy() and sameContent() read.
inline constexpr qint64 kChunk = 64 * 1024;

}  // namespace AtomicFile
