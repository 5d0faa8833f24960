#include "db/Backups.h"

#include "core/IniFile.h"
#include "db/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kIndexSection = QStringLiteral("Made by");

const QRegularExpression& namePattern()
{
    static const QRegularExpression re(QStringLiteral("^Tolk-(\\d{8}-\\d{6})(?:-(\\d+))?\\.mdb$"));
    return re;
}

struct Sortable {
    QString stamp;  // yyyyMMdd-HHmmss
    int sequence = 1;
};

Sortable sortableName(const QString& fileName)
{
    const auto m = namePattern().match(fileName);
    return {m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()};
}

bool newer(const Backups::Entry& a, const Backups::Entry& b)
{
    const Sortable x = sortableName(a.fileName);
    const Sortable y = sortableName(b.fileName);
    return x.stamp != y.stamp ? x.stamp > y.stamp : x.sequence > y.sequence;
}

bool sameBytes(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).size() != bytes.size()) return false;
    QByteArray other;
    DbError ignored;
    return AtomicFile::read(path, &other, &ignored) && other == bytes;
}

}  // namespace

Backups::Backups(QString folder) : m_folder(std::move(folder))
{
    if (!m_folder.endsWith(QLatin1Char('/'))) m_folder += QLatin1Char('/');
}

Backups Backups::besideMaster(const QString& masterPath)
{
    return Backups(QFileInfo(masterPath).absolutePath() + QStringLiteral("/backups/"));
}

QString Backups::indexPath() const { return m_folder + QStringLiteral("Backups.ini"); }

QString Backups::reasonKey(Reason reason)
{
    switch (reason) {
    case Reason::Retrieve: return QStringLiteral("retrieve");
    case Reason::Exit: return QStringLiteral("exit");
    case Reason::Import: return QStringLiteral("import");
    case Reason::Restore: return QStringLiteral("restore");
    case Reason::Open: return QStringLiteral("open");
    case Reason::SaveAs: return QStringLiteral("save as");
    case Reason::Unknown: break;
    }
    return QString();
}

QString Backups::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::Retrieve: return QStringLiteral("Before a retrieve");
    case Reason::Exit: return QStringLiteral("At exit");
    case Reason::Import: return QStringLiteral("Before a label import");
    case Reason::Restore: return QStringLiteral("Before a restore");
    case Reason::Open: return QStringLiteral("Before Open Configuration");
    case Reason::SaveAs: return QStringLiteral("Replaced by Save Configuration As");
    case Reason::Unknown: break;
    }
    return QStringLiteral("Not recorded");
}

std::vector<Backups::Entry> Backups::list() const
{
    IniFile index(indexPath());
    index.load();
    std::vector<Entry> out;
    const QDir dir(m_folder);
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("Tolk-*.mdb")}, QDir::Files)) {
        const auto m = namePattern().match(fi.fileName());
        if (!m.hasMatch()) continue;
        Entry e;
        e.path = fi.absoluteFilePath();
        e.fileName = fi.fileName();
        e.made = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        e.size = fi.size();
        const QString key = index.value(kIndexSection, e.fileName);
        for (Reason r : {Reason::Retrieve, Reason::Exit, Reason::Import, Reason::Restore, Reason::Open,
                         Reason::SaveAs}) {
            if (key == reasonKey(r)) e.reason = r;
        }
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), newer);
    return out;
}

QString Backups::nameFor(const QDateTime& when) const
{
    // Within one second the sequence goes on from the highest number there,
    // so that a name freed by pruning is not taken again out of order.
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    int highest = 0;
    for (const QString& existing :
         QDir(m_folder).entryList({QStringLiteral("Tolk-") + stamp + QStringLiteral("*.mdb")}, QDir::Files)) {
        const Sortable s = sortableName(existing);
        if (s.stamp == stamp) highest = std::max(highest, s.sequence);
    }
    if (highest == 0) return QStringLiteral("Tolk-%1.mdb").arg(stamp);
    return QStringLiteral("Tolk-%1-%2.mdb").arg(stamp).arg(highest + 1);
}

bool Backups::keep(const QString& source, Reason reason, DbError* error, QString* made) const
{
    if (made) made->clear();
    QByteArray bytes;
    if (!AtomicFile::read(source, &bytes, error)) return false;
    std::vector<Entry> entries = list();
    if (!entries.empty() && sameBytes(entries.front().path, bytes)) return true;

    if (!QDir().mkpath(m_folder)) {
        *error = {75, QStringLiteral("Path/File access error: ") + m_folder};
        return false;
    }
    const QString name = nameFor(QDateTime::currentDateTime());
    if (!AtomicFile::write(m_folder + name, bytes, error)) return false;
    if (made) *made = m_folder + name;

    // The note of what made it is a convenience: the backup stands without it.
    IniFile index(indexPath());
    index.load();
    index.setValue(kIndexSection, name, reasonKey(reason));
    index.save();
    prune(list());
    return true;
}

void Backups::prune(std::vector<Entry> entries) const
{
    if (entries.size() <= static_cast<size_t>(kKept)) return;
    IniFile index(indexPath());
    index.load();
    for (size_t i = kKept; i < entries.size(); ++i) {
        if (QFile::remove(entries[i].path)) index.remove(kIndexSection, entries[i].fileName);
    }
    index.save();
}
