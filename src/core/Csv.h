#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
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

// A file for spreadsheets: UTF-8 behind a byte order mark (it tells
// spreadsheets the file is UTF-8), the header line, then a line per record;
// every line ends in CRLF.
class FileWriter {
public:
    explicit FileWriter(const QString& header);
    void add(const QStringList& fields);
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

// The checks every import of such a file makes alike before it writes
// anything: a file with one wrong line changes nothing and names its wrong
// lines.

// Wrong lines listed in a refusal; the rest are counted.
inline constexpr int kListedProblems = 100;

struct LineError {
    int line = 0;
    QString reason;
};

// Keeps the first kListedProblems wrong lines, in line order, and counts
// the rest.
class Problems {
public:
    Problems(std::vector<LineError>& errors, qint64& unlisted) : m_errors(errors), m_unlisted(unlisted) {}
    void add(int line, const QString& reason);
    bool any() const { return !m_errors.empty(); }

private:
    std::vector<LineError>& m_errors;
    qint64& m_unlisted;
};

// A value as a reason quotes it: in double quotes, cut to 32 characters.
QString quoted(const QString& value);

// Reads the records of a file whose first line is `header` ("A,B,C"), as
// an import checks them. Every line must be UTF-8 text without a control
// character other than a tab or a line break (`controlReason` says why a
// line holding control character c is wrong); if one is not, nothing more
// is read. Then the first record must be the header (in any case, blanks
// around the names aside), a record must have as many fields as the header
// and a quoted field must be closed. `take` gets every other record that is
// not blank, in order; what it finds wrong it adds to `problems` itself.
// `canceled`, when given, is asked now and then; false when it ended the
// reading before the end of the file.
bool readRecords(const QByteArray& bytes, const QString& header, Problems& problems,
                 const std::function<QString(QChar)>& controlReason, const std::function<bool()>& canceled,
                 const std::function<void(const Record&)>& take);

}  // namespace Csv
