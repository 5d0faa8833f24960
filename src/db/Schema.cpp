/*
 * Builds a new configuration database: two tables described by ordered name lists, the table
 * SalvoTable supplies, their indexes and the default rows. The field lists are the shared
 * contract: prepareInsert takes its columns from them and insertRow binds values by position, so
 * the value lists in fill and defaultRow must keep the same order. CreateConfigDatabase clears the
 * path and opens a connection, then fillAtOnce wraps fill in a transaction. Within fill a table is
 * created before its insert is prepared. A step that fails stops the rest and reports through the
 * optional error pointer.
 */
#include "db/Schema.h"

#include "db/SalvoTable.h"
#include "db/SqlConnection.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Schema {

// These names contain a space, so SQL must take them through quoted(). Buttons count from 1:
// buttonType(3) gives "B3 Type".
QString buttonType(int n) { return QStringLiteral("B%1 Type").arg(n); }
QString buttonFirst(int n) { return QStringLiteral("B%1 First").arg(n); }
QString buttonProg(int n) { return QStringLiteral("B%1 Prog").arg(n); }

const QStringList& stationFields()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const QStringList fields = [] {
        QStringList f = {
            QStringLiteral("StationNum"),  QStringLiteral("Hidden"),      QStringLiteral("Label"),
            QStringLiteral("Notes"),       QStringLiteral("InLabel"),     QStringLiteral("SysOutput"),
            QStringLiteral("SysInput"),    QStringLiteral("Inhibits"),    QStringLiteral("Relays"),
            QStringLiteral("OptoType"),    QStringLiteral("OptoChannel"), QStringLiteral("OptoFirst"),
            QStringLiteral("OptoStations")};
        // Thirteen fixed names and three for each of 32 buttons make 109. The Type, First, Prog
        // order within a button is the one defaultRow follows.
        for (int n = 1; n <= kButtons; ++n) f << buttonType(n) << buttonFirst(n) << buttonProg(n);
        return f;
    }();
    return fields;
}

const QStringList& dbInfoFields()
{
    // DbaseVer must stay first: dbInfoTableSql makes entry 0 a text column and every later entry
    // an integer one.
    static const QStringList fields = {QStringLiteral("DbaseVer"),     QStringLiteral("StationCount"),
                                       QStringLiteral("ChannelCount"), QStringLiteral("LabelCount"),
                                       QStringLiteral("ButtonCount"),  QStringLiteral("ChkBoxCount"),
                                       QStringLiteral("InCount"),      QStringLiteral("OutCount"),
                                       QStringLiteral("RelayCount"),   QStringLiteral("OptoCount")};
    return fields;
}

int textSize(const QString& field)
{
    // These sizes become the CHECK limits in textField. A text column left out of this list would
    // get a limit of 0 and accept only NULL or empty text.
    static const QList<std::pair<QString, int>> sizes = {
        {QStringLiteral("DbaseVer"), 64},  {QStringLiteral("Label"), 8},
        {QStringLiteral("Notes"), 128},    {QStringLiteral("InLabel"), 8},
        {QStringLiteral("SysOutput"), 20}, {QStringLiteral("SysInput"), 20}};
    for (const auto& [name, size] : sizes) {
        if (name == field) return size;
    }
    return 0;
}

bool isMemo(const QString& field)
{
    // The suffix includes its space, so it matches "B1 Prog" but not a name that merely ends in
    // the letters Prog.
    return field == QLatin1String("Inhibits") || field == QLatin1String("Relays") ||
           field == QLatin1String("OptoStations") || field.endsWith(QLatin1String(" Prog"));
}

QString flagString(int length, int position)
{
    QString s(length, QLatin1Char('0'));
    // Positions are 1-based while the string is 0-based: flagString(4, 2) gives "0100". Position 0
    // leaves all zeros, which defaultRow uses for Relays.
    if (position >= 1 && position <= length) s[position - 1] = QLatin1Char('1');
    return s;
}

QString quoted(const QString& name)
{
    QString n = name;
    // A quote inside the name is doubled, as SQL requires, so it cannot end the identifier early.
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

}  // namespace Schema

namespace {

using Schema::quoted;

// Column definitions carry the engine's size rules as CHECK constraints.
QString integerField(const QString& name, bool required = false)
{
    const QString q = quoted(name);
    // SQLite's INTEGER affinity still lets text or fractions into the column, hence the typeof
    // test beside the 16-bit range. NULL passes the CHECK, so only NOT NULL makes a field
    // required.
    return q + QStringLiteral(" INTEGER") + (required ? QStringLiteral(" NOT NULL") : QString()) +
           QStringLiteral(" CHECK (%1 IS NULL OR (typeof(%1) = 'integer' AND %1 BETWEEN -32768 AND 32767))")
               .arg(q);
}

QString textField(const QString& name)
{
    const QString q = quoted(name);
    // The name must be one that textSize knows, since its result is the length limit.
    return q +
           QStringLiteral(" TEXT CHECK (%1 IS NULL OR length(%1) <= %2)").arg(q).arg(Schema::textSize(name));
}

QString memoField(const QString& name, bool zeroLengthAllowed)
{
    const QString q = quoted(name);
    // Either way NULL is accepted. Without zeroLengthAllowed an empty string is refused, so a Prog
    // field is either NULL or has content.
    if (zeroLengthAllowed) return q + QStringLiteral(" TEXT");
    return q + QStringLiteral(" TEXT CHECK (%1 IS NULL OR length(%1) > 0)").arg(q);
}

QString stationsTableSql()
{
    // Keep this order in step with stationFields(), which is documented as table order. StationNum
    // is the only column that refuses NULL.
    QStringList cols = {integerField(QStringLiteral("StationNum"), true),
                        integerField(QStringLiteral("Hidden")),
                        textField(QStringLiteral("Label")),
                        textField(QStringLiteral("Notes")),
                        textField(QStringLiteral("InLabel")),
                        textField(QStringLiteral("SysOutput")),
                        textField(QStringLiteral("SysInput")),
                        memoField(QStringLiteral("Inhibits"), true),
                        memoField(QStringLiteral("Relays"), true),
                        integerField(QStringLiteral("OptoType")),
                        integerField(QStringLiteral("OptoChannel")),
                        integerField(QStringLiteral("OptoFirst")),
                        memoField(QStringLiteral("OptoStations"), true)};
    for (int n = 1; n <= Schema::kButtons; ++n) {
        cols << integerField(Schema::buttonType(n)) << integerField(Schema::buttonFirst(n))
             << memoField(Schema::buttonProg(n), false);
    }
    return QStringLiteral("CREATE TABLE Stations (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString dbInfoTableSql()
{
    QStringList cols = {textField(QStringLiteral("DbaseVer"))};
    // Starts at 1 because DbaseVer was added above as text.
    for (int i = 1; i < Schema::dbInfoFields().size(); ++i) cols << integerField(Schema::dbInfoFields()[i]);
    return QStringLiteral("CREATE TABLE DbInfo (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Pads to at least three digits: 7 becomes "007" and 128 stays as it is.
QString threeDigits(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// The values of default row n, in the order of stationFields().
QVariantList defaultRow(int n)
{
    // Rows 1 to 64 are visible stations; rows 65 to 128 are hidden and count again from 1 in k, so
    // row 65 has k = 1.
    const bool station = n <= 64;
    const int k = station ? n : n - 64;
    QVariantList v;
    // Row 10 gets "Sta. 010", "KDT(5) - Ch B" from (10 + 1) / 2 and an even n, and "KDI(2) - Ch 2"
    // from 9 / 8 + 1 and 9 % 8 + 1. Row 65 gets "Ext. 001" but "Notes for Channel 065", as the
    // notes use n. The labels come to exactly 8 characters, the most Label and InLabel hold.
    v << n << (station ? 0 : 1)
      << (station ? QStringLiteral("Sta. ") : QStringLiteral("Ext. ")) + threeDigits(k)
      << (station ? QStringLiteral("Notes for Station ") : QStringLiteral("Notes for Channel ")) +
             threeDigits(n)
      << QStringLiteral("Inpt ") + threeDigits(n)
      << (station ? QStringLiteral("KDT(%1) - Ch %2")
                        .arg((n + 1) / 2)
                        .arg(n % 2 == 1 ? QLatin1Char('A') : QLatin1Char('B'))
                  : QStringLiteral("Virtual Output ") + threeDigits(n))
      << (station ? QStringLiteral("KDI(%1) - Ch %2").arg((n - 1) / 8 + 1).arg((n - 1) % 8 + 1)
                  : QStringLiteral("Virtual Input ") + threeDigits(n))
      << Schema::flagString(Schema::kFlagLength, k)   // Inhibits
      << Schema::flagString(Schema::kFlagLength, 0)   // Relays
      << 254 << k << k                                // OptoType, OptoChannel, OptoFirst
      << Schema::flagString(Schema::kFlagLength, k);  // OptoStations
    // Button b starts with type 0, its own number as First and a flag string with only position b
    // set.
    for (int b = 1; b <= Schema::kButtons; ++b) v << 0 << b << Schema::flagString(Schema::kFlagLength, b);
    return v;
}

bool exec(QSqlQuery& q, const QString& sql, DbError* error)
{
    if (q.exec(sql)) return true;
    if (error) *error = toDbError(q.lastError());
    return false;
}

bool prepareInsert(QSqlQuery& q, const QString& table, const QStringList& fields, DbError* error)
{
    QStringList names, marks;
    // One placeholder per field, in list order; insertRow depends on that order when it binds.
    for (const QString& f : fields) {
        names << quoted(f);
        marks << QStringLiteral("?");
    }
    if (q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
        return true;
    if (error) *error = toDbError(q.lastError());
    return false;
}

// Runs an insert prepared by prepareInsert with one row's values.
bool insertRow(QSqlQuery& q, const QVariantList& values, DbError* error)
{
    // Each position is bound again for each row, so nothing of the previous row remains in the
    // reused statement.
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    if (q.exec()) return true;
    if (error) *error = toDbError(q.lastError());
    return false;
}

bool fill(QSqlDatabase& db, DbError* error)
{
    // Ten values, one for each name in dbInfoFields() and in that order.
    const QVariantList info = {
        QString::fromLatin1(Schema::kVersionText), 64, 64, 128, 32, 64, 64, 64, 64, 64};
    QSqlQuery q(db);
    QSqlQuery infoInsert(db);
    // One statement for every row: parsing an insert of a hundred fields
    // costs far more than running it.
    QSqlQuery insert(db);
    // The chain stops at the first failure, so error keeps the first cause. SQLite resolves table
    // and column names when a statement is prepared, which is why each prepareInsert comes after
    // its CREATE TABLE.
    bool ok =
        exec(q, dbInfoTableSql(), error) &&
        prepareInsert(infoInsert, QStringLiteral("DbInfo"), Schema::dbInfoFields(), error) &&
        insertRow(infoInsert, info, error) && exec(q, stationsTableSql(), error) &&
        exec(q, QStringLiteral("CREATE UNIQUE INDEX \"StationNum\" ON Stations (\"StationNum\")"), error) &&
        exec(q, QStringLiteral("CREATE INDEX \"Label\" ON Stations (\"Label\")"), error) &&
        exec(q, SalvoTable::createSql(), error) && exec(q, SalvoTable::indexSql(), error) &&
        prepareInsert(insert, QStringLiteral("Stations"), Schema::stationFields(), error);
    // Does not run if a step above failed, and ends at the first row that is refused.
    for (int n = 1; ok && n <= Schema::kDefaultRows; ++n) ok = insertRow(insert, defaultRow(n), error);
    return ok;
}

// The whole database in one transaction: one write to the disk instead of
// one for every table and index.
bool fillAtOnce(QSqlDatabase& db, DbError* error)
{
    if (!db.transaction()) {
        if (error) *error = toDbError(db.lastError());
        return false;
    }
    // The error is already set by fill; the rollback undoes the tables and rows made so far.
    if (!fill(db, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error) *error = toDbError(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

}  // namespace

bool CreateConfigDatabase(const QString& path, DbError* error)
{
    // An old file must go first, because SQLite would open it and CREATE TABLE would fail on the
    // tables already there.
    if (QFile::exists(path) && !QFile::remove(path)) {
        if (error) *error = {75, QStringLiteral("Path/File access error: ") + path};
        return false;
    }
    SqlConnection conn(path);
    if (!conn.open(error)) return false;
    // This handle is declared after conn and so destroyed before it. Qt expects no handle to be
    // left when the SqlConnection destructor removes the connection.
    QSqlDatabase db = conn.database();
    return fillAtOnce(db, error);
}
