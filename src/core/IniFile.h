#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A plain INI file as the Windows profile functions treat it: "[Section]"
// headers, "key=value" lines, keys and sections matched without regard to
// case, keys written exactly as given (spaces kept). Reading accepts CRLF and
// LF, and UTF-8 or (where the bytes are not valid UTF-8) Windows-1252 text;
// writing keeps every other line of the file in its order and writes UTF-8
// with CRLF. A missing file reads as empty.
class IniFile {
public:
    explicit IniFile(QString path);

    bool load();  // false only when the file exists and cannot be read
    // Empty text for a missing key; surrounding blanks are trimmed.
    QString value(const QString& section, const QString& key) const;
    bool contains(const QString& section, const QString& key) const;
    // Replaces the key's line in place, or appends it at the end of its
    // section, creating the section at the end of the file when absent.
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);
    // Writes the whole file through a temporary file and a rename.
    bool save(QString* error = nullptr) const;

    const QString& path() const { return m_path; }
    // The text of the file's bytes: UTF-8 when they are valid UTF-8,
    // Windows-1252 otherwise.
    static QString decodeText(const QByteArray& raw);

private:
    int findSection(const QString& section) const;
    int findKey(int sectionLine, const QString& key) const;
    int sectionEnd(int sectionLine) const;

    QString m_path;
    QStringList m_lines;
};
