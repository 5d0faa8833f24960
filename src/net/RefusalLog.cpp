/*
 * Records the first refusal of a host and reason at once and counts the repeats in m_open until a
 * timer calls sumUp(). Five refusals in one window give the first note, then one for the other 4.
 */
#include "net/RefusalLog.h"

RefusalLog::RefusalLog(Texts texts, std::function<void(const QString&)> note, QObject* parent)
    : QObject(parent), m_texts(std::move(texts)), m_note(std::move(note))
{
}

QString RefusalLog::spanText(int ms)
{
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

void RefusalLog::refused(const QString& host, const QString& peer, const QString& why)
{
    const std::pair<QString, QString> key{host, why};
    const auto it = m_open.find(key);
    if (it != m_open.end()) {
        ++it->second;
        return;
    }
    m_note(m_texts.first(peer, why));
    m_open.emplace(key, 0);
    QTimer::singleShot(m_windowMs, this, [this, key] { sumUp(key); });
}

void RefusalLog::sumUp(const std::pair<QString, QString>& key)
{
    const auto it = m_open.find(key);
    // clear() may have dropped the entry while its timer was running.
    if (it == m_open.end()) return;
    // A window without repeats ends the series, so the next refusal is noted at once again.
    if (it->second == 0) {
        m_open.erase(it);
        return;
    }
    m_note(m_texts.more(key.first, it->second, key.second, spanText(m_windowMs)));
    it->second = 0;
    QTimer::singleShot(m_windowMs, this, [this, key] { sumUp(key); });
}
