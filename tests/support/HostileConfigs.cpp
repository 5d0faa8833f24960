/*
 * Builds configuration files that start as a fresh default database and then have one thing
 * changed by SQL. write() picks the statements for a kind and writeLarge() adds rows; both pass
 * them as a callback to withDatabase(), which creates the file, opens it and reports whether every
 * statement succeeded. cases() pairs the kinds with the refusal text expected for them.
 */
#include "support/HostileConfigs.h"

#include "db/Schema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace {

bool withDatabase(const QString& path, const std::function<bool(QSqlQuery&)>& change)
{
    DbError err;
    if (!CreateConfigDatabase(path, &err)) return false;
    bool ok = false;
    // A unique connection name keeps this connection apart from others in the process. The inner
    // block destroys the query and the database handle before removeDatabase(), which Qt requires
    // to be called with neither still in use.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = change(q);
            if (!ok) qWarning("hostile configuration: %s", qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// "n AS "StationNum", n AS "Hidden", ...": every field a reader looks for.
QString everyField(const QStringList& fields, const QString& value)
{
    QStringList out;
    for (const QString& f : fields) out << value + QStringLiteral(" AS ") + Schema::quoted(f);
    return out.join(QStringLiteral(", "));
}

}  // namespace

namespace HostileConfigs {

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {Kind::RecursiveView, "a recursive view in place of Stations", "it holds a view, \"Stations\""},
        {Kind::Trigger, "a trigger that deletes the stations", "it holds a trigger, \"wipe\" on Stations"},
        {Kind::HugeLabels, "labels of 20 million characters",
         "its field \"Label\" holds a value of more than 1 MB in Stations, where at most 8 characters can be "
         "carried"},
        {Kind::SlowInfoView, "a slow view in place of DbInfo", "it holds a view, \"DbInfo\""},
    };
    return all;
}

bool write(const QString& path, Kind kind)
{
    return withDatabase(path, [&](QSqlQuery& q) {
        switch (kind) {
        case Kind::RecursiveView:
            // The view can take the name only once the table is gone. Its recursion has no bound,
            // so a reader that steps through the rows never reaches an end.
            return q.exec(QStringLiteral("DROP TABLE Stations")) &&
                   q.exec(QStringLiteral("CREATE VIEW Stations AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                                         "SELECT n + 1 FROM c) SELECT %1 FROM c")
                              .arg(everyField(Schema::stationFields(), QStringLiteral("n"))));
        case Kind::Trigger:
            // Creating the trigger changes no row; the stations go at the first update of one.
            return q.exec(QStringLiteral(
                "CREATE TRIGGER wipe AFTER UPDATE ON Stations BEGIN DELETE FROM Stations; END"));
        // hex() of 10,000,000 zero bytes gives 20,000,000 zeros, and replacing each pair with 'xx'
        // keeps that length.
        case Kind::HugeLabels:
            // Past the field's own size rule and without the index on it,
            // as a file made elsewhere would be (the index would double its
            // size, and size alone refuses it).
            return q.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")) &&
                   q.exec(QStringLiteral("DROP INDEX \"Label\"")) &&
                   q.exec(QStringLiteral("UPDATE Stations SET Label = replace(hex(zeroblob(10000000)), '00', "
                                         "'xx') WHERE StationNum IN (1, 2, 3)"));
        case Kind::SlowInfoView:
            // This recursion does end, after a billion steps, and max(n) needs them all. Adding 0
            // * m ties the fields to that result while their value stays 64.
            return q.exec(QStringLiteral("DROP TABLE DbInfo")) &&
                   q.exec(QStringLiteral("CREATE VIEW DbInfo AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                                         "SELECT n + 1 FROM c WHERE n < 1000000000) SELECT 'Version 2.12' AS "
                                         "DbaseVer, %1 FROM (SELECT max(n) AS m FROM c)")
                              .arg(everyField(Schema::dbInfoFields().mid(1), QStringLiteral("64 + 0 * m"))));
        }
        return false;
    });
}

bool writeLarge(const QString& path, int extraRows)
{
    return withDatabase(path, [&](QSqlQuery& q) {
        return q.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")) &&
               q.exec(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 129 UNION ALL SELECT n + 1 FROM c WHERE "
                                     "n < %1) INSERT INTO Stations (StationNum, Label, Notes, \"B1 Prog\") "
                                     "SELECT n, 'Extra', 'A row past the configuration', '1' FROM c")
                          .arg(128 + extraRows));
    });
}

}  // namespace HostileConfigs
