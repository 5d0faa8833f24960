/*
 * Keeps an INI file as a list of its text lines, so that comments, blank lines and their order
 * survive a load and a save. Lookups go through findSection() and findKey(), which ignore case and
 * pass a missing section on as -1. Edits touch only the lines in memory until save() writes them,
 * and load() drops whatever was not saved.
 */
#include "core/IniFile.h"

#include "core/AtomicFile.h"
#include "core/Cp1252.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool isSectionHeader(const QString& line, QString* name = nullptr)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.contains(QLatin1Char(']'))) return false;
    // In "[Main]" the bracket closes at 5, so 4 characters are taken; text after the first "]" is
    // ignored.
    if (name) *name = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
    return true;
}

bool keyOf(const QString& line, QString* key)
{
    // The first "=" splits the line, so "a=b=c" has the key "a". The position counts in the
    // untrimmed line, which is why the key is cut from that one.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';'))) return false;
    *key = line.left(eq).trimmed();
    return true;
}

}  // namespace

QString IniFile::decodeText(const QByteArray& raw)
{
    // Files this program writes are UTF-8; older installations wrote the
    // 8-bit code page of Windows, which is hardly ever valid UTF-8 once it
    // holds a character beyond ASCII, so the first decoding that fails
    // tells them apart.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (!utf8.hasError()) {
        // A mark left in front would hide a section header on the first line.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        return text;
    }
    return Cp1252::decode(raw);
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::load()
{
    m_lines.clear();
    QFile f(m_path);
    // A missing file counts as an empty one; only a file that exists but cannot be opened fails.
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray raw = f.readAll();
    QString text = decodeText(raw);
    // Pairs go first; otherwise the "\r" step would turn each into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty text. Without this, each load and save would add
    // a blank line.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty()) m_lines.removeLast();
    return true;
}

int IniFile::findSection(const QString& section) const
{
    QString name;
    // The first section of a name wins; keys under a later one of the same name are not found.
    for (int i = 0; i < m_lines.size(); ++i)
        if (isSectionHeader(m_lines[i], &name) && name.compare(section, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    int i = sectionLine + 1;
    while (i < m_lines.size() && !isSectionHeader(m_lines[i])) ++i;
    return i;
}

int IniFile::findKey(int sectionLine, const QString& key) const
{
    if (sectionLine < 0) return -1;
    const int end = sectionEnd(sectionLine);
    QString k;
    for (int i = sectionLine + 1; i < end; ++i)
        if (keyOf(m_lines[i], &k) && k.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString IniFile::value(const QString& section, const QString& key) const
{
    const int line = findKey(findSection(section), key);
    if (line < 0) return {};
    const QString& l = m_lines[line];
    // An empty value and a missing key look alike here; contains() tells them apart.
    return l.mid(l.indexOf(QLatin1Char('=')) + 1).trimmed();
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    return findKey(findSection(section), key) >= 0;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString line = key + QLatin1Char('=') + value;
    int sec = findSection(section);
    if (sec < 0) {
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(line);
        return;
    }
    const int existing = findKey(sec, key);
    if (existing >= 0) {
        // The whole line is replaced, with the key spelled as the caller gave it.
        m_lines[existing] = line;
        return;
    }
    // Append after the section's last non-blank line.
    int end = sectionEnd(sec);
    while (end > sec + 1 && m_lines[end - 1].trimmed().isEmpty()) --end;
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, end drops from 3 to
    // 2, and the blank still parts the sections.
    m_lines.insert(end, line);
}

void IniFile::remove(const QString& section, const QString& key)
{
    const int line = findKey(findSection(section), key);
    // Removes the first match only; a repeat of the key further down the section then supplies the
    // value.
    if (line >= 0) m_lines.removeAt(line);
}

bool IniFile::save(QString* error) const
{
    QByteArray out;
    for (const QString& l : m_lines) {
        out += l.toUtf8();
        out += "\r\n";
    }
    DbError failed;
    if (!AtomicFile::write(m_path, out, &failed)) {
        if (error) *error = failed.description;
        return false;
    }
    return true;
}
