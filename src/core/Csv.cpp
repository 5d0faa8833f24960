#include "core/Csv.h"

namespace Csv {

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
            ++m_line;
            if (!inQuotes && endRecord()) {
                out = std::move(record);
                return true;
            }
            continue;
        }
        if (inQuotes) {
            if (c == quote) {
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
            inQuotes = true;
            fieldStarted = true;
            quoteLine = m_line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (inQuotes) m_unclosedQuoteLine = quoteLine;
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
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        out << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return out.join(delimiter);
}

}  // namespace Csv
