#include "control/OutputLocks.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString PathIn(const QString& folder)
{
    if (folder.isEmpty()) return {};
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
           QLatin1String(OutputLocks::kFileName);
}

}  // namespace

OutputLocks::OutputLocks(QString folder, QObject* parent) : QObject(parent), m_path(PathIn(folder)) {}

bool OutputLocks::open(const QString& folder, QString* error)
{
    const std::map<int, Lock> before = m_locks;
    m_path = PathIn(folder);
    const bool ok = load(error);
    // Views that show the locks hear of every output whose lock came or went.
    for (const auto& [output, lock] : before)
        if (!locked(output)) emit lockChanged(output, false);
    for (const auto& [output, lock] : m_locks)
        if (before.count(output) == 0 || before.at(output).by != lock.by || before.at(output).at != lock.at)
            emit lockChanged(output, true);
    return ok;
}

bool OutputLocks::refuses(int output, const QString& holder) const
{
    const auto it = m_locks.find(output);
    return it != m_locks.end() && (holder.isEmpty() || it->second.by != holder);
}

bool OutputLocks::load(QString* error)
{
    m_locks.clear();
    if (m_path.isEmpty()) return true;
    QFile f(m_path);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024) {
        if (error != nullptr) *error = QStringLiteral("cannot read %1").arg(m_path);
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    for (const QJsonValue& v : doc.object().value(QStringLiteral("locks")).toArray()) {
        const QJsonObject o = v.toObject();
        const int output = o.value(QStringLiteral("output")).toInt();
        if (output < 1 || output > 4096) continue;
        m_locks[output] = Lock{o.value(QStringLiteral("by")).toString().left(64),
                               QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODate)};
    }
    return true;
}

bool OutputLocks::save(const std::map<int, Lock>& locks, QString* error)
{
    if (m_path.isEmpty()) return true;
    QJsonArray list;
    for (const auto& [output, lock] : locks)
        list.append(QJsonObject{{QStringLiteral("output"), output},
                                {QStringLiteral("by"), lock.by},
                                {QStringLiteral("at"), lock.at.toString(Qt::ISODate)}});
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("locks"), list}}).toJson(QJsonDocument::Indented);
    DbError failed;
    if (!AtomicFile::write(m_path, bytes, &failed)) {
        if (error != nullptr) *error = QStringLiteral("cannot write %1").arg(failed.description);
        return false;
    }
    return true;
}

bool OutputLocks::setLocked(int output, bool locked, const QString& by, QString* error)
{
    if (locked == this->locked(output)) return true;
    std::map<int, Lock> next = m_locks;
    if (locked)
        next[output] = Lock{by, QDateTime::currentDateTime()};
    else
        next.erase(output);
    if (!save(next, error)) return false;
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
    const auto it = m_locks.find(output);
    if (it == m_locks.end()) return {};
    return QStringLiteral("locked by %1 at %2")
        .arg(it->second.by, it->second.at.toLocalTime().toString(QStringLiteral("HH:mm")));
}
