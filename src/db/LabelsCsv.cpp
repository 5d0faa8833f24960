/*
 * Exports the stations' labels, hidden flags and notes as CSV and imports them again. Cells that a
 * spreadsheet would run as a formula get a leading ' on the way out and lose it on the way in. An
 * import is all or nothing: checkFile() reads and judges the bytes without the database, then
 * store() compares the rows with those stored, keeps a backup and writes the changed ones in one
 * transaction.
 */
#include "db/LabelsCsv.h"

#include "core/AtomicFile.h"
#include "core/Cp1252.h"
#include "core/Csv.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace LabelsCsv {

namespace {

// Spreadsheets may take a cell that begins with one of these characters for a formula.
bool startsFormula(QStringView text)
{
    if (text.isEmpty()) return false;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return true;
    default: return false;
    }
}

// True when `text` is a run of ' (none or more) and then a formula start.
bool quotesThenFormula(QStringView text)
{
    // Leading quotes are skipped so that text which already looks marked is marked once more.
    // Otherwise a label '-5 would be exported unchanged and come back as -5.
    qsizetype quotes = 0;
    while (quotes < text.size() && text.at(quotes) == QLatin1Char('\'')) ++quotes;
    return startsFormula(text.mid(quotes));
}

QString controlName(QChar c)
{
    if (c.unicode() == 0) return QStringLiteral("NUL");
    // Pads to four hexadecimal digits: a tab is U+0009, an escape U+001B.
    return QStringLiteral("U+") + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

// What is wrong with one text field, empty when nothing is.
QString textProblem(const QString& caption, const QString& value, int limit)
{
    // Length is tested first and the first problem found is returned, so a field adds at most one
    // reason to its line.
    if (value.size() > limit) {
        return QStringLiteral("%1 %2 has %3 characters; at most %4 fit")
            .arg(caption, Csv::quoted(value))
            .arg(value.size())
            .arg(limit);
    }
    for (const QChar c : value) {
        if (Cp1252::toByte(c) < 0)
            return QStringLiteral("%1 %2 has a character the switcher cannot show (%3)")
                .arg(caption, Csv::quoted(value), Csv::quoted(QString(c)));
    }
    return {};
}

bool readRows(const QSqlDatabase& db, std::vector<Row>* rows, DbError* error)
{
    QSqlQuery q(db);
    // Rows are read once from first to last, so the driver need not keep earlier ones.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT StationNum, Label, InLabel, Hidden, Notes FROM Stations ORDER BY StationNum"))) {
        *error = toDbError(q.lastError());
        return false;
    }
    while (q.next()) {
        // Only a stored 1 counts as hidden; NULL or another number reads as not hidden.
        rows->push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toInt() == 1, q.value(4).toString()});
    }
    return true;
}

}  // namespace

bool exportFile(const QSqlDatabase& db, QByteArray* bytes, DbError* error)
{
    std::vector<Row> rows;
    if (!readRows(db, &rows, error)) return false;
    Csv::FileWriter file(QString::fromLatin1(kHeader));
    for (const Row& r : rows) {
        // The order of the cells is the one check() reads back by index: station, label, input
        // label, hidden, notes.
        file.add({QString::number(r.station), inertCell(r.label), inertCell(r.inLabel),
                  r.hidden ? QStringLiteral("Yes") : QStringLiteral("No"), inertCell(r.notes)});
    }
    *bytes = file.bytes();
    return true;
}

// Adds exactly one quote and cellText() removes exactly one, so text survives the round trip: -5
// becomes '-5, and '-5 becomes ''-5. Text such as 'abc is left alone both ways, as no formula
// start follows its quote.
QString inertCell(const QString& text) { return quotesThenFormula(text) ? QLatin1Char('\'') + text : text; }

QString cellText(const QString& cell)
{
    return cell.startsWith(QLatin1Char('\'')) && quotesThenFormula(cell) ? cell.mid(1) : cell;
}

Checked check(const QByteArray& bytes, int labelCount, const std::function<bool()>& canceled)
{
    Checked out;
    Csv::Problems problems(out.errors, out.unlisted);
    const auto controlReason = [](QChar c) {
        return QStringLiteral("the line holds the control character %1, which no label or note may hold")
            .arg(controlName(c));
    };
    QHash<int, int> seenOn;  // station -> line
    // Gathers all the reasons for a line before reporting it, so the operator can mend the line in
    // one go.
    const auto take = [&](const Csv::Record& rec) {
        QStringList reasons;
        Row row;
        bool numeric = false;
        row.station = rec.fields[0].trimmed().toInt(&numeric);
        // With a labelCount of 64, stations 1 to 64 pass, while 0, 65 and "12a" are refused.
        if (!numeric || row.station < 1 || row.station > labelCount) {
            reasons << QStringLiteral("station %1 is not a number from 1 to %2")
                           .arg(Csv::quoted(rec.fields[0].trimmed()))
                           .arg(labelCount);
        } else if (seenOn.contains(row.station)) {
            reasons << QStringLiteral("station %1 is given already on line %2")
                           .arg(row.station)
                           .arg(seenOn.value(row.station));
        } else {
            // Noted even if another field of this line is refused, so a later duplicate is still
            // reported, and with the first line's number.
            seenOn.insert(row.station, rec.line);
        }
        // The marking quote comes off before the length is tested, so a label of full length that
        // starts with "-" still fits after an export.
        row.label = cellText(rec.fields[1]);
        row.inLabel = cellText(rec.fields[2]);
        row.notes = cellText(rec.fields[4]);
        for (const QString& p : {textProblem(QStringLiteral("label"), row.label, kLabelLength),
                                 textProblem(QStringLiteral("input label"), row.inLabel, kLabelLength),
                                 textProblem(QStringLiteral("notes"), row.notes, kNotesLength)}) {
            if (!p.isEmpty()) reasons << p;
        }
        const QString hidden = rec.fields[3].trimmed();
        if (hidden.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0) {
            row.hidden = true;
        } else if (hidden.compare(QLatin1String("No"), Qt::CaseInsensitive) != 0) {
            // An empty cell ends here too: the flag has no default.
            reasons << QStringLiteral("hidden must be Yes or No, not %1").arg(Csv::quoted(hidden));
        }
        if (reasons.isEmpty())
            out.rows.push_back(row);
        else
            problems.add(rec.line, reasons.join(QStringLiteral("; ")));
    };
    if (!Csv::readRecords(bytes, QString::fromLatin1(kHeader), problems, controlReason, canceled, take))
        return out;
    // Rows of a refused file are of no use; they are not kept.
    if (out.refused()) std::vector<Row>().swap(out.rows);
    return out;
}

FileCheck checkFile(const QString& path, int labelCount, const std::function<bool()>& canceled)
{
    FileCheck r;
    QByteArray bytes;
    // A file over the limit or one that cannot be read is returned unchecked, with the cause in
    // tooLarge or error; store() passes both on.
    if (!AtomicFile::readBounded(path, kMaxFileBytes, &bytes, &r.error, &r.tooLarge)) return r;
    r.checked = check(bytes, labelCount, canceled);
    return r;
}

ImportResult importFile(ConfigDatabase& db, const QString& path, int labelCount)
{
    return store(db, checkFile(path, labelCount));
}

ImportResult store(ConfigDatabase& db, const FileCheck& file)
{
    ImportResult r;
    r.error = file.error;
    r.tooLarge = file.tooLarge;
    if (!r.done()) return r;
    const Checked& checked = file.checked;
    if (checked.refused()) {
        r.errors = checked.errors;
        r.unlisted = checked.unlisted;
        return r;
    }
    std::vector<Row> stored;
    if (!readRows(db.connection(), &stored, &r.error)) return r;
    QHash<int, Row> byStation;
    for (const Row& s : stored) byStation.insert(s.station, s);
    std::vector<Row> changed;
    for (const Row& row : checked.rows) {
        // Rows equal to what is stored are dropped, so importing an unchanged export makes no
        // backup and writes nothing.
        if (!(byStation.value(row.station) == row)) changed.push_back(row);
    }
    if (changed.empty()) return r;

    // Kept before the transaction opens, so the backup holds the state from before the import;
    // without it nothing is written.
    if (!Backups::besideMaster(db.masterPath())
             .keep(db.workingPath(), Backups::Reason::Import, &r.error, &r.backup))
        return r;
    QSqlDatabase conn = db.connection();
    if (!conn.transaction()) {
        r.error = toDbError(conn.lastError());
        return r;
    }
    QSqlQuery q(conn);
    // Prepared once and run for each row. The placeholders are filled by position, so the order of
    // the binds below must follow this text, with the station last.
    q.prepare(QStringLiteral(
        "UPDATE Stations SET Label = ?, InLabel = ?, Hidden = ?, Notes = ? WHERE StationNum = ?"));
    for (const Row& row : changed) {
        q.addBindValue(row.label);
        q.addBindValue(row.inLabel);
        q.addBindValue(row.hidden ? 1 : 0);
        q.addBindValue(row.notes);
        q.addBindValue(row.station);
        if (!q.exec()) {
            r.error = toDbError(q.lastError());
            // One failed row undoes the ones already written. The error is taken first, before
            // rollback() can change it.
            conn.rollback();
            db.stations().forgetRows();
            return r;
        }
    }
    if (!conn.commit()) {
        r.error = toDbError(conn.lastError());
        // A commit that fails, for instance on a busy database, can leave the transaction open, so
        // it is ended here.
        conn.rollback();
        db.stations().forgetRows();
        return r;
    }
    // Reached only after the commit, so the refresh sees rows that are final.
    db.stations().refresh();
    r.changedRows = static_cast<int>(changed.size());
    return r;
}

}  // namespace LabelsCsv
