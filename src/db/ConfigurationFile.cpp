#include "db/ConfigurationFile.h"

#include "db/AtomicFile.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <functional>

namespace {

const char* const kCounts[] = {"StationCount", "ChannelCount", "LabelCount", "InCount",
                               "OutCount",     "ButtonCount",  "ChkBoxCount"};

// A read-only connection to a file for the length of `use`.
QString withReadOnly(const QString& path, const std::function<QString(const QSqlDatabase&)>& use)
{
    QString result;
    const QString name = QStringLiteral("orv-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            result = QStringLiteral("it cannot be opened (") + db.lastError().text() + QLatin1Char(')');
        else
            result = use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QSet<QString> columnsOf(const QSqlDatabase& db, const QString& table)
{
    QSet<QString> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Schema::quoted(table)))) return out;
    while (q.next()) out.insert(q.value(1).toString().toLower());
    return out;
}

QString tableProblem(const QSqlDatabase& db, const QString& table, const QStringList& fields)
{
    const QSet<QString> have = columnsOf(db, table);
    if (have.isEmpty()) return QStringLiteral("it has no table ") + table;
    for (const QString& f : fields) {
        if (!have.contains(f.toLower()))
            return QStringLiteral("its table %1 has no field \"%2\"").arg(table, f);
    }
    return {};
}

QString structureProblem(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
        return QStringLiteral("it is not a database (") + q.lastError().text() + QLatin1Char(')');
    if (q.value(0).toString() != QLatin1String("ok"))
        return QStringLiteral("the database is damaged (") + q.value(0).toString() + QLatin1Char(')');
    q.finish();
    QString p = tableProblem(db, QStringLiteral("DbInfo"), Schema::dbInfoFields());
    if (p.isEmpty()) p = tableProblem(db, QStringLiteral("Stations"), Schema::stationFields());
    if (!p.isEmpty()) return p;
    if (!q.exec(QStringLiteral("SELECT count(*) FROM DbInfo")) || !q.next() || q.value(0).toInt() != 1)
        return QStringLiteral("its table DbInfo does not hold exactly one row");
    return {};
}

struct Shape {
    QList<int> counts;
    QList<int> stations;
};

Shape shapeOf(const QSqlDatabase& db)
{
    Shape s;
    QSqlQuery q(db);
    QStringList fields;
    for (const char* c : kCounts) fields << Schema::quoted(QString::fromLatin1(c));
    if (q.exec(QStringLiteral("SELECT %1 FROM DbInfo").arg(fields.join(QLatin1Char(',')))) && q.next()) {
        for (int i = 0; i < fields.size(); ++i) s.counts << q.value(i).toInt();
    }
    if (q.exec(QStringLiteral("SELECT StationNum FROM Stations ORDER BY StationNum"))) {
        while (q.next()) s.stations << q.value(0).toInt();
    }
    return s;
}

QString rowsText(const QList<int>& stations)
{
    if (stations.isEmpty()) return QStringLiteral("no station rows");
    return QStringLiteral("%1 station rows (%2 to %3)")
        .arg(stations.size())
        .arg(stations.first())
        .arg(stations.last());
}

QString fieldList(const QStringList& fields, const QString& prefix)
{
    QStringList out;
    for (const QString& f : fields) out << prefix + Schema::quoted(f);
    return out.join(QLatin1Char(','));
}

}  // namespace

namespace ConfigurationFile {

QString problem(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists()) return QStringLiteral("the file does not exist");
    if (!fi.isFile()) return QStringLiteral("it is not a file");
    return withReadOnly(path, structureProblem);
}

QString mismatch(const QString& path, const QSqlDatabase& working)
{
    const QString p = problem(path);
    if (!p.isEmpty()) return p;
    const Shape inUse = shapeOf(working);
    return withReadOnly(path, [&](const QSqlDatabase& db) -> QString {
        const Shape other = shapeOf(db);
        for (int i = 0; i < inUse.counts.size() && i < other.counts.size(); ++i) {
            if (other.counts[i] != inUse.counts[i]) {
                return QStringLiteral("its %1 is %2 where the configuration in use has %3")
                    .arg(QString::fromLatin1(kCounts[i]))
                    .arg(other.counts[i])
                    .arg(inUse.counts[i]);
            }
        }
        if (other.stations != inUse.stations) {
            return QStringLiteral("it has %1 where the configuration in use has %2")
                .arg(rowsText(other.stations), rowsText(inUse.stations));
        }
        return {};
    });
}

bool copyInto(const QSqlDatabase& working, const QString& path, DbError* error)
{
    QSqlDatabase db = working;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS restored"));
    q.addBindValue(path);
    if (!q.exec()) {
        *error = toDbError(q.lastError());
        return false;
    }
    QStringList stationFields = Schema::stationFields();
    stationFields.removeAll(QStringLiteral("StationNum"));
    const QString stations =
        QStringLiteral(
            "UPDATE Stations SET (%1) = (SELECT %2 FROM restored.Stations AS r "
            "WHERE r.StationNum = Stations.StationNum)")
            .arg(fieldList(stationFields, {}), fieldList(stationFields, QStringLiteral("r.")));
    const QString info = QStringLiteral("UPDATE DbInfo SET (%1) = (SELECT %1 FROM restored.DbInfo LIMIT 1)")
                             .arg(fieldList(Schema::dbInfoFields(), {}));
    bool ok = db.transaction();
    if (ok) ok = q.exec(stations) && q.exec(info);
    if (ok) ok = db.commit();
    if (!ok) {
        *error = toDbError(q.lastError().isValid() ? q.lastError() : db.lastError());
        db.rollback();
    }
    q.finish();
    QSqlQuery detach(db);
    detach.exec(QStringLiteral("DETACH DATABASE restored"));
    return ok;
}

Result replaceWorkingCopy(ConfigDatabase& db, const QString& path, Backups::Reason reason)
{
    Result r;
    if (!db.isOpen()) {
        r.refusal = QStringLiteral("no configuration is open");
        return r;
    }
    const QFileInfo from(path);
    if (from.exists() && from.canonicalFilePath() == QFileInfo(db.workingPath()).canonicalFilePath()) {
        r.refusal = QStringLiteral("it is the configuration in use");
        return r;
    }
    r.refusal = mismatch(path, db.connection());
    if (!r.refusal.isEmpty()) return r;
    if (!Backups::besideMaster(db.masterPath()).keep(db.workingPath(), reason, &r.error, &r.backup)) return r;
    if (!copyInto(db.connection(), path, &r.error)) return r;
    db.stations().forgetRows();
    db.stations().refresh();
    db.dbInfo().forgetRows();
    r.done = true;
    return r;
}

Result saveCopy(ConfigDatabase& db, const QString& path)
{
    Result r;
    if (!db.isOpen()) {
        r.refusal = QStringLiteral("no configuration is open");
        return r;
    }
    const QFileInfo to(path);
    if (to.exists()) {
        const QString canonical = to.canonicalFilePath();
        if (canonical == QFileInfo(db.workingPath()).canonicalFilePath() ||
            canonical == QFileInfo(db.masterPath()).canonicalFilePath()) {
            r.refusal = QStringLiteral("the program keeps that file itself");
            return r;
        }
        const QString p = problem(path);
        if (!p.isEmpty()) {
            r.refusal = QStringLiteral("a file that is not a configuration is there already (") + p +
                        QStringLiteral("), and it was left as it is");
            return r;
        }
        if (!Backups::besideMaster(db.masterPath()).keep(path, Backups::Reason::SaveAs, &r.error, &r.backup))
            return r;
    }
    QByteArray bytes;
    if (!AtomicFile::read(db.workingPath(), &bytes, &r.error)) return r;
    if (!AtomicFile::write(path, bytes, &r.error)) return r;
    r.done = true;
    return r;
}

}  // namespace ConfigurationFile
