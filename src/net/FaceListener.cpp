/*
 * Decides on each incoming handle before a socket object exists for it. The handle's peer is read,
 * the gate is asked for a reason to refuse, and the handle is then either closed and reported or
 * passed on to the acceptor or to QTcpServer. The connection counts come from the face through its
 * counter, since nothing is tallied here.
 */
#include "net/FaceListener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A reason's text with its figures; a text may name either or both.
QString filled(QString text, int open, int limit)
{
    // Plain replacement leaves a text without one of the marks intact: "%2 consumers are served
    // already" with a limit of 5 becomes "5 consumers are served already".
    return text.replace(QStringLiteral("%1"), QString::number(open))
        .replace(QStringLiteral("%2"), QString::number(limit));
}

}  // namespace

FaceListener::FaceListener(Counter counter, Acceptor acceptor, QObject* parent)
    : QTcpServer(parent), m_counter(std::move(counter)), m_acceptor(std::move(acceptor))
{
}

QString FaceListener::Peer::text() const
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

FaceListener::Peer FaceListener::peerOf(qintptr handle)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (::getpeername(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&storage), &len) != 0) return {};
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    quint16 port = 0;
    if (storage.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4) address = QHostAddress(ip4);
    return {address, port};
}

void FaceListener::closeHandle(qintptr handle) { ::close(static_cast<int>(handle)); }

QString FaceListener::refusal(const QHostAddress& peer) const
{
    if (!m_gate.hosts.allows(peer)) return m_gate.notAllowedText;
    // With a limit of 64, a count of 63 lets the connection in and a count of 64 refuses it.
    const int open = m_counter(nullptr);
    const int max = m_gate.maxNow ? m_gate.maxNow() : m_gate.maxConnections;
    if (open >= max) return filled(m_gate.overMaxText, open, max);
    if (m_gate.perPeer <= 0) return {};
    const int fromPeer = m_counter(&peer);
    if (fromPeer >= m_gate.perPeer) return filled(m_gate.overPerPeerText, fromPeer, m_gate.perPeer);
    return {};
}

void FaceListener::incomingConnection(qintptr handle)
{
    // The peer has to be read while the handle is open, as the refused signal goes out after the
    // close. Only a non-empty reason refuses, so the gate's texts must not be empty.
    const Peer peer = peerOf(handle);
    if (const QString why = refusal(peer.address); !why.isEmpty()) {
        closeHandle(handle);
        emit refused(peer, why);
        return;
    }
    if (m_acceptor)
        m_acceptor(handle, peer);
    else
        QTcpServer::incomingConnection(handle);
}
