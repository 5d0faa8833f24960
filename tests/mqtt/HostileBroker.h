#pragma once

// A broker that means harm, on a free loopback port: it accepts TCP and then
// answers garbage, never answers, never acknowledges what it is sent, or
// sends a PUBLISH of many MiB, or one that announces the largest length MQTT
// allows, on the topic the client subscribed to. It speaks just enough of
// MQTT 3.1.1 and 5 (CONNACK, SUBACK, PINGRESP) to get the client there, and
// writes only as fast as the client reads, so what it sends stays bounded in
// this process too.
#include "support/FreePort.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

class HostileBroker final : public QObject {
public:
    enum class Mode : uint8_t {
        Garbage,      // hugeBytes of random bytes from the first byte the client sends, then a close
        Silent,       // accepts, reads, never writes: no CONNACK
        NoAck,        // CONNACK, SUBACK and PINGRESP, but no PUBACK ever
        HugePublish,  // a well-formed PUBLISH of hugeBytes on the subscribed topic
        HugeLength,   // a PUBLISH announcing 256 MiB - 1, then hugeBytes of it and a close
        BadProperty,  // an MQTT 5 CONNACK with a property identifier MQTT 5 does not have
    };

    explicit HostileBroker(Mode mode) : m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) accept(s);
        });
    }
    ~HostileBroker() override
    {
        for (const auto& p : m_peers)
            if (p->socket) p->socket->abort();
    }
    HostileBroker(const HostileBroker&) = delete;
    HostileBroker& operator=(const HostileBroker&) = delete;

    bool listen()
    {
        for (int attempt = 0; attempt < 8; ++attempt)
            if (m_server.listen(QHostAddress::LocalHost, freePort())) return true;
        return false;
    }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_server.serverPort()); }

    // What to send in the huge modes (and at most per connection in Garbage).
    qint64 hugeBytes = 64ll * 1024 * 1024;

    int connections() const { return static_cast<int>(m_peers.size()); }
    // Connections the client has closed (or that broke).
    int closedConnections() const
    {
        return static_cast<int>(
            std::count_if(m_peers.begin(), m_peers.end(), [](const auto& p) { return p->closed; }));
    }
    int connectsReceived() const { return m_connects; }
    int publishesReceived() const { return m_publishes; }
    qint64 bytesSent() const { return m_sent; }
    // The topics of every SUBSCRIBE received.
    const QStringList& subscriptions() const { return m_subscriptions; }
    // The huge message has been written whole to some connection.
    bool hugeSent() const { return m_hugeDone; }

private:
    struct Peer {
        QPointer<QTcpSocket> socket;
        QByteArray in;
        bool v5 = false;
        bool closed = false;
        bool subscribed = false;
        bool started = false;  // the garbage has begun
        qint64 toSend = 0;     // bytes of the huge message or the garbage still to go
        QByteArray topic;      // the topic the huge PUBLISH goes on
        QByteArray held;       // answers that wait for the end of the huge message
        QRandomGenerator rng{20250105u};
    };

    void accept(QTcpSocket* s)
    {
        auto peer = std::make_unique<Peer>();
        peer->socket = s;
        Peer* p = peer.get();
        m_peers.push_back(std::move(peer));
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this, p] { onData(*p); });
        connect(s, &QTcpSocket::bytesWritten, this, [this, p] { feed(*p); });
        connect(s, &QTcpSocket::disconnected, this, [p] { p->closed = true; });
        connect(s, &QTcpSocket::errorOccurred, this, [p] { p->closed = true; });
    }

    void onData(Peer& p)
    {
        p.in += p.socket->readAll();
        switch (m_mode) {
        case Mode::Silent: p.in.clear(); return;
        case Mode::Garbage:
            p.in.clear();
            if (!p.started) {
                p.started = true;
                p.toSend = hugeBytes;
                feed(p);
            }
            return;
        default: break;
        }
        // Whole packets: the type byte, the remaining length, the rest.
        for (;;) {
            qint64 length = 0;
            int lengthBytes = 0;
            int multiplier = 1;
            bool complete = false;
            for (int i = 1; i < p.in.size() && i <= 4; ++i) {
                const auto b = static_cast<uint8_t>(p.in.at(i));
                length += (b & 0x7f) * multiplier;
                multiplier *= 128;
                lengthBytes = i;
                if ((b & 0x80) == 0) {
                    complete = true;
                    break;
                }
            }
            if (!complete || p.in.size() < 1 + lengthBytes + length) return;
            const QByteArray body = p.in.mid(1 + lengthBytes, static_cast<int>(length));
            const auto type = static_cast<uint8_t>(p.in.at(0)) >> 4;
            p.in.remove(0, 1 + lengthBytes + static_cast<int>(length));
            handle(p, type, body);
        }
    }

    void handle(Peer& p, uint8_t type, const QByteArray& body)
    {
        switch (type) {
        case 1:  // CONNECT: the protocol level is the byte after the name "MQTT"
            ++m_connects;
            p.v5 = body.size() > 6 && body.at(6) == 5;
            if (m_mode == Mode::BadProperty && p.v5) {
                answer(p, QByteArray("\x20\x05\x00\x00\x02\x7f\x01", 7));
                return;
            }
            answer(p, p.v5 ? QByteArray("\x20\x03\x00\x00\x00", 5) : QByteArray("\x20\x02\x00\x00", 4));
            return;
        case 3: {  // PUBLISH
            ++m_publishes;
            if (m_mode == Mode::NoAck || body.size() < 2) return;
            const int topicLength =
                (static_cast<uint8_t>(body.at(0)) << 8) | static_cast<uint8_t>(body.at(1));
            if (body.size() < 2 + topicLength + 2) return;
            const QByteArray id = body.mid(2 + topicLength, 2);
            // PUBACK; a QoS 0 message would carry no id, but the client
            // publishes at QoS 1.
            answer(p, p.v5 ? QByteArray("\x40\x03", 2) + id + QByteArray(1, '\0')
                           : QByteArray("\x40\x02", 2) + id);
            return;
        }
        case 8: {  // SUBSCRIBE: the packet id, (v5) properties, then topic filters
            if (body.size() < 2) return;
            int at = 2;
            if (p.v5 && body.size() > at) at += 1 + static_cast<uint8_t>(body.at(at));  // short properties
            QByteArray granted;
            while (at + 2 <= body.size()) {
                const int n =
                    (static_cast<uint8_t>(body.at(at)) << 8) | static_cast<uint8_t>(body.at(at + 1));
                const QByteArray filter = body.mid(at + 2, n);
                m_subscriptions << QString::fromUtf8(filter);
                at += 2 + n + 1;
                granted += '\x01';
                if (p.topic.isEmpty() || filter.contains("command")) p.topic = filter;
            }
            QByteArray ack = body.left(2);
            if (p.v5) ack += '\0';
            ack += granted;
            answer(p, QByteArray(1, '\x90') + remainingLength(ack.size()) + ack);
            if (!p.subscribed && (m_mode == Mode::HugePublish || m_mode == Mode::HugeLength)) {
                p.subscribed = true;
                startHuge(p);
            }
            return;
        }
        case 12:  // PINGREQ
            answer(p, QByteArray("\xd0\x00", 2));
            return;
        default: return;
        }
    }

    // A PUBLISH at QoS 0 on the subscribed topic (a filter's wildcards made
    // a name), its header now, its payload as the client reads it.
    void startHuge(Peer& p)
    {
        QByteArray topic = p.topic;
        topic.replace("/#", "/take").replace("#", "take").replace("+", "x");
        QByteArray head = QByteArray(1, static_cast<char>(topic.size() >> 8)) +
                          static_cast<char>(topic.size() & 0xff) + topic;
        if (p.v5) head += '\0';  // no properties
        const qint64 announced = m_mode == Mode::HugeLength ? 268435455 : head.size() + hugeBytes;
        send(p, QByteArray(1, '\x30') + remainingLength(announced) + head);
        p.toSend = m_mode == Mode::HugeLength ? std::min(hugeBytes, announced - head.size()) : hugeBytes;
        feed(p);
    }

    // Writes more of what is to go while the client has read what went
    // before (at most 1 MiB waits in this process).
    void feed(Peer& p)
    {
        if (p.toSend <= 0 || !p.socket || p.socket->state() != QAbstractSocket::ConnectedState) return;
        while (p.toSend > 0 && p.socket->bytesToWrite() < 1024 * 1024) {
            const qint64 n = std::min<qint64>(p.toSend, 256 * 1024);
            QByteArray chunk(static_cast<int>(n), '{');
            if (m_mode == Mode::Garbage)
                for (int i = 0; i < chunk.size(); i += 4) {
                    const quint32 r = p.rng.generate();
                    memcpy(chunk.data() + i, &r,
                           static_cast<size_t>(std::min<qsizetype>(4, chunk.size() - i)));
                }
            send(p, chunk);
            p.toSend -= n;
        }
        if (p.toSend > 0) return;
        if (m_mode != Mode::Garbage) m_hugeDone = true;
        send(p, p.held);
        p.held.clear();
        // Garbage, and a message that can never be whole, end with the
        // connection once written: the client would otherwise wait for
        // the rest until its keep-alive runs out.
        if (m_mode == Mode::Garbage || m_mode == Mode::HugeLength) p.socket->disconnectFromHost();
    }

    // An answer (CONNACK, SUBACK, PUBACK, PINGRESP): after the message being
    // written, never inside it.
    void answer(Peer& p, const QByteArray& bytes)
    {
        if (p.toSend > 0)
            p.held += bytes;
        else
            send(p, bytes);
    }

    void send(Peer& p, const QByteArray& bytes)
    {
        if (!p.socket) return;
        p.socket->write(bytes);
        m_sent += bytes.size();
    }

    static QByteArray remainingLength(qint64 n)
    {
        QByteArray out;
        do {
            auto b = static_cast<uint8_t>(n % 128);
            n /= 128;
            if (n > 0) b |= 0x80;
            out += static_cast<char>(b);
        } while (n > 0);
        return out;
    }

    Mode m_mode;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Peer>> m_peers;
    int m_connects = 0;
    int m_publishes = 0;
    qint64 m_sent = 0;
    QStringList m_subscriptions;
    bool m_hugeDone = false;
};
