/*
 * Reads and writes delimited text and runs the checks an import makes before it uses the records.
 * Reader is a state machine that keeps its position and line count between calls; parse collects
 * its records, while readRecords checks them one by one. readRecords scans the raw bytes line by
 * line, then compares the header, then hands the records to its callback, with every complaint
 * gathered in one Problems object. For writing, line quotes the fields and FileWriter appends the
 * result to a growing text.
 */
#include "core/Csv.h"

#include <QStringDecoder>

namespace Csv {

namespace {

// Values quoted in a reason are cut to this many characters.
constexpr qsizetype kQuotedLength = 32;
// How often a long check asks whether it is still wanted.
constexpr int kCancelEvery = 1024;

// The lines that are not UTF-8 text or hold a control character other than
// a tab or a line break, by number.
void lineProblems(const QByteArray& bytes, Problems& problems,
                  const std::function<QString(QChar)>& controlReason, const std::function<bool()>& canceled)
{
    int line = 1;
    // The bound is <= so that what follows the last line break counts as a line even when empty.
    // For "ab\n" (size 3) start is 0, then 3, then 4, which ends the loop.
    for (qsizetype start = 0; start <= bytes.size(); ++line) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        // A new decoder for each line keeps an error in one line from being reported for the lines
        // after it.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(QByteArrayView(bytes).sliced(start, end - start));
        if (utf8.hasError()) {
            problems.add(line, QStringLiteral("the line is not UTF-8 text"));
        } else {
            for (const QChar c : text) {
                if (c.category() != QChar::Other_Control || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
                    continue;
                problems.add(line, controlReason(c));
                break;
            }
        }
        start = end + 1;
        if (line % kCancelEvery == 0 && canceled && canceled()) return;
    }
}

}  // namespace

// Only a reference to the text is kept, so the text must outlive the reader; a temporary would be
// gone before the first call of next.
Reader::Reader(const QString& text, QChar delimiter) : m_text(text), m_delimiter(delimiter) {}

bool Reader::next(Record& out)
{
    const QString& text = m_text;
    const QChar quote = QLatin1Char('"');
    Record record{m_line, {}};
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;  // something (even empty quotes) was read for this field
    int quoteLine = 0;

    const auto endField = [&] {
        record.fields << field;
        field.clear();
        fieldStarted = false;
    };
    // True when a record is complete; an empty line starts the next one.
    const auto endRecord = [&] {
        // A lone pair of quotes sets fieldStarted and so gives one empty field, while an empty
        // line gives none and is skipped.
        if (fieldStarted || !record.fields.isEmpty() || !field.isEmpty()) endField();
        if (!record.fields.isEmpty()) return true;
        record = Record{m_line, {}};
        return false;
    };

    while (m_at < text.size()) {
        const qsizetype i = m_at++;
        const QChar c = text.at(i);
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r');
        if (lineBreak) {
            // CRLF counts as one break.
            if (c == QLatin1Char('\r') && m_at < text.size() && text.at(m_at) == QLatin1Char('\n')) {
                if (inQuotes) field += c;
                if (inQuotes) field += text.at(m_at);
                ++m_at;
            } else if (inQuotes) {
                field += c;
            }
            // Counted before endRecord, which stamps this number on the record that follows an
            // empty line. Breaks inside quotes count too, or later records would report lines that
            // are too low.
            ++m_line;
            if (!inQuotes && endRecord()) {
                out = std::move(record);
                return true;
            }
            continue;
        }
        if (inQuotes) {
            if (c == quote) {
                // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. A single one
                // closes the quoted part, and any text up to the next delimiter is still appended
                // to the field.
                if (m_at < text.size() && text.at(m_at) == quote) {
                    field += quote;
                    ++m_at;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == m_delimiter) {
            endField();
            fieldStarted = true;  // a delimiter always opens another field
        } else if (c == quote && field.isEmpty()) {
            // A quote opens a quoted part only while the field is empty; in 12"x it is ordinary
            // text.
            inQuotes = true;
            fieldStarted = true;
            quoteLine = m_line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (inQuotes) m_unclosedQuoteLine = quoteLine;
    // A last line without a line break is still a record. After a final break nothing has been
    // read, so this returns false, as does each further call.
    if (!endRecord()) return false;
    out = std::move(record);
    return true;
}

QString fileText(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

QChar delimiterOf(const QString& text)
{
    qsizetype firstBreak = 0;
    while (firstBreak < text.size() && text.at(firstBreak) != QLatin1Char('\r') &&
           text.at(firstBreak) != QLatin1Char('\n'))
        ++firstBreak;
    const QStringView first = QStringView(text).left(firstBreak);
    return !first.contains(QLatin1Char(',')) && first.contains(QLatin1Char(';')) ? QLatin1Char(';')
                                                                                 : QLatin1Char(',');
}

Parsed parse(const QString& text, QChar delimiter)
{
    Parsed out;
    Reader reader(text, delimiter);
    Record record;
    while (reader.next(record)) out.records.push_back(std::move(record));
    // Read after the loop because next sets it only on reaching the end of the text.
    out.unclosedQuoteLine = reader.unclosedQuoteLine();
    return out;
}

QString line(const QStringList& fields, QChar delimiter)
{
    QStringList out;
    for (const QString& f : fields) {
        const bool needsQuotes = f.contains(delimiter) || f.contains(QLatin1Char('"')) ||
                                 f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r')) ||
                                 (!f.isEmpty() && (f.front().isSpace() || f.back().isSpace()));
        if (!needsQuotes) {
            out << f;
            continue;
        }
        QString q = f;
        // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b". The other
        // way round would double the outer pair as well.
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        out << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return out.join(delimiter);
}

FileWriter::FileWriter(const QString& header) : m_text(QChar(0xFEFF) + header + QStringLiteral("\r\n")) {}

void FileWriter::add(const QStringList& fields) { m_text += line(fields) + QStringLiteral("\r\n"); }

void Problems::add(int line, const QString& reason)
{
    // The list fills before the counter starts, so any() needs to look only at the list. With 103
    // problems, 100 are listed and 3 counted.
    if (m_errors.size() < static_cast<size_t>(kListedProblems))
        m_errors.push_back({line, reason});
    else
        ++m_unlisted;
}

QString quoted(const QString& value)
{
    // The ellipsis comes on top of the limit: a value of 33 characters shows 32 and the ellipsis.
    const QString shown = value.size() > kQuotedLength ? value.left(kQuotedLength) + QChar(0x2026) : value;
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The result speaks only of canceling: a refused file returns true as well, so the caller has to
// look at `problems` too. `take` still gets records after a wrong header or a wrong record, so
// being called does not mean that the file is accepted.
bool readRecords(const QByteArray& bytes, const QString& header, Problems& problems,
                 const std::function<QString(QChar)>& controlReason, const std::function<bool()>& canceled,
                 const std::function<void(const Record&)>& take)
{
    lineProblems(bytes, problems, controlReason, canceled);
    if (problems.any()) return true;
    const QString text = fileText(bytes);
    Reader reader(text, delimiterOf(text));
    Record first;
    if (!reader.next(first)) {
        problems.add(1, QStringLiteral("the file is empty; its first line must be ") + header);
        return true;
    }
    QStringList names;
    for (const QString& f : first.fields) names << f.trimmed();
    // Joined with commas whatever the file's delimiter is, so a first line "a ; b" matches the
    // header "A,B".
    if (names.join(QLatin1Char(',')).compare(header, Qt::CaseInsensitive) != 0)
        problems.add(first.line, QStringLiteral("the first line must be ") + header);

    const QStringList fields = header.split(QLatin1Char(','));
    Record rec;
    for (int n = 1; reader.next(rec); ++n) {
        if (n % kCancelEvery == 0 && canceled && canceled()) return false;
        // A quote that never closes swallows the rest of the file into the
        // last record: that record is reported for the quote alone.
        if (reader.unclosedQuoteLine() > 0) break;
        bool blank = true;
        for (const QString& f : rec.fields) blank = blank && f.trimmed().isEmpty();
        if (blank) continue;  // spreadsheets leave empty rows of delimiters
        if (rec.fields.size() != fields.size()) {
            problems.add(rec.line, QStringLiteral("it has %1 fields; %2 are needed (%3)")
                                       .arg(rec.fields.size())
                                       .arg(fields.size())
                                       .arg(fields.join(QStringLiteral(", "))));
            continue;
        }
        take(rec);
    }
    // Tested after the loop so that a quote left open in the header line is reported too, although
    // the loop then finds no record.
    if (reader.unclosedQuoteLine() > 0) {
        problems.add(reader.unclosedQuoteLine(),
                     QStringLiteral("a field opened with a quote is not closed before the end of the file"));
    }
    return true;
}

}  // namespace Csv
