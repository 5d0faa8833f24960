/*
 * Folds a SQLite file's journal or write-ahead log back into the file, so that copying it alone
 * loses nothing. normalise() first judges the raw header without SQLite, and opens a connection
 * only if the header says WAL or a side file exists. Then it reads the schema, checkpoints,
 * changes the mode, closes, and looks at the disk again, each step depending on the one before.
 */
#include "db/JournalMode.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace JournalMode {

namespace {

// Bytes 18 and 19 of the header: the file format versions to write and to
// read, 1 for the rollback journal, 2 for WAL.
constexpr qint64 kFormatOffset = 18;

// SQLite appends these suffixes to the whole file name, so "a.mdb" has "a.mdb-wal" beside it.
bool hasSideFile(const QString& path)
{
    return QFileInfo::exists(path + QStringLiteral("-wal")) ||
           QFileInfo::exists(path + QStringLiteral("-journal"));
}

// One statement's first column as text; false with `text` the error.
bool firstText(sqlite3* db, const char* sql, QString* text)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        *text = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    const int rc = sqlite3_step(s);
    // Only the first row is read. A statement that ends without a row also succeeds and leaves
    // `text` as it was.
    if (rc == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(s, 0);
        *text = value != nullptr ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
    } else if (rc != SQLITE_DONE) {
        *text = QString::fromUtf8(sqlite3_errmsg(db));
    }
    // A statement left unfinalized would make sqlite3_close() fail and keep the file open.
    sqlite3_finalize(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace

bool isWal(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(kFormatOffset)) return false;
    const QByteArray versions = f.read(2);
    // Either version being 2 is enough. A file too short to hold both bytes is not WAL.
    return versions.size() == 2 && (versions[0] == 2 || versions[1] == 2);
}

bool normalise(const QString& path, DbError* error)
{
    const QString name = QFileInfo(path).fileName();
    // A page size SQLite never writes (a power of two from 512 to 65536, 1
    // standing for 65536) is a damaged header: nothing is opened on it.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray header = f.read(20);
        // The explicit length of 16 takes the terminating zero byte into the comparison, as it is
        // part of the signature.
        if (header.size() == 20 && header.startsWith(QByteArray("SQLite format 3\0", 16))) {
            // The size is stored high byte first: 0x10 0x00 is 4096, and 0x00 0x01 is 1, read as
            // 65536. The power-of-two test then passes 4096 (4096 & 4095 is 0) and refuses 5000.
            const int raw = (static_cast<uint8_t>(header[16]) << 8) | static_cast<uint8_t>(header[17]);
            const int pageSize = raw == 1 ? 65536 : raw;
            if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
                *error = {75, QStringLiteral(
                                  "%1 has a page size of %2 bytes, which SQLite never writes: its header "
                                  "is damaged")
                                  .arg(name)
                                  .arg(pageSize)};
                return false;
            }
        }
    }
    // Closed before SQLite opens the file: on POSIX systems, closing any descriptor of a file
    // drops the locks the process holds on it.
    f.close();
    if (!isWal(path) && !hasSideFile(path)) return true;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    QString why;
    bool ok = rc == SQLITE_OK;
    if (!ok) why = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    QString answer;
    // Reading the schema plays a hot journal back and opens a -wal.
    if (ok) ok = firstText(db, "SELECT count(*) FROM sqlite_master", &why);
    if (ok) ok = firstText(db, "PRAGMA wal_checkpoint(TRUNCATE)", &why);
    if (ok) {
        ok = firstText(db, "PRAGMA journal_mode = DELETE", &answer) &&
             answer.compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
        if (!ok) why = answer.isEmpty() ? QStringLiteral("its journal mode cannot be changed") : answer;
    }
    sqlite3_close(db);
    if (ok && (isWal(path) || QFileInfo::exists(path + QStringLiteral("-wal")))) {
        ok = false;
        why = QStringLiteral("its write-ahead log stays beside it");
    }
    if (ok) return true;
    *error = {rc != SQLITE_OK ? rc : 75,
              QStringLiteral("%1 uses a journal this program cannot bring back to its own (the rollback "
                             "journal, with no write-ahead log): %2")
                  .arg(name, why)};
    return false;
}

}  // namespace JournalMode
