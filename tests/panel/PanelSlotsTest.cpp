// The listener and the socket slots on real loopback connections.
#include "PanelHarness.h"

#include <gtest/gtest.h>

namespace {

// Real clients connect, send and disconnect, and each step is checked from both ends: what the
// client socket sees, and what the service keeps in the shared model and its sessions. SocketCount
// is the number of slots made so far and does not fall when a client leaves, while PanelCount is
// the number connected now. Network effects reach the other end only as the event loop turns, so
// the tests wait with spinUntil before they compare. Within a test the phases build on each other
// and cannot be reordered.
bool refused(quint16 port)
{
    QTcpSocket s;
    bool gotError = false;
    QObject::connect(&s, &QAbstractSocket::errorOccurred, [&] { gotError = true; });
    s.connectToHost(QHostAddress::LocalHost, port);
    spinUntil([&] { return gotError || s.state() == QAbstractSocket::ConnectedState; });
    // If spinUntil gives up without an answer, gotError is still false, so silence does not count
    // as a refusal.
    return gotError && s.error() == QAbstractSocket::ConnectionRefusedError;
}

}  // namespace

TEST(PanelSlots, LowestFreeSlotFirstAndReusedAfterADisconnect)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    SystemModel& m = h.sys.m;
    EXPECT_EQ(m.SocketCount, 0);
    EXPECT_TRUE(m.PanelSessions.empty());

    TestPanel first(h.tcpPort());
    ASSERT_TRUE(first.waitConnected());
    // The identify request arrives before the client has sent anything.
    ASSERT_TRUE(first.waitForBytes(4));
    EXPECT_EQ(first.received, bytes({0x81, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(m.SocketCount, 1);
    // One slot gives two entries, because slots are numbered from 1.
    EXPECT_EQ(m.PanelSessions.size(), 2u);
    EXPECT_EQ(m.PanelCount, 1);
    EXPECT_TRUE(h.session(1).Connected);
    EXPECT_FALSE(h.session(1).Identified);

    TestPanel second(h.tcpPort());
    ASSERT_TRUE(second.waitGreeted());
    EXPECT_EQ(m.SocketCount, 2);
    EXPECT_EQ(m.PanelCount, 2);
    EXPECT_EQ(h.service->sktClient(2)->peerPort(), second.socket.localPort());

    ASSERT_TRUE(first.identify(h, 1));
    first.send(bytes({0xFE, 0x20}));  // a fragment the close must throw away
    // The fragment must have arrived before the close, or the empty buffer checked later would
    // prove nothing.
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.size() == 2; }));
    QTcpSocket* slotOneSocket = h.service->sktClient(1);
    first.socket.disconnectFromHost();
    ASSERT_TRUE(spinUntil([&] { return m.PanelCount == 1; }));
    EXPECT_FALSE(h.session(1).Connected);
    EXPECT_FALSE(h.session(1).Identified);
    EXPECT_EQ(h.session(1).PanelKind, 0);
    EXPECT_TRUE(h.session(1).RxBuffer.isEmpty());

    TestPanel third(h.tcpPort());
    ASSERT_TRUE(third.waitGreeted());
    // Still 2: the third client went into slot 1, which the first had left, and no third slot was
    // made.
    EXPECT_EQ(m.SocketCount, 2);
    EXPECT_EQ(m.PanelCount, 2);
    EXPECT_EQ(h.service->sktClient(1), slotOneSocket);  // the slot's socket object is reused
    EXPECT_EQ(h.service->sktClient(1)->peerPort(), third.socket.localPort());
    EXPECT_TRUE(h.ui.messages.empty());

    h.service->closeAll();
    // The count is zero as soon as closeAll returns, while the client notices only after the event
    // loop has turned.
    EXPECT_EQ(m.PanelCount, 0);
    EXPECT_TRUE(spinUntil([&] { return third.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(h.service->isListening());
}

TEST(PanelSlots, NoListenerWithoutSoftPanelSupport)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    const quint16 port = h.tcpPort();
    h.service->closeListener();
    EXPECT_TRUE(refused(port));
    EXPECT_EQ(h.sys.m.SocketCount, 0);
    EXPECT_TRUE(h.sys.m.PanelSessions.empty());
}

TEST(PanelSlots, ListenerSettings)
{
    PanelHarness h;
    QString why;
    // A 16-bit port ends at 65535; cut down to 16 bits, 70000 would become 4464 and the listen
    // could succeed on the wrong port.
    h.sys.m.IpPort = 70000;  // a port the socket layer cannot take
    EXPECT_FALSE(h.listen(&why));
    EXPECT_FALSE(why.isEmpty());

    // With port 0 the system picks a free one, so the next failures come from the address settings
    // alone.
    h.sys.m.IpPort = 0;
    h.sys.m.IpBindAddress = QStringLiteral("not an address");
    EXPECT_FALSE(h.listen(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("IP Bind Address")));

    h.sys.m.IpBindAddress = QStringLiteral("127.0.0.1");
    h.sys.m.IpAllowedHosts = QStringLiteral("nobody, here");
    EXPECT_FALSE(h.listen(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("IP Allowed Hosts")));

    // Another program on the port: the listen fails and says why.
    h.sys.m.IpAllowedHosts.clear();
    ASSERT_TRUE(h.listen());
    PanelService other(h.sys, *h.commands);
    // The port really in use replaces the 0, or the second service would be given a free port of
    // its own and succeed.
    h.sys.m.IpPort = h.tcpPort();
    EXPECT_FALSE(other.listen(&why));
    EXPECT_EQ(h.sys.m.SocketCount, 0);
    EXPECT_EQ(h.sys.m.PanelCount, 0);
}

TEST(PanelSlots, AllowedHostsAreCheckedBeforeASlotIsGiven)
{
    PanelHarness h;
    h.sys.m.IpBindAddress = QStringLiteral("127.0.0.1");
    h.sys.m.IpAllowedHosts = QStringLiteral("10.9.8.7");
    ASSERT_TRUE(h.listen());

    TestPanel stranger(h.tcpPort());
    EXPECT_TRUE(spinUntil([&] { return stranger.socket.state() == QAbstractSocket::UnconnectedState; }));
    spinFor(20);
    EXPECT_TRUE(stranger.received.isEmpty());
    EXPECT_EQ(h.sys.m.SocketCount, 0);
    EXPECT_EQ(h.sys.m.PanelCount, 0);

    h.sys.m.IpAllowedHosts = QStringLiteral("10.9.8.7, 127.0.0.1");
    // The listener is opened again after the list has changed, and the port is read anew for the
    // next client.
    ASSERT_TRUE(h.listen());
    TestPanel friendly(h.tcpPort());
    ASSERT_TRUE(friendly.waitGreeted());
    EXPECT_EQ(h.sys.m.SocketCount, 1);
}

TEST(PanelSlots, ReceiveBufferIsCappedAndStaleFragmentsAreThrownAway)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));

    // A take request that never ends waits whole in the buffer...
    const QByteArray head = bytes({0xFE}) + QByteArray(60000, '\x01');
    panel.send(head);
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer == head; }));
    // ...until the cap is passed: then the buffer is emptied.
    qsizetype largest = 0;
    // The buffer already holds 60001 bytes, so these would bring it to 70001. The step works only
    // while the cap lies between the two.
    panel.send(QByteArray(10000, '\x01'));
    const bool cut = spinUntil([&] {
        const QByteArray& rx = h.session(1).RxBuffer;
        largest = std::max(largest, rx.size());
        // The test is for the lost 0xFE and not for an empty buffer, because the rest of the 10000
        // bytes may come in after the cut.
        return !rx.startsWith('\xFE');
    });
    EXPECT_TRUE(cut);
    EXPECT_LE(largest, PanelService::kRxBufferCap);

    // A fragment without traffic is gone after 200 decode ticks.
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.isEmpty(); }, 10000));
    panel.send(bytes({0xFE, 0x20, 0x00}));
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.size() == 3; }));
    // For 200 ticks to outlast 300 ms a tick must be longer than 1.5 ms; to end within the further
    // 5000 ms it must stay below about 26 ms. A change of the decode interval has to respect both.
    spinFor(300);
    EXPECT_EQ(h.session(1).RxBuffer, bytes({0xFE, 0x20, 0x00}));  // still waiting
    EXPECT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.isEmpty(); }, 5000));
    EXPECT_TRUE(h.port.written.isEmpty());
}
