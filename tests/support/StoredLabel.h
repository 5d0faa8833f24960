#pragma once

#include "db/SqlConnection.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The Label of one Stations row as stored in a database file, read through a
// connection of its own ("<unreadable>" when the file is not a database).
inline QString storedLabel(const QString& file, int station)
{
    SqlConnection conn(file);
    DbError err;
    if (!conn.open(&err)) return QStringLiteral("<unreadable>");
    QString label;
    {
        QSqlQuery q(conn.database());
        q.prepare(QStringLiteral("SELECT Label FROM Stations WHERE StationNum = ?"));
        q.addBindValue(station);
        if (q.exec() && q.next()) label = q.value(0).toString();
    }
    return label;
}
