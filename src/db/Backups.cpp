#include "db/Backups.h"

#include "core/AtomicFile.h"
#include "core/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <QFile>

#include <stdio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The section of the index that maps a backup's file name to its reason key.
const QString kIndexSection = QStringLiteral("Made by");

// Group 1 is the time stamp, group 2 the optional number. The anchors matter: pruning deletes only
// names this accepts.
const QRegularExpression& namePattern()
{
    static const QRegularExpression re(QStringLiteral("^Tolk-(\\d{8}-\\d{6})(?:-(\\d+))?\\.mdb$"));
    return re;
}

// The stamp has a fixed width with the largest unit first, so comparing it as text compares times.
// A name without a number counts as 1.
struct Sortable {
    QString stamp;  // yyyyMMdd-HHmmss
    int sequence = 1;
};

// A name that does not match gives an empty stamp, which nameFor() relies on to pass over it.
Sortable sortableName(const QString& fileName)
{
    const auto m = namePattern().match(fileName);
    return {m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()};
}

// The numbers are compared as integers: "-10" is newer than "-2", though as text it would sort
// before it.
bool newer(const Backups::Entry& a, const Backups::Entry& b)
{
    const Sortable x = sortableName(a.fileName);
    const Sortable y = sortableName(b.fileName);
    return x.stamp != y.stamp ? x.stamp > y.stamp : x.sequence > y.sequence;
}

// The reasons list() can recognise in the index. One missing here is still written by note() but
// reads back as Unknown.
const Backups::Reason kReasons[] = {Backups::Reason::Retrieve,    Backups::Reason::Exit,
                                    Backups::Reason::Import,      Backups::Reason::Restore,
                                    Backups::Reason::Open,        Backups::Reason::SaveAs,
                                    Backups::Reason::AbnormalEnd, Backups::Reason::Unsaved};

const QString kAheadSection = QStringLiteral("Stamped ahead of the clock");
// A backup stamped later than this past the clock was made while the clock
// ran ahead (a minute of slack for clocks that are set while running).
constexpr qint64 kAheadSlackSecs = 60;

QString samePath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The backups this process made or named to the operator, oldest first: the
// newest by when they were made, whatever their names say, so that a clock
// that ran ahead before cannot make pruning take the one just kept.
std::vector<QString>& justMade()
{
    static std::vector<QString> paths;
    return paths;
}

void rememberMade(const QString& path)
{
    std::vector<QString>& made = justMade();
    const QString p = samePath(path);
    made.erase(std::remove(made.begin(), made.end(), p), made.end());
    made.push_back(p);
}

// A backup this program could have made: a regular file of its own, not a
// link to a file somewhere else.
bool isOwnFile(const QFileInfo& fi)
{
    // isFile() follows links, so a link to a regular file has to be ruled out separately.
    return !fi.isSymLink() && fi.isFile() && namePattern().match(fi.fileName()).hasMatch();
}

}  // namespace

Backups::Backups(QString folder) : m_folder(std::move(folder))
{
    // Paths are built by plain concatenation, which needs the '/' at the end.
    if (!m_folder.endsWith(QLatin1Char('/'))) m_folder += QLatin1Char('/');
}

Backups Backups::besideMaster(const QString& masterPath)
{
    return Backups(QFileInfo(masterPath).absolutePath() + QStringLiteral("/backups/"));
}

QString Backups::indexPath() const { return m_folder + QStringLiteral("Backups.ini"); }

// These keys are stored in the index and matched by list(): changing one makes the backups already
// noted with it read as Unknown.
QString Backups::reasonKey(Reason reason)
{
    switch (reason) {
    case Reason::Retrieve: return QStringLiteral("retrieve");
    case Reason::Exit: return QStringLiteral("exit");
    case Reason::Import: return QStringLiteral("import");
    case Reason::Restore: return QStringLiteral("restore");
    case Reason::Open: return QStringLiteral("open");
    case Reason::SaveAs: return QStringLiteral("save as");
    case Reason::AbnormalEnd: return QStringLiteral("abnormal end");
    case Reason::Unsaved: return QStringLiteral("unsaved");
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
    case Reason::AbnormalEnd: return QStringLiteral("Left by a run that ended abnormally");
    case Reason::Unsaved: return QStringLiteral("Changes of a run that could not be saved");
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
        if (!isOwnFile(fi)) continue;
        const auto m = namePattern().match(fi.fileName());
        Entry e;
        e.path = fi.absoluteFilePath();
        e.fileName = fi.fileName();
        e.made = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        e.size = fi.size();
        const QString key = index.value(kIndexSection, e.fileName);
        // A key that matches none of them leaves the entry at Unknown; the backup is listed all
        // the same.
        for (Reason r : kReasons) {
            if (key == reasonKey(r)) e.reason = r;
        }
        out.push_back(e);
    }
    // keep() takes the front as the newest and prune() deletes from the back, so both depend on
    // this order.
    std::sort(out.begin(), out.end(), newer);
    return out;
}

// With "Tolk-20240101-120000.mdb" and "Tolk-20240101-120000-3.mdb" there, the highest is 3 and the
// new name ends in "-4", although "-2" is free. With only the first there, the new one gets "-2".
QString Backups::nameFor(const QDateTime& when) const
{
    // Within one second the sequence goes on from the highest number there,
    // so that a name freed by pruning is not taken again out of order.
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    int highest = 0;
    for (const QString& existing :
         QDir(m_folder).entryList({QStringLiteral("Tolk-") + stamp + QStringLiteral("*.mdb")}, QDir::Files)) {
        const Sortable s = sortableName(existing);
        // The wildcard also lets through names that are not backups; their empty stamp differs
        // here.
        if (s.stamp == stamp) highest = std::max(highest, s.sequence);
    }
    if (highest == 0) return QStringLiteral("Tolk-%1.mdb").arg(stamp);
    return QStringLiteral("Tolk-%1-%2.mdb").arg(stamp).arg(highest + 1);
}

bool Backups::makeFolder(DbError* error) const
{
    if (QDir().mkpath(m_folder)) return true;
    *error = {75, QStringLiteral("Path/File access error: ") + m_folder};
    return false;
}

void Backups::note(const QString& name, Reason reason) const
{
    // The note of what made it is a convenience: the backup stands without it.
    IniFile index(indexPath());
    index.load();
    index.setValue(kIndexSection, name, reasonKey(reason));
    index.save();
}

bool Backups::keep(const QString& source, Reason reason, DbError* error, QString* made,
                   const QDateTime& when) const
{
    if (made) made->clear();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = AtomicFile::fileError(in, source);
        return false;
    }
    in.close();
    std::vector<Entry> entries = list();
    if (!entries.empty() && AtomicFile::sameContent(source, entries.front().path)) return true;

    if (!makeFolder(error)) return false;
    const QString name = nameFor(when.isValid() ? when : QDateTime::currentDateTime());
    if (!AtomicFile::copy(source, m_folder + name, error)) return false;
    rememberMade(m_folder + name);
    if (made) *made = m_folder + name;
    note(name, reason);
    prune(list());
    return true;
}

bool Backups::keepWritten(const Writer& write, Reason reason, DbError* error, QString* made) const
{
    if (made) made->clear();
    if (!makeFolder(error)) return false;
    const QString name = nameFor(QDateTime::currentDateTime());
    const QString temporary = m_folder + QStringLiteral(".") + name + QStringLiteral(".part");
    QFile::remove(temporary);
    if (!write(temporary, error)) {
        QFile::remove(temporary);
        return false;
    }
    if (!AtomicFile::replace(temporary, m_folder + name, error)) return false;
    rememberMade(m_folder + name);
    if (made) *made = m_folder + name;
    note(name, reason);
    prune(list());
    return true;
}

bool Backups::prunable() const
{
    // The folder must be the folder itself: through a link, pruning would
    // delete files wherever the link points.
    const QFileInfo fi(QDir::cleanPath(m_folder));
    // cleanPath() has dropped the trailing '/', with which the link would be followed instead of
    // seen.
    return !fi.isSymLink() && fi.isDir();
}

void Backups::prune(std::vector<Entry> entries) const
{
    if (entries.size() <= static_cast<size_t>(kKept)) return;
    if (!prunable()) return;
    // Kept: first what this run made or named, newest made first, then the
    // newest by name.
    std::vector<QString> kept;
    const auto isKept = [&](const QString& path) {
        return std::find(kept.begin(), kept.end(), path) != kept.end();
    };
    const std::vector<QString>& made = justMade();
    for (auto it = made.rbegin(); it != made.rend() && kept.size() < static_cast<size_t>(kKept); ++it) {
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const Entry& e) { return samePath(e.path) == *it; });
        if (listed) kept.push_back(*it);
    }
    for (const Entry& e : entries) {
        if (kept.size() >= static_cast<size_t>(kKept)) break;
        if (!isKept(samePath(e.path))) kept.push_back(samePath(e.path));
    }
    IniFile index(indexPath());
    index.load();
    for (const Entry& e : entries) {
        if (isKept(samePath(e.path))) continue;
        // Looked at again just before it goes: only a regular file of ours.
        if (!isOwnFile(QFileInfo(e.path))) continue;
        if (QFile::remove(e.path)) {
            index.remove(kIndexSection, e.fileName);
            index.remove(kAheadSection, e.fileName);
        }
    }
    index.save();
}

void Backups::named(const QString& path) { rememberMade(path); }

QStringList Backups::takeAheadOfClock(const QDateTime& now) const
{
    const QDateTime clock = now.isValid() ? now : QDateTime::currentDateTime();
    IniFile index(indexPath());
    index.load();
    QStringList ahead;
    for (const Entry& e : list()) {
        if (e.made.isValid() && clock.secsTo(e.made) > kAheadSlackSecs &&
            index.value(kAheadSection, e.fileName).isEmpty()) {
            ahead << e.fileName;
            index.setValue(kAheadSection, e.fileName, clock.toString(Qt::ISODate));
        }
    }
    // Said once: a file that cannot note it says it again at the next start.
    if (!ahead.isEmpty()) (void)index.save();
    return ahead;
}
