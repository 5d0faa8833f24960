// The guard between libmosquitto and the broker: on a loopback TCP
// connection, the "broker" end writes packets in pieces, and the descriptor
// libmosquitto would hold is read and written by the test, as libmosquitto
// reads and writes it.
#include "mqtt/MqttInboundGuard.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 kLimit = 70000;

// A connection whose client end is a plain descriptor under the guard, read
// only by the test (no Qt notifier of the test reads it).
class GuardedConnection {
public:
    explicit GuardedConnection(bool mqtt5 = false)
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0)) return;
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_server.serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
        if (!m_server.waitForNewConnection(5000)) return;
        m_broker.reset(m_server.nextPendingConnection());
        QString why;
        m_attached = guard.attach(m_fd, kLimit, mqtt5, &why);
    }
    ~GuardedConnection()
    {
        guard.detach();
        if (m_fd >= 0) ::close(m_fd);
    }
    GuardedConnection(const GuardedConnection&) = delete;
    GuardedConnection& operator=(const GuardedConnection&) = delete;

    bool ready() const { return m_broker != nullptr && m_attached; }
    QTcpSocket& broker() { return *m_broker; }

    // What the client end can read, the event loop running until `n` bytes
    // came or the stream ended; `ended` set at its end.
    QByteArray readClient(qint64 n, bool* ended = nullptr)
    {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                char buf[8192];
                const ssize_t k = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
                if (k > 0) got.append(buf, k);
                if (k == 0 && ended != nullptr) *ended = true;
                return k == 0 || got.size() >= n;
            },
            5000);
        return got;
    }
    bool writeClient(const QByteArray& bytes)
    {
        return ::send(m_fd, bytes.constData(), bytes.size(), 0) == bytes.size();
    }

    MqttInboundGuard guard;

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_broker;
    int m_fd = -1;
    bool m_attached = false;
};

QByteArray packet(uint8_t type, qint64 length)
{
    QByteArray p(1, static_cast<char>(type));
    qint64 n = length;
    do {
        auto b = static_cast<uint8_t>(n % 128);
        n /= 128;
        if (n > 0) b |= 0x80;
        p += static_cast<char>(b);
    } while (n > 0);
    for (qint64 i = 0; i < length; ++i) p += static_cast<char>('a' + i % 26);
    return p;
}

}  // namespace

// Packets of every header length up to the limit, arriving in pieces that cut
// headers in two, reach the client as they were sent; what the client writes
// reaches the broker.
TEST(MqttInboundGuard, PacketsUpToTheLimitPassWholeInBothDirections)
{
    GuardedConnection c;
    ASSERT_TRUE(c.ready());
    QByteArray stream;
    for (const qint64 length :
         {qint64{0}, qint64{2}, qint64{127}, qint64{128}, qint64{300}, qint64{16383}, qint64{16384}, kLimit})
        stream += packet(0x30, length);
    QByteArray got;
    for (qint64 at = 0, k = 0; at < stream.size(); ++k) {
        // 1, 2, 3 byte pieces first, so that a length's bytes come apart.
        const qint64 piece = std::min<qint64>(stream.size() - at, k < 40 ? 1 + k % 3 : 9000);
        c.broker().write(stream.mid(at, piece));
        ASSERT_TRUE(c.broker().waitForBytesWritten(5000));
        at += piece;
        got += c.readClient(0);
    }
    got += c.readClient(stream.size() - got.size());
    EXPECT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream);

    const QByteArray connect = packet(0x10, 40);
    ASSERT_TRUE(c.writeClient(connect));
    QByteArray atBroker;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            atBroker += c.broker().readAll();
            return atBroker.size() >= connect.size();
        },
        5000));
    EXPECT_TRUE(atBroker == connect);
}

// A packet over the limit ends the connection: what came before it reaches
// the client, nothing of it does, and the broker's connection is closed.
TEST(MqttInboundGuard, APacketOverTheLimitEndsTheConnectionBeforeAByteOfItPasses)
{
    struct Case {
        const char* name;
        QByteArray header;
        const char* why;
    } cases[] = {
        {"256 MiB announced", QByteArray("\x30\xff\xff\xff\x7f", 5), "268435455"},
        {"one byte over", QByteArray("\x30\xf1\xa2\x04", 4), "70001"},
        {"a fifth length byte", QByteArray("\x30\xff\xff\xff\xff\x01", 6), "no MQTT length"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GuardedConnection c;
        ASSERT_TRUE(c.ready());
        QSignalSpy refused(&c.guard, &MqttInboundGuard::refused);
        const QByteArray before = packet(0x30, 100) + packet(0xd0, 0);
        // The header one byte at a time, then bytes of its payload.
        c.broker().write(before);
        for (const char b : k.header) {
            c.broker().write(QByteArray(1, b));
            c.broker().flush();
        }
        c.broker().write(QByteArray(4096, 'x'));
        bool ended = false;
        const QByteArray got = c.readClient(1 << 20, &ended);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(got == before) << got.size() << " bytes reached the client";
        ASSERT_EQ(refused.count(), 1);
        EXPECT_TRUE(refused.at(0).at(0).toString().contains(QLatin1String(k.why)))
            << refused.at(0).at(0).toString().toStdString();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return c.broker().state() != QAbstractSocket::ConnectedState; }, 5000));
    }
}

// MQTT 5: a packet waits whole until its properties are known ones.
// libmosquitto 2.0 ends the process on a property identifier it does not
// know; one that MQTT 5 has, of every kind of value, goes on as it came.
TEST(MqttInboundGuard, AnMqtt5PropertyTheProtocolDoesNotHaveEndsTheConnection)
{
    const auto withLength = [](uint8_t type, const QByteArray& body) {
        return QByteArray(1, static_cast<char>(type)) + static_cast<char>(body.size()) + body;
    };
    // CONNACK: flags, reason, properties (receive maximum, a user property,
    // the assigned client id, a varint subscription id).
    const QByteArray props(
        "\x21\x00\x14"
        "\x26\x00\x01k\x00\x01v"
        "\x12\x00\x02id"
        "\x0b\x81\x01",
        18);
    const QByteArray connack =
        withLength(0x20, QByteArray("\x00\x00", 2) + static_cast<char>(props.size()) + props);
    // PUBLISH at QoS 1: topic "t", packet id 7, a content type, the payload.
    const QByteArray publish =
        withLength(0x32, QByteArray("\x00\x01t\x00\x07\x05\x03\x00\x02js", 11) + QByteArray("{\"a\":1}"));
    const QByteArray pingresp("\xd0\x00", 2);
    {
        GuardedConnection c(true);
        ASSERT_TRUE(c.ready());
        const QByteArray good = connack + publish + pingresp;
        for (const char b : good) {  // one byte at a time: every packet waits whole
            c.broker().write(QByteArray(1, b));
            c.broker().flush();
        }
        EXPECT_TRUE(c.readClient(good.size()) == good);
    }
    struct Case {
        const char* name;
        QByteArray packet;
    } cases[] = {
        {"CONNACK with property 0x7f", withLength(0x20, QByteArray("\x00\x00\x02\x7f\x01", 5))},
        {"PUBLISH with property 0x00", withLength(0x30, QByteArray("\x00\x01t\x02\x00\x01", 6))},
        {"PUBACK with an identifier of two bytes",
         withLength(0x40, QByteArray("\x00\x01\x00\x03\x81\x01\x00", 7))},
        {"SUBACK whose properties run past their length",
         withLength(0x90, QByteArray("\x00\x01\x02\x1f\x00\x05", 6))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GuardedConnection c(true);
        ASSERT_TRUE(c.ready());
        QSignalSpy refused(&c.guard, &MqttInboundGuard::refused);
        c.broker().write(pingresp + k.packet);
        bool ended = false;
        EXPECT_TRUE(c.readClient(1 << 20, &ended) == pingresp);
        EXPECT_TRUE(ended);
        EXPECT_EQ(refused.count(), 1);
    }
}
