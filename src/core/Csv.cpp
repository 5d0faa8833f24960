#include "core/Csv.h"

namespace Csv {

Parsed parse(const QString& text, QChar delimiter)
{
    Parsed out;
    const QChar quote = QLatin1Char('"');
    int lineNo = 1;
    Record record{1, {}};
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;  // something (even empty quotes) was read for this field
    int quoteLine = 0;

    const auto endField = [&] {
        record.fields << field;
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        if (fieldStarted || !record.fields.isEmpty() || !field.isEmpty()) endField();
        if (!record.fields.isEmpty()) out.records.push_back(record);
        record = Record{lineNo, {}};
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r');
        if (lineBreak) {
            // CRLF counts as one break.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                if (inQuotes) field += c;
                ++i;
                if (inQuotes) field += text.at(i);
            } else if (inQuotes) {
                field += c;
            }
            ++lineNo;
            if (!inQuotes) endRecord();
            continue;
        }
        if (inQuotes) {
            if (c == quote) {
                if (i + 1 < text.size() && text.at(i + 1) == quote) {
                    field += quote;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == delimiter) {
            endField();
            fieldStarted = true;  // a delimiter always opens another field
        } else if (c == quote && field.isEmpty()) {
            inQuotes = true;
            fieldStarted = true;
            quoteLine = lineNo;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (inQuotes) out.unclosedQuoteLine = quoteLine;
    endRecord();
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
