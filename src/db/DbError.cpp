/*
 * Turns a Qt SQL error into a DbError; without a usable native code, a statement error (type 2)
 * becomes 3002.
 */
#include "db/DbError.h"

#include <QSqlError>

DbError toDbError(const QSqlError& e)
{
    bool ok = false;
    long long n = e.nativeErrorCode().toLongLong(&ok);
    if (!ok || n == 0) n = static_cast<long long>(e.type()) + 3000;  // never "0" for a failure
    QString text = e.databaseText();
    if (text.isEmpty()) text = e.driverText();
    return {n, text};
}
