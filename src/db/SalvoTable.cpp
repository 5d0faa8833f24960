/*
 * Stores salvos as rows of the table Salvos and turns them back into objects. The flag functions
 * encode a salvo's outputs, modes and crosspoints as strings of 0 and 1 for writing, and
 * fromFields decodes them for every read of a whole salvo. Failed statements are reported through
 * an optional DbError. ensure, when it has to make the table, and write open a transaction of
 * their own, so the caller must not have one running on the same connection.
 */
#include "db/SalvoTable.h"

#include "core/SystemModel.h"
#include "db/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace SalvoTable {

namespace {

using Schema::quoted;

bool failed(const QSqlQuery& q, DbError* error)
{
    if (error) *error = toDbError(q.lastError());
    return false;
}

// Positions count from 1 as outputs and inputs do, so position 1 is the character at index 0. The
// bounds test is what lets a short or empty string be read.
bool flag(const QString& flags, int position)
{
    return position >= 1 && position <= flags.size() && flags.at(position - 1) == QLatin1Char('1');
}

// rowOf picks the values by position, so the order of these columns must stay that of its indexes
// 0 to 4.
constexpr const char* kSelect = "SELECT Name, Notes, Outputs, Modes, Crosspoints FROM Salvos";

Salvo rowOf(const QSqlQuery& q)
{
    return fromFields(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toString(), q.value(4).toString());
}

}  // namespace

const QStringList& fields()
{
    static const QStringList f = {QStringLiteral("Name"), QStringLiteral("Notes"), QStringLiteral("Outputs"),
                                  QStringLiteral("Modes"), QStringLiteral("Crosspoints")};
    return f;
}

int longest(const QString& field)
{
    if (field == QLatin1String("Name")) return SalvoRules::kNameLength;
    if (field == QLatin1String("Notes")) return SalvoRules::kNoteLength;
    if (field == QLatin1String("Crosspoints")) return kStride * kMaxChannels;
    // Outputs and Modes hold one character for each output; a field name not known here gets this
    // length too.
    return kMaxChannels;
}

bool isFlags(const QString& field)
{
    return field == QLatin1String("Outputs") || field == QLatin1String("Modes") ||
           field == QLatin1String("Crosspoints");
}

QString createSql()
{
    QStringList cols;
    for (const QString& f : fields()) {
        const QString q = quoted(f);
        if (f == QLatin1String("Notes")) {
            cols << QStringLiteral("%1 TEXT CHECK (%1 IS NULL OR length(%1) <= %2)").arg(q).arg(longest(f));
        } else if (isFlags(f)) {
            // The GLOB pattern matches a text with at least one character other than 0 and 1, so
            // 0120 is refused for its 2, while an empty string passes.
            cols << QStringLiteral("%1 TEXT NOT NULL CHECK (length(%1) <= %2 AND %1 NOT GLOB '*[^01]*')")
                        .arg(q)
                        .arg(longest(f));
        } else {
            cols << QStringLiteral("%1 TEXT NOT NULL CHECK (length(%1) BETWEEN 1 AND %2)")
                        .arg(q)
                        .arg(longest(f));
        }
    }
    return QStringLiteral("CREATE TABLE %1 (").arg(QLatin1String(kTable)) + cols.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QString indexSql()
{
    return QStringLiteral("CREATE UNIQUE INDEX \"SalvoName\" ON Salvos (\"Name\" COLLATE NOCASE)");
}

bool ensure(const QSqlDatabase& db, DbError* error)
{
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'Salvos'")) ||
        !q.next())
        return failed(q, error);
    if (q.value(0).toInt() > 0) return true;
    // Ends the SELECT before the transaction starts, since the same query object then runs the
    // CREATE statements.
    q.finish();
    // transaction() is not const; the copy is a second handle to the same connection.
    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        if (error) *error = toDbError(conn.lastError());
        return false;
    }
    // Table and index are made together or not at all. A table left without its index would be
    // found by the count above on the next call, and the index would then not be added.
    if (!q.exec(createSql()) || !q.exec(indexSql())) {
        failed(q, error);
        conn.rollback();
        return false;
    }
    if (!conn.commit()) {
        if (error) *error = toDbError(conn.lastError());
        // SQLite can leave the transaction open when a commit fails, for instance on a busy file,
        // so it is ended here.
        conn.rollback();
        return false;
    }
    return true;
}

// Appends to `out` without clearing it, so the caller passes an empty vector to get just the
// table's salvos.
bool readAll(const QSqlDatabase& db, std::vector<Salvo>* out, DbError* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QString::fromLatin1(kSelect) + QStringLiteral(" ORDER BY Name COLLATE NOCASE")))
        return failed(q, error);
    while (q.next()) out->push_back(rowOf(q));
    return true;
}

// A missing salvo is no failure: the result is true, `found` is false and `out` keeps its old
// value. `found` must point to a bool, while `error` may be null.
bool read(const QSqlDatabase& db, const QString& name, Salvo* out, bool* found, DbError* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(kSelect) + QStringLiteral(" WHERE Name = ? COLLATE NOCASE"));
    q.addBindValue(name);
    if (!q.exec()) return failed(q, error);
    *found = q.next();
    if (*found) *out = rowOf(q);
    return true;
}

bool names(const QSqlDatabase& db, QStringList* out, DbError* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Name FROM Salvos ORDER BY Name COLLATE NOCASE")))
        return failed(q, error);
    while (q.next()) *out << q.value(0).toString();
    return true;
}

int count(const QSqlDatabase& db, DbError* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM Salvos")) || !q.next()) {
        failed(q, error);
        // Zero is a valid count, so a failure needs a value of its own.
        return -1;
    }
    return q.value(0).toInt();
}

bool write(const QSqlDatabase& db, const std::vector<Salvo>& salvos, DbError* error, const QString& replacing)
{
    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        if (error) *error = toDbError(conn.lastError());
        return false;
    }
    QSqlQuery drop(conn);
    QSqlQuery insert(conn);
    bool ok = drop.prepare(QStringLiteral("DELETE FROM Salvos WHERE Name = ? COLLATE NOCASE")) &&
              insert.prepare(QStringLiteral(
                  "INSERT INTO Salvos (Name, Notes, Outputs, Modes, Crosspoints) VALUES (?, ?, ?, ?, ?)"));
    QSqlQuery* last = ok ? &insert : &drop;
    // The old name goes first; with an empty list of salvos this would be the one change made.
    if (ok && !replacing.isEmpty()) {
        drop.addBindValue(replacing);
        ok = drop.exec();
        last = &drop;
    }
    for (size_t k = 0; ok && k < salvos.size(); ++k) {
        const Salvo& s = salvos[k];
        // Deleting first turns the insert into a replacement, and finding no such row is no error.
        // If the list names a salvo twice, the later one stays. Binding starts again at the first
        // placeholder after each exec, so the prepared statements serve every round.
        drop.addBindValue(s.name);
        last = &drop;
        ok = drop.exec();
        if (!ok) break;
        insert.addBindValue(s.name);
        insert.addBindValue(s.note);
        insert.addBindValue(outputsFlags(s));
        insert.addBindValue(modesFlags(s));
        insert.addBindValue(crosspointFlags(s));
        // Set before the statement runs, so that the error read after the loop comes from the
        // statement that failed.
        last = &insert;
        ok = insert.exec();
    }
    if (ok && conn.commit()) return true;
    // If `ok` is still true here, the statements succeeded and the commit failed, so the error is
    // the connection's and not a query's.
    if (error) *error = ok ? toDbError(conn.lastError()) : toDbError(last->lastError());
    conn.rollback();
    return false;
}

// Changing just the letter case of a name works, as the row does not collide with itself. A name
// held by another salvo breaks the unique index and comes back as an error.
bool rename(const QSqlDatabase& db, const QString& from, const QString& to, DbError* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE Salvos SET Name = ? WHERE Name = ? COLLATE NOCASE"));
    q.addBindValue(to);
    q.addBindValue(from);
    if (!q.exec()) return failed(q, error);
    return q.numRowsAffected() > 0;
}

bool remove(const QSqlDatabase& db, const QString& name, DbError* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM Salvos WHERE Name = ? COLLATE NOCASE"));
    q.addBindValue(name);
    if (!q.exec()) return failed(q, error);
    return q.numRowsAffected() > 0;
}

// The string has its full length whatever the salvo covers: outputs 1 and 3 give 101 followed by
// zeros. Numbers out of range are left out without a report.
QString outputsFlags(const Salvo& s)
{
    QString f(kMaxChannels, QLatin1Char('0'));
    for (const auto& [output, o] : s.outputs) {
        if (output >= 1 && output <= kMaxChannels) f[output - 1] = QLatin1Char('1');
    }
    return f;
}

QString modesFlags(const Salvo& s)
{
    QString f(kMaxChannels, QLatin1Char('0'));
    for (const auto& [output, o] : s.outputs) {
        if (output >= 1 && output <= kMaxChannels && o.mode == 1) f[output - 1] = QLatin1Char('1');
    }
    return f;
}

QString crosspointFlags(const Salvo& s)
{
    QString f(kStride * kMaxChannels, QLatin1Char('0'));
    for (const auto& [output, o] : s.outputs) {
        if (output < 1 || output > kMaxChannels) continue;
        for (int input : o.inputs) {
            // Output 2 hearing input 3 sets index 64 * 1 + 3 - 1 = 66, which fromFields reads back
            // as position 67. An input above kStride would land in the next output's row, hence
            // the bound.
            if (input >= 1 && input <= kStride) f[kStride * (output - 1) + input - 1] = QLatin1Char('1');
        }
    }
    return f;
}

Salvo fromFields(const QString& name, const QString& note, const QString& outputs, const QString& modes,
                 const QString& crosspoints)
{
    Salvo s;
    s.name = name;
    s.note = note;
    for (int output = 1; output <= kMaxChannels; ++output) {
        // The Outputs flag alone decides whether an output is covered; modes and crosspoints of
        // other outputs are ignored. A covered output without crosspoints is kept with an empty
        // list, which differs from one that is not covered.
        if (!flag(outputs, output)) continue;
        SalvoOutput o;
        o.mode = flag(modes, output) ? 1 : 0;
        // Counting upwards yields the inputs in ascending order, as SalvoOutput requires and as
        // its comparison needs.
        for (int input = 1; input <= kStride; ++input) {
            if (flag(crosspoints, kStride * (output - 1) + input)) o.inputs << input;
        }
        s.outputs.emplace(output, std::move(o));
    }
    return s;
}

}  // namespace SalvoTable
