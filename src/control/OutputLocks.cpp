#include "control/OutputLocks.h"

#include "core/AtomicFile.h"
#include "core/StateFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An empty path means memory only, which load() and save() both test for. "data" and "data/" give
// the same file path.
QString PathIn(const QString& folder)
{
    if (folder.isEmpty()) return {};
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
           QLatin1String(OutputLocks::kFileName);
}

}  // namespace

// Only sets the path; the file is not read until load() or open() is called.
OutputLocks::OutputLocks(QString folder, QObject* parent) : QObject(parent), m_path(PathIn(folder)) {}

bool OutputLocks::open(const QString& folder, QString* error)
{
    const std::map<int, Lock> before = m_locks;
    const bool wasUnknown = m_unknown;
    m_path = PathIn(folder);
    const bool ok = load(error);
    if (wasUnknown != m_unknown) emit unknownChanged(m_unknown);
    // Views that show the locks hear of every output whose lock came or went.
    for (const auto& [output, lock] : before)
        if (!locked(output)) emit lockChanged(output, false);
    for (const auto& [output, lock] : m_locks)
        if (before.count(output) == 0 || before.at(output).by != lock.by || before.at(output).at != lock.at)
            emit lockChanged(output, true);
    return ok;
}

bool OutputLocks::passes(const Lock& lock, const Actor& actor) { return lock.by == actor.holder(); }

bool OutputLocks::refuses(int output, const Actor& actor) const
{
    if (m_unknown && actor.face != Face::Desk) return true;
    const auto it = m_locks.find(output);
    return it != m_locks.end() && !passes(it->second, actor);
}

namespace {

// A sound locks file: one JSON object whose "locks" is a list of objects,
// each naming an output.
bool SoundLocks(const QByteArray& bytes, QString* why)
{
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    if (!doc.isObject()) {
        *why =
            parsed.error != QJsonParseError::NoError ? parsed.errorString() : QStringLiteral("not an object");
        return false;
    }
    const QJsonValue locks = doc.object().value(QStringLiteral("locks"));
    if (!locks.isArray()) {
        *why = QStringLiteral("no list of locks");
        return false;
    }
    for (const QJsonValue& v : locks.toArray()) {
        if (!v.isObject() || !v.toObject().value(QStringLiteral("output")).isDouble()) {
            *why = QStringLiteral("a lock without an output");
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// A lock's holder as the file keeps it: "by" its name and "face" its face.
// A file written before the faces were kept names the desk "desk" and a
// web token by its name: those were the only holders then.
LockHolder holderOf(const QJsonObject& o)
{
    const QString by = o.value(QStringLiteral("by")).toString().left(64);
    const QJsonValue face = o.value(QStringLiteral("face"));
    if (face.isUndefined()) return {by == QLatin1String("desk") ? Face::Desk : Face::Web, by};
    // A face this run does not know is read as a web token's, the holder
    // of every lock but the desk's before the faces were kept.
    return {FaceFromName(face.toString()).value_or(Face::Web), by};
}

}  // namespace

bool OutputLocks::load(QString* error)
{
    m_locks.clear();
    m_notice.clear();
    m_unknown = false;
    if (m_path.isEmpty()) return true;
    const StateFile::Loaded loaded =
        StateFile::load(m_path, kMaxFileBytes, SoundLocks, AtomicFile::Access::Shared);
    m_notice = loaded.notice;
    // A file that may not be read is not known either, and is left as it is.
    if (loaded.from == StateFile::Loaded::From::Unreadable) {
        m_unknown = true;
        if (error != nullptr) *error = m_notice;
        return false;
    }
    if (loaded.from == StateFile::Loaded::From::Damaged) {
        // Which outputs were locked is not known: none is opened on a guess,
        // and the file says so, so that a restart does not open them either.
        m_unknown = true;
        QString notWritten;
        if (!save({}, true, &notWritten)) m_notice += QLatin1Char(' ') + notWritten;
        if (error != nullptr) *error = m_notice;
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(loaded.bytes);
    m_unknown = doc.object().value(QStringLiteral("unknown")).toBool();
    if (m_unknown && m_notice.isEmpty())
        m_notice = QStringLiteral("%1 says the output locks are unknown since it was found damaged.")
                       .arg(QLatin1String(kFileName));
    for (const QJsonValue& v : doc.object().value(QStringLiteral("locks")).toArray()) {
        const QJsonObject o = v.toObject();
        const int output = o.value(QStringLiteral("output")).toInt();
        if (output < 1 || output > 4096) continue;
        m_locks[output] =
            Lock{holderOf(o), QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate)};
    }
    if (error != nullptr && !m_notice.isEmpty()) *error = m_notice;
    return m_notice.isEmpty();
}

bool OutputLocks::confirmUnknown(QString* error)
{
    if (!m_unknown) return true;
    if (!save(m_locks, false, error)) return false;
    m_unknown = false;
    emit unknownChanged(false);
    return true;
}

bool OutputLocks::save(const std::map<int, Lock>& locks, bool unknown, QString* error)
{
    if (m_path.isEmpty()) return true;
    QJsonArray list;
    for (const auto& [output, lock] : locks)
        list.append(QJsonObject{{QStringLiteral("output"), output},
                                {QStringLiteral("by"), lock.by.name},
                                {QStringLiteral("face"), FaceName(lock.by.face)},
                                {QStringLiteral("at"), lock.at.toString(Qt::ISODate)}});
    QJsonObject file{{QStringLiteral("locks"), list}};
    if (unknown) file.insert(QStringLiteral("unknown"), true);
    const QByteArray bytes = QJsonDocument(file).toJson(QJsonDocument::Indented);
    DbError failed;
    if (!StateFile::save(m_path, bytes, &failed, AtomicFile::Access::Shared)) {
        if (error != nullptr) *error = QStringLiteral("cannot write %1").arg(failed.description);
        return false;
    }
    return true;
}

bool OutputLocks::setLocked(int output, bool locked, const LockHolder& by, QString* error)
{
    // While the locks are unknown the file is not written over with one
    // lock alone: the engineer confirms first.
    if (m_unknown) {
        if (error != nullptr) *error = QString::fromLatin1(kUnknownText);
        return false;
    }
    if (locked == this->locked(output)) return true;
    std::map<int, Lock> next = m_locks;
    if (locked)
        next[output] = Lock{by, QDateTime::currentDateTime()};
    else
        next.erase(output);
    if (!save(next, false, error)) return false;
    m_locks = std::move(next);
    emit lockChanged(output, locked);
    return true;
}

std::optional<OutputLocks::Lock> OutputLocks::lockOf(int output) const
{
    const auto it = m_locks.find(output);
    if (it == m_locks.end()) return std::nullopt;
    return it->second;
}

QString OutputLocks::refusalText(int output) const
{
    if (m_unknown) return QString::fromLatin1(kUnknownText);
    const auto it = m_locks.find(output);
    if (it == m_locks.end()) return {};
    return QStringLiteral("locked by %1 at %2")
        .arg(it->second.by.name, it->second.at.toLocalTime().toString(QStringLiteral("HH:mm")));
}
