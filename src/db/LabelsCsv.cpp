#include "db/LabelsCsv.h"

#include "core/Cp1252.h"
#include "core/Csv.h"
#include "db/AtomicFile.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QVariant>

#include <algorithm>

namespace LabelsCsv {

namespace {

const QStringList& headerFields()
{
    static const QStringList h = QString::fromLatin1(kHeader).split(QLatin1Char(','));
    return h;
}

QString quotedText(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// What is wrong with one text field, empty when nothing is.
QString textProblem(const QString& caption, const QString& value, int limit)
{
    if (value.size() > limit) {
        return QStringLiteral("%1 %2 has %3 characters; at most %4 fit")
            .arg(caption, quotedText(value))
            .arg(value.size())
            .arg(limit);
    }
    for (const QChar c : value) {
        if (Cp1252::toByte(c) < 0)
            return QStringLiteral("%1 %2 has a character the switcher cannot show (%3)")
                .arg(caption, quotedText(value), quotedText(QString(c)));
    }
    return {};
}

bool readRows(const QSqlDatabase& db, std::vector<Row>* rows, DbError* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT StationNum, Label, InLabel, Hidden, Notes FROM Stations ORDER BY StationNum"))) {
        *error = toDbError(q.lastError());
        return false;
    }
    while (q.next()) {
        rows->push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toInt() == 1, q.value(4).toString()});
    }
    return true;
}

// The lines that are not UTF-8 text, by number.
std::vector<LineError> encodingErrors(const QByteArray& bytes)
{
    std::vector<LineError> out;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString ignored = utf8(lines[i]);
        if (utf8.hasError())
            out.push_back({static_cast<int>(i + 1), QStringLiteral("the line is not UTF-8 text")});
    }
    return out;
}

}  // namespace

bool exportFile(const QSqlDatabase& db, QByteArray* bytes, DbError* error)
{
    std::vector<Row> rows;
    if (!readRows(db, &rows, error)) return false;
    // The byte order mark tells spreadsheets the file is UTF-8.
    QString text = QChar(0xFEFF) + QString::fromLatin1(kHeader) + QStringLiteral("\r\n");
    for (const Row& r : rows) {
        text += Csv::line({QString::number(r.station), r.label, r.inLabel,
                           r.hidden ? QStringLiteral("Yes") : QStringLiteral("No"), r.notes}) +
                QStringLiteral("\r\n");
    }
    *bytes = text.toUtf8();
    return true;
}

Checked check(const QByteArray& bytes, int labelCount)
{
    Checked out;
    out.errors = encodingErrors(bytes);
    if (!out.errors.empty()) return out;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    // Spreadsheets set to a language that writes decimal commas separate
    // fields with semicolons.
    const qsizetype firstBreak = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    const QString first = text.left(firstBreak < 0 ? text.size() : firstBreak);
    const QChar delimiter = !first.contains(QLatin1Char(',')) && first.contains(QLatin1Char(';'))
                                ? QLatin1Char(';')
                                : QLatin1Char(',');
    const Csv::Parsed parsed = Csv::parse(text, delimiter);
    if (parsed.records.empty()) {
        out.errors.push_back(
            {1, QStringLiteral("the file is empty; its first line must be ") + QString::fromLatin1(kHeader)});
        return out;
    }
    const Csv::Record& header = parsed.records.front();
    QStringList names;
    for (const QString& f : header.fields) names << f.trimmed();
    if (names.join(QLatin1Char(',')).compare(QString::fromLatin1(kHeader), Qt::CaseInsensitive) != 0) {
        out.errors.push_back(
            {header.line, QStringLiteral("the first line must be ") + QString::fromLatin1(kHeader)});
    }

    QHash<int, int> seenOn;  // station -> line
    // A quote that never closes swallows the rest of the file into the last
    // record: that record is reported for the quote alone.
    const size_t end =
        parsed.records.size() - (parsed.unclosedQuoteLine > 0 && parsed.records.size() > 1 ? 1 : 0);
    for (size_t i = 1; i < end; ++i) {
        const Csv::Record& rec = parsed.records[i];
        bool blank = true;
        for (const QString& f : rec.fields) blank = blank && f.trimmed().isEmpty();
        if (blank) continue;  // spreadsheets leave empty rows of delimiters
        QStringList reasons;
        if (rec.fields.size() != headerFields().size()) {
            reasons << QStringLiteral("it has %1 fields; %2 are needed (%3)")
                           .arg(rec.fields.size())
                           .arg(headerFields().size())
                           .arg(headerFields().join(QStringLiteral(", ")));
            out.errors.push_back({rec.line, reasons.join(QStringLiteral("; "))});
            continue;
        }
        Row row;
        bool numeric = false;
        row.station = rec.fields[0].trimmed().toInt(&numeric);
        if (!numeric || row.station < 1 || row.station > labelCount) {
            reasons << QStringLiteral("station %1 is not a number from 1 to %2")
                           .arg(quotedText(rec.fields[0].trimmed()))
                           .arg(labelCount);
        } else if (seenOn.contains(row.station)) {
            reasons << QStringLiteral("station %1 is given already on line %2")
                           .arg(row.station)
                           .arg(seenOn.value(row.station));
        } else {
            seenOn.insert(row.station, rec.line);
        }
        row.label = rec.fields[1];
        row.inLabel = rec.fields[2];
        row.notes = rec.fields[4];
        for (const QString& p : {textProblem(QStringLiteral("label"), row.label, kLabelLength),
                                 textProblem(QStringLiteral("input label"), row.inLabel, kLabelLength),
                                 textProblem(QStringLiteral("notes"), row.notes, kNotesLength)}) {
            if (!p.isEmpty()) reasons << p;
        }
        const QString hidden = rec.fields[3].trimmed();
        if (hidden.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0) {
            row.hidden = true;
        } else if (hidden.compare(QLatin1String("No"), Qt::CaseInsensitive) != 0) {
            reasons << QStringLiteral("hidden must be Yes or No, not %1").arg(quotedText(hidden));
        }
        if (reasons.isEmpty())
            out.rows.push_back(row);
        else
            out.errors.push_back({rec.line, reasons.join(QStringLiteral("; "))});
    }
    if (parsed.unclosedQuoteLine > 0) {
        out.errors.push_back(
            {parsed.unclosedQuoteLine,
             QStringLiteral("a field opened with a quote is not closed before the end of the file")});
    }
    std::stable_sort(out.errors.begin(), out.errors.end(),
                     [](const LineError& a, const LineError& b) { return a.line < b.line; });
    return out;
}

ImportResult importFile(ConfigDatabase& db, const QString& path, int labelCount)
{
    ImportResult r;
    QByteArray bytes;
    if (!AtomicFile::read(path, &bytes, &r.error)) return r;
    Checked checked = check(bytes, labelCount);
    if (!checked.errors.empty()) {
        r.errors = std::move(checked.errors);
        return r;
    }
    std::vector<Row> stored;
    if (!readRows(db.connection(), &stored, &r.error)) return r;
    QHash<int, Row> byStation;
    for (const Row& s : stored) byStation.insert(s.station, s);
    std::vector<Row> changed;
    for (const Row& row : checked.rows) {
        if (!(byStation.value(row.station) == row)) changed.push_back(row);
    }
    if (changed.empty()) return r;

    if (!Backups::besideMaster(db.masterPath())
             .keep(db.workingPath(), Backups::Reason::Import, &r.error, &r.backup))
        return r;
    QSqlDatabase conn = db.connection();
    if (!conn.transaction()) {
        r.error = toDbError(conn.lastError());
        return r;
    }
    QSqlQuery q(conn);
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
            conn.rollback();
            db.stations().forgetRows();
            return r;
        }
    }
    if (!conn.commit()) {
        r.error = toDbError(conn.lastError());
        conn.rollback();
        db.stations().forgetRows();
        return r;
    }
    db.stations().refresh();
    r.changedRows = static_cast<int>(changed.size());
    return r;
}

}  // namespace LabelsCsv
