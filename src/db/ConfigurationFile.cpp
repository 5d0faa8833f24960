/*
 * Moves whole configurations between files and the database in use. A replacement runs in a fixed
 * order: the incoming file is copied to a scratch folder and checked there, its shape is compared
 * with the open database, the current state is kept as a backup, and only then is anything
 * overwritten. Each entry point stops at the first step that fails and returns a Result: refusal
 * for a file that was turned down, error for a read or write that failed.
 */
#include "db/ConfigurationFile.h"

#include "core/AtomicFile.h"
#include "db/ConfigDatabase.h"
#include "db/SalvoTable.h"
#include "db/Schema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

namespace {

using ConfigurationCheck::Shape;

// The shape of the configuration in use, read from its own connection.
Shape shapeOf(const QSqlDatabase& db)
{
    Shape s;
    QSqlQuery q(db);
    QStringList fields;
    for (const char* c : ConfigurationCheck::countFields()) fields << Schema::quoted(QString::fromLatin1(c));
    if (q.exec(QStringLiteral("SELECT %1 FROM DbInfo").arg(fields.join(QLatin1Char(',')))) && q.next()) {
        // Counts are appended in the order of countFields(), so index i here names the same field
        // in shapeMismatch().
        for (int i = 0; i < fields.size(); ++i) s.counts << q.value(i).toInt();
    }
    // The ascending order lets two shapes be compared as plain lists, and makes first() and last()
    // the lowest and highest station in rowsText().
    if (q.exec(QStringLiteral("SELECT StationNum FROM Stations ORDER BY StationNum"))) {
        while (q.next()) s.stations << q.value(0).toInt();
    }
    return s;
}

// Stations 1, 2 and 5 give "3 station rows (1 to 5)". An empty list is answered first because
// first() and last() need an element.
QString rowsText(const QList<int>& stations)
{
    if (stations.isEmpty()) return QStringLiteral("no station rows");
    return QStringLiteral("%1 station rows (%2 to %3)")
        .arg(stations.size())
        .arg(stations.first())
        .arg(stations.last());
}

// A scratch folder for the checked copy of a file, removed with it.
struct CheckedCopy {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("checked.mdb")); }
};

// The prefix goes before the quoted name, not inside it, so "r." stays a table qualifier in the
// SQL.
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
    return ConfigurationCheck::run(path, ConfigurationCheck::Limits{}).problem;
}

QString shapeMismatch(const Shape& other, const QSqlDatabase& working)
{
    const Shape inUse = shapeOf(working);
    // Stops at the first count that differs, so the message names one field. The double bound
    // keeps the index inside both lists.
    for (int i = 0; i < inUse.counts.size() && i < other.counts.size(); ++i) {
        if (other.counts[i] != inUse.counts[i]) {
            return QStringLiteral("its %1 is %2 where the configuration in use has %3")
                .arg(QString::fromLatin1(ConfigurationCheck::countFields()[i]))
                .arg(other.counts[i])
                .arg(inUse.counts[i]);
        }
    }
    // The numbers themselves are compared, not just how many there are: stations 1, 2, 3 do not
    // match 1, 2, 4. copyInto() relies on this, as it pairs rows by StationNum.
    if (other.stations != inUse.stations) {
        return QStringLiteral("it has %1 where the configuration in use has %2")
            .arg(rowsText(other.stations), rowsText(inUse.stations));
    }
    return {};
}

QString mismatch(const QString& path, const QSqlDatabase& working)
{
    const ConfigurationCheck::Outcome out = ConfigurationCheck::run(path, ConfigurationCheck::Limits{});
    // The shape is set only when the check passed, so the verdict has to be looked at first.
    return out.fits() ? shapeMismatch(out.shape, working) : out.problem;
}

QString inUse(const ConfigDatabase& db, const QString& path)
{
    const QFileInfo from(path);
    // Canonical paths see through links and relative parts. They are empty for a missing file, so
    // without exists() two missing files would count as the same one.
    if (from.exists() && from.canonicalFilePath() == QFileInfo(db.workingPath()).canonicalFilePath())
        return QStringLiteral("it is the configuration in use");
    return {};
}

bool copyInto(const QSqlDatabase& working, const QString& path, DbError* error)
{
    // A second handle on the same connection, needed because transaction() and commit() cannot be
    // called through the const reference.
    QSqlDatabase db = working;
    QSqlQuery q(db);
    // The path is bound as a value, so quotes in a file name need no escaping.
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS restored"));
    q.addBindValue(path);
    if (!q.exec()) {
        *error = toDbError(q.lastError());
        return false;
    }
    QStringList stationFields = Schema::stationFields();
    // StationNum is the key that pairs the rows, so it is left out of the fields that are
    // overwritten.
    stationFields.removeAll(QStringLiteral("StationNum"));
    // A station with no counterpart in the file would get NULL in each of these fields, because
    // the subquery finds no row. Callers must therefore have compared the shapes first, as
    // replaceChecked() does.
    const QString stations =
        QStringLiteral(
            "UPDATE Stations SET (%1) = (SELECT %2 FROM restored.Stations AS r "
            "WHERE r.StationNum = Stations.StationNum)")
            .arg(fieldList(stationFields, {}), fieldList(stationFields, QStringLiteral("r.")));
    const QString info = QStringLiteral("UPDATE DbInfo SET (%1) = (SELECT %1 FROM restored.DbInfo LIMIT 1)")
                             .arg(fieldList(Schema::dbInfoFields(), {}));
    // The salvos are the file's as they are: a file made before salvos were
    // kept holds none.
    bool hasSalvos = false;
    if (q.exec(QStringLiteral(
            "SELECT count(*) FROM restored.sqlite_schema WHERE type = 'table' AND name = 'Salvos'")) &&
        q.next())
        hasSalvos = q.value(0).toInt() > 0;
    // Ends the SELECT on the attached file, so that no read is left open when the transaction
    // starts.
    q.finish();
    const QString salvoFields = fieldList(SalvoTable::fields(), {});
    const QString salvos =
        QStringLiteral("INSERT INTO Salvos (%1) SELECT %1 FROM restored.Salvos").arg(salvoFields);
    bool ok = db.transaction();
    // The chain stops at the first failure, which leaves that statement's error in q. Salvos is
    // emptied even when the file has no such table, so the old salvos never mix with the new
    // configuration.
    if (ok) ok = q.exec(stations) && q.exec(info) && q.exec(QStringLiteral("DELETE FROM Salvos"));
    if (ok && hasSalvos) ok = q.exec(salvos);
    if (ok) ok = db.commit();
    // A failed statement leaves its error in q, a failed transaction() or commit() in db. Either
    // is read before rollback(), which could replace it.
    if (!ok) {
        *error = toDbError(q.lastError().isValid() ? q.lastError() : db.lastError());
        db.rollback();
    }
    // SQLite refuses to detach a database that a statement or transaction still uses, so this
    // comes after the commit or rollback and after q is finished.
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
    r.refusal = inUse(db, path);
    if (!r.refusal.isEmpty()) return r;
    // The scratch folder lives until this function returns, so the copy is still there while
    // replaceChecked() attaches it.
    const CheckedCopy copy;
    const ConfigurationCheck::Outcome out =
        ConfigurationCheck::copyAndRun(path, copy.path(), ConfigurationCheck::Limits{});
    if (!out.fits()) {
        r.refusal = out.problem;
        return r;
    }
    return replaceChecked(db, copy.path(), out.shape, reason);
}

Result replaceChecked(ConfigDatabase& db, const QString& checked, const Shape& shape, Backups::Reason reason)
{
    Result r;
    if (!db.isOpen()) {
        r.refusal = QStringLiteral("no configuration is open");
        return r;
    }
    r.refusal = shapeMismatch(shape, db.connection());
    if (!r.refusal.isEmpty()) return r;
    // The backup comes before the first write: if it cannot be made, the configuration in use
    // stays as it is.
    if (!Backups::besideMaster(db.masterPath()).keep(db.workingPath(), reason, &r.error, &r.backup)) return r;
    if (!copyInto(db.connection(), checked, &r.error)) return r;
    // copyInto() writes by plain SQL on the connection, so the station and DbInfo objects have to
    // be told that their rows changed.
    db.stations().forgetRows();
    db.stations().refresh();
    db.dbInfo().forgetRows();
    r.done = true;
    return r;
}

Result replaceMaster(const QString& masterPath, const QString& checked, Backups::Reason reason)
{
    Result r;
    QByteArray bytes;
    // The new bytes are read in full before the master is touched, so an unreadable copy costs
    // nothing.
    if (!AtomicFile::read(checked, &bytes, &r.error)) return r;
    // The master is the operator's file, whatever is wrong with it: it is
    // kept among the backups before it is replaced.
    if (QFileInfo(masterPath).isFile() &&
        !Backups::besideMaster(masterPath).keep(masterPath, reason, &r.error, &r.backup))
        return r;
    if (!AtomicFile::write(masterPath, bytes, &r.error)) return r;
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
        // Saving onto the working copy or the master is refused even when the path reaches them
        // through a link.
        const QString canonical = to.canonicalFilePath();
        if (canonical == QFileInfo(db.workingPath()).canonicalFilePath() ||
            canonical == QFileInfo(db.masterPath()).canonicalFilePath()) {
            r.refusal = QStringLiteral("the program keeps that file itself");
            return r;
        }
        // An existing file is replaced only if it passes the full check, so a mistyped name cannot
        // overwrite some unrelated document.
        const QString p = problem(path);
        if (!p.isEmpty()) {
            r.refusal = QStringLiteral("a file that is not a configuration is there already (") + p +
                        QStringLiteral("), and it was left as it is");
            return r;
        }
        if (!Backups::besideMaster(db.masterPath()).keep(path, Backups::Reason::SaveAs, &r.error, &r.backup))
            return r;
    }
    if (!AtomicFile::copy(db.workingPath(), path, &r.error)) return r;
    r.done = true;
    return r;
}

}  // namespace ConfigurationFile
