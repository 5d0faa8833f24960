#include "mqtt/MqttInboundGuard.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A variable byte integer of `b` at `at` (moved past it); -1 when it does
// not end within 4 bytes or within `b`.
qint64 readVarint(const QByteArray& b, qsizetype& at)
{
    qint64 value = 0;
    for (int i = 0; i < 4 && at < b.size(); ++i) {
        const auto byte = static_cast<uint8_t>(b.at(at++));
        value += static_cast<qint64>(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    return -1;
}

// The size of an MQTT 5 property's value at `at` by its identifier: 0 for an
// identifier MQTT 5 does not have, -1 for a length that runs past `b`.
qint64 propertyValueSize(const QByteArray& b, qsizetype at, qint64 id)
{
    const auto twoByte = [&](qsizetype i) -> qint64 {
        if (i + 2 > b.size()) return -1;
        return (static_cast<uint8_t>(b.at(i)) << 8) | static_cast<uint8_t>(b.at(i + 1));
    };
    switch (id) {
    case 1:
    case 23:
    case 25:
    case 36:
    case 37:
    case 40:
    case 41:
    case 42: return 1;  // byte
    case 19:
    case 33:
    case 34:
    case 35: return 2;  // two-byte integer
    case 2:
    case 17:
    case 24:
    case 39: return 4;  // four-byte integer
    case 11: {          // variable byte integer
        qsizetype end = at;
        return readVarint(b, end) < 0 ? -1 : end - at;
    }
    case 3:
    case 8:
    case 18:
    case 21:
    case 26:
    case 28:
    case 31:  // UTF-8 string
    case 9:
    case 22: {  // binary data
        const qint64 n = twoByte(at);
        return n < 0 ? -1 : 2 + n;
    }
    case 38: {  // a pair of strings
        const qint64 first = twoByte(at);
        if (first < 0) return -1;
        const qint64 second = twoByte(at + 2 + first);
        return second < 0 ? -1 : 4 + first + second;
    }
    default: return 0;
    }
}

// Why the MQTT 5 packet `packet` (its header and body) carries a property
// libmosquitto cannot read; empty when it carries none. libmosquitto (2.0)
// ends the whole process on an identifier it does not know (an assertion in
// its logging), where it refuses every other malformed property.
QString propertyProblem(const QByteArray& packet, qsizetype bodyAt)
{
    const auto first = static_cast<uint8_t>(packet.at(0));
    const int type = first >> 4;
    const QByteArray body = packet.mid(bodyAt);
    qsizetype at = 0;
    switch (type) {
    case 2: at = 2; break;  // CONNACK: flags, reason code
    case 3: {               // PUBLISH: topic, the packet id from QoS 1 on
        if (body.size() < 2) return {};
        at = 2 + ((static_cast<uint8_t>(body.at(0)) << 8) | static_cast<uint8_t>(body.at(1)));
        if (((first >> 1) & 3) != 0) at += 2;
        break;
    }
    case 4:
    case 5:
    case 6:
    case 7:  // PUBACK, PUBREC, PUBREL, PUBCOMP: properties after id and reason
        if (body.size() <= 3) return {};
        at = 3;
        break;
    case 9:
    case 11: at = 2; break;  // SUBACK, UNSUBACK: the packet id
    case 14:
    case 15:  // DISCONNECT, AUTH: the reason code
        if (body.size() <= 1) return {};
        at = 1;
        break;
    default: return {};
    }
    if (at >= body.size()) return {};  // no properties: libmosquitto refuses what lacks them
    const qint64 length = readVarint(body, at);
    if (length < 0 || at + length > body.size())
        return QStringLiteral("the broker sent a packet whose properties run past its end");
    const qsizetype end = at + static_cast<qsizetype>(length);
    while (at < end) {
        const qint64 id = readVarint(body, at);
        const qint64 size = id < 0 ? -1 : propertyValueSize(body, at, id);
        if (size == 0)
            return QStringLiteral("the broker sent a packet with a property MQTT 5 does not have (%1)")
                .arg(id);
        if (size < 0 || at + size > end)
            return QStringLiteral("the broker sent a packet whose properties run past their length");
        at += static_cast<qsizetype>(size);
    }
    return {};
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool MqttInboundGuard::attach(int fd, qint64 limit, bool mqtt5, QString* why)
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
    m_held.clear();
    m_mqtt5 = mqtt5;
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
// header is whole and its length allowed, then go on with the packet. With
// MQTT 5 each packet is held whole (within the limit) until its properties
// are known to be MQTT 5's.
bool MqttInboundGuard::pass(const char* bytes, qsizetype n, QString* why)
{
    qsizetype at = 0;
    while (at < n || (m_mqtt5 && !m_held.isEmpty() && m_rest == 0)) {
        if (m_rest > 0) {
            const qsizetype k = static_cast<qsizetype>(std::min<qint64>(m_rest, n - at));
            (m_mqtt5 ? m_held : m_toClient).append(bytes + at, k);
            m_rest -= k;
            at += k;
            continue;
        }
        if (!m_held.isEmpty()) {
            // A whole MQTT 5 packet.
            const QString problem = propertyProblem(m_held, m_heldBodyAt);
            if (!problem.isEmpty()) {
                *why = problem;
                return false;
            }
            m_toClient += m_held;
            m_held.clear();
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
        if (m_mqtt5) {
            m_held = m_header;
            m_heldBodyAt = m_header.size();
        } else {
            m_toClient += m_header;
        }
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
