/*
 * Parses a comma-separated list of IP addresses and tests peers against it; entries that do not
 * parse are kept apart for problem() to report.
 */
#include "net/AllowedHosts.h"

AllowedHosts::AllowedHosts(const QString& text)
{
    for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) continue;
        // Cleared before parsing, so a list with only bad entries admits nobody, while "" or " , "
        // leaves m_open as it was.
        m_open = false;
        QHostAddress a;
        if (a.setAddress(entry))
            m_addresses << a;
        else
            m_bad << entry;
    }
}

QString AllowedHosts::goodText() const
{
    QStringList out;
    for (const QHostAddress& a : m_addresses) out << a.toString();
    return out.join(QStringLiteral(", "));
}

bool AllowedHosts::allows(const QHostAddress& peer) const
{
    if (m_open) return true;
    for (const QHostAddress& a : m_addresses)
        if (a.isEqual(peer, QHostAddress::TolerantConversion)) return true;
    return false;
}

QString AllowedHosts::problem(const QString& text)
{
    const AllowedHosts hosts(text);
    if (hosts.bad().isEmpty()) return {};
    return QStringLiteral("\"%1\" is not an IP address.").arg(hosts.bad().constFirst());
}

QString AllowedHosts::normalized(const QString& text)
{
    QStringList entries;
    for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!raw.trimmed().isEmpty()) entries << raw.trimmed();
    return entries.join(QLatin1Char(','));
}
