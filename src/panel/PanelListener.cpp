/*
 * Filters incoming connections by peer address before the acceptor gets them. setAllowedHosts
 * replaces the whole list, and later connections are judged by it; those already handed over are
 * not looked at again.
 */
#include "panel/PanelListener.h"

#include <sys/socket.h>
#include <unistd.h>

PanelListener::PanelListener(Acceptor acceptor, QObject* parent)
    : QTcpServer(parent), m_acceptor(std::move(acceptor))
{
}

bool PanelListener::setAllowedHosts(const QString& list, QStringList* ignored)
{
    m_allowed.clear();
    const QString trimmed = list.trimmed();
    // Set from the text, not from the parsed result, so a lone comma already restricts.
    m_restricted = !trimmed.isEmpty();
    if (!m_restricted) return true;
    for (const QString& item : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QHostAddress a(item.trimmed());
        if (!a.isNull())
            m_allowed << a;
        else if (ignored != nullptr && !item.trimmed().isEmpty())
            *ignored << item.trimmed();
    }
    // A list without one usable address stays restrictive: nobody is let in.
    return !m_allowed.isEmpty();
}

QHostAddress PanelListener::peerOf(qintptr handle)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // On failure the null address matches no entry, so a restricted listener refuses that peer.
    if (::getpeername(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
}

void PanelListener::closeHandle(qintptr handle) { ::close(static_cast<int>(handle)); }

bool PanelListener::allowed(const QHostAddress& peer) const
{
    if (!m_restricted) return true;
    for (const QHostAddress& a : m_allowed)
        if (a.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4)) return true;
    return false;
}

void PanelListener::incomingConnection(qintptr handle)
{
    // The peer must be read before the handle is closed. Each handle is either closed here or
    // passed to the acceptor, never both.
    const QHostAddress peer = peerOf(handle);
    if (!allowed(peer)) {
        closeHandle(handle);
        emit refused(peer);
        return;
    }
    m_acceptor(handle);
}
