#include "mqtt/MqttInboundGuard.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool MqttInboundGuard::attach(int fd, qint64 limit, QString* why)
{
    detach();
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = QStringLiteral("no socket pair: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const int broker = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // libmosquitto's number now names the pair's end; the connection lives on
    // as `broker`.
    if (broker < 0 || !setNonBlocking(broker) || ::dup2(pair[0], fd) < 0) {
        *why = QStringLiteral("the broker's socket cannot be guarded: %1")
                   .arg(QString::fromLocal8Bit(strerror(errno)));
        if (broker >= 0) ::close(broker);
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    ::close(pair[0]);
    m_broker = broker;
    m_client = pair[1];
    m_limit = limit;
    m_header.clear();
    m_rest = 0;
    m_brokerEnded = false;
    m_brokerRead = new QSocketNotifier(m_broker, QSocketNotifier::Read, this);
    m_brokerWrite = new QSocketNotifier(m_broker, QSocketNotifier::Write, this);
    m_clientRead = new QSocketNotifier(m_client, QSocketNotifier::Read, this);
    m_clientWrite = new QSocketNotifier(m_client, QSocketNotifier::Write, this);
    connect(m_brokerRead, &QSocketNotifier::activated, this, &MqttInboundGuard::fromBroker);
    connect(m_brokerWrite, &QSocketNotifier::activated, this, &MqttInboundGuard::flushToBroker);
    connect(m_clientRead, &QSocketNotifier::activated, this, &MqttInboundGuard::toBroker);
    connect(m_clientWrite, &QSocketNotifier::activated, this, &MqttInboundGuard::flushToClient);
    updateNotifiers();
    return true;
}

void MqttInboundGuard::detach()
{
    for (QSocketNotifier** n : {&m_brokerRead, &m_brokerWrite, &m_clientRead, &m_clientWrite}) {
        if (*n == nullptr) continue;
        (*n)->setEnabled(false);
        (*n)->disconnect(this);
        (*n)->deleteLater();
        *n = nullptr;
    }
    for (int* fd : {&m_broker, &m_client}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    m_toClient.clear();
    m_toBroker.clear();
}

void MqttInboundGuard::updateNotifiers()
{
    if (m_broker < 0) return;
    // Each side is read only while what it sent before has gone on, so each
    // direction holds at most kChunk bytes here.
    m_brokerRead->setEnabled(!m_brokerEnded && m_toClient.size() < kChunk);
    m_clientWrite->setEnabled(!m_toClient.isEmpty());
    m_clientRead->setEnabled(m_toBroker.size() < kChunk);
    m_brokerWrite->setEnabled(!m_toBroker.isEmpty());
}

void MqttInboundGuard::fromBroker()
{
    const qsizetype room = kChunk - m_toClient.size();
    if (m_broker < 0 || room <= 0) return;
    char buf[kChunk];
    const ssize_t n = ::recv(m_broker, buf, static_cast<size_t>(room), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The broker closed: libmosquitto reads the end once it has the rest.
        m_brokerEnded = true;
        if (m_toClient.isEmpty()) ::shutdown(m_client, SHUT_WR);
        updateNotifiers();
        return;
    }
    if (n < 0) return;
    QString why;
    if (!pass(buf, n, &why)) {
        cut(why);
        return;
    }
    flushToClient();
}

// Follows the packets through `bytes`: a header's bytes are held until the
// header is whole and its length allowed, then go on with the packet.
bool MqttInboundGuard::pass(const char* bytes, qsizetype n, QString* why)
{
    qsizetype at = 0;
    while (at < n) {
        if (m_rest > 0) {
            const qsizetype k = static_cast<qsizetype>(std::min<qint64>(m_rest, n - at));
            m_toClient.append(bytes + at, k);
            m_rest -= k;
            at += k;
            continue;
        }
        m_header += bytes[at++];
        if (m_header.size() == 1) continue;
        if ((static_cast<uint8_t>(m_header.back()) & 0x80) != 0) {
            if (m_header.size() == 5) {
                *why = QStringLiteral("the broker sent a packet whose length is no MQTT length");
                return false;
            }
            continue;
        }
        qint64 length = 0;
        for (qsizetype i = m_header.size() - 1; i >= 1; --i)
            length = length * 128 + (static_cast<uint8_t>(m_header.at(i)) & 0x7f);
        if (length > m_limit) {
            *why = QStringLiteral("the broker sent a packet of %1 bytes, more than the %2 this client takes")
                       .arg(length)
                       .arg(m_limit);
            return false;
        }
        m_toClient += m_header;
        m_header.clear();
        m_rest = length;
    }
    return true;
}

void MqttInboundGuard::flushToClient()
{
    if (m_client < 0) return;
    while (!m_toClient.isEmpty()) {
        const ssize_t n = ::send(m_client, m_toClient.constData(), static_cast<size_t>(m_toClient.size()),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        m_toClient.remove(0, n);
    }
    if (m_toClient.isEmpty() && m_brokerEnded) ::shutdown(m_client, SHUT_WR);
    updateNotifiers();
}

void MqttInboundGuard::toBroker()
{
    const qsizetype room = kChunk - m_toBroker.size();
    if (m_client < 0 || room <= 0) return;
    char buf[kChunk];
    const ssize_t n = ::recv(m_client, buf, static_cast<size_t>(room), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // libmosquitto closed its end: the connection ends with it.
        flushToBroker();
        detach();
        return;
    }
    if (n < 0) return;
    m_toBroker.append(buf, n);
    flushToBroker();
}

void MqttInboundGuard::flushOut()
{
    // Each turn moves at most kChunk bytes; a clean stop's are a few dozen.
    for (int i = 0; i < 4 && m_client >= 0 && m_broker >= 0; ++i) toBroker();
}

void MqttInboundGuard::flushToBroker()
{
    if (m_broker < 0) return;
    while (!m_toBroker.isEmpty()) {
        const ssize_t n = ::send(m_broker, m_toBroker.constData(), static_cast<size_t>(m_toBroker.size()),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        m_toBroker.remove(0, n);
    }
    updateNotifiers();
}

void MqttInboundGuard::cut(const QString& why)
{
    // Nothing of the refused packet goes on; what came before it does, then
    // the end of the stream.
    ::shutdown(m_broker, SHUT_RDWR);
    m_brokerEnded = true;
    flushToClient();
    emit refused(why);
}
