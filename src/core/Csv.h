#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Comma-separated text as spreadsheets write and read it: fields separated
// by a delimiter, a field in double quotes may hold the delimiter, line
// breaks and doubled quotes; records end at CRLF, LF or CR.
namespace Csv {

struct Record {
    int line = 0;  // 1-based line of the file on which the record starts
    QStringList fields;
};

// The records of a text one at a time, so that a long file is never held
// as records all at once. Empty lines are skipped.
class Reader {
public:
    explicit Reader(const QString& text, QChar delimiter = QLatin1Char(','));
    // The next record; false at the end of the text.
    bool next(Record& out);
    // Once the last record has been read: the line of a quoted field that
    // never ends (0: none). That field is in the last record.
    int unclosedQuoteLine() const { return m_unclosedQuoteLine; }

private:
    const QString& m_text;
    QChar m_delimiter;
    qsizetype m_at = 0;
    int m_line = 1;
    int m_unclosedQuoteLine = 0;
};

struct Parsed {
    std::vector<Record> records;
    int unclosedQuoteLine = 0;  // the line of a quoted field that never ends (0: none)
};

Parsed parse(const QString& text, QChar delimiter = QLatin1Char(','));

// A file's bytes as text, without the byte order mark spreadsheets write.
QString fileText(const QByteArray& bytes);
// The delimiter of a file: ';' when its first line holds semicolons and no
// comma (spreadsheets set to a language that writes decimal commas separate
// fields with semicolons), else ','.
QChar delimiterOf(const QString& text);

// One record as a line (without its line break): each field in quotes when
// it holds the delimiter, a quote, a line break or blanks at either end.
QString line(const QStringList& fields, QChar delimiter = QLatin1Char(','));

}  // namespace Csv
