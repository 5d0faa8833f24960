#include "db/SqlConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>

namespace {

QString nextName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orv-%1").arg(++counter);
}

}  // namespace

SqlConnection::SqlConnection(QString path, Mode mode) : m_path(std::move(path)), m_name(nextName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=50");
    if (mode == Mode::ExistingOnly) {
        // SQLite makes a missing file unless told otherwise, which it is
        // told only in the URI form of the name.
        db.setDatabaseName(QStringLiteral("file:") +
                           QString::fromLatin1(QUrl::toPercentEncoding(m_path, "/")) +
                           QStringLiteral("?mode=rw"));
        options += QStringLiteral(";QSQLITE_OPEN_URI");
    } else {
        db.setDatabaseName(m_path);
    }
    // The working copy belongs to this process alone and every write runs to
    // its end within one turn of the event loop: a lock is waited for only
    // as long as a reader elsewhere (a backup tool looking in) takes, and a
    // write that cannot be made fails fast instead of freezing the window.
    db.setConnectOptions(options);
}

SqlConnection::~SqlConnection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

bool SqlConnection::open(DbError* error)
{
    QSqlDatabase db = database();
    if (!db.open()) {
        if (error) *error = toDbError(db.lastError());
        return false;
    }
    // SQLite opens any file lazily; reading the schema proves it is a database.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        if (error) *error = toDbError(q.lastError());
        q.finish();
        db.close();
        return false;
    }
    return true;
}

void SqlConnection::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) db.close();
    }
}

bool SqlConnection::isOpen() const { return database().isOpen(); }

QSqlDatabase SqlConnection::database() const { return QSqlDatabase::database(m_name, false); }
