/*
 * Numbers rise by one per record and are not reused, so the deque stays sorted by seq and since()
 * can search it by halves.
 */
#include "web/WebActivity.h"

#include <QJsonObject>

#include <algorithm>

const WebActivity::Record& WebActivity::append(const QString& category, const QString& text)
{
    if (m_records.size() >= kKept) m_records.pop_front();
    m_records.push_back(Record{m_next++, QDateTime::currentDateTime(), category, text});
    return m_records.back();
}

QJsonObject WebActivity::json(const Record& r)
{
    return QJsonObject{{QStringLiteral("seq"), r.seq},
                       {QStringLiteral("time"), r.time.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("category"), r.category},
                       {QStringLiteral("text"), r.text}};
}

QJsonArray WebActivity::since(qint64 since, int limit) const
{
    QJsonArray out;
    // Finds the first number above `since`: with records 5 to 9 and since 7 it starts at 8, and
    // with since 2 at 5.
    auto it = std::upper_bound(m_records.begin(), m_records.end(), since,
                               [](qint64 s, const Record& r) { return s < r.seq; });
    for (; it != m_records.end() && out.size() < limit; ++it) out.append(json(*it));
    return out;
}
