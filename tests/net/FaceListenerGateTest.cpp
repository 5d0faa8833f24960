// The listener alone on a loopback port: a refused connection is closed on
// its handle, so no socket object is ever made for it (nothing becomes
// pending) and the refusal names the reason; an admitted one is pending as
// QTcpServer makes it, or handed to the face's acceptor.
#include "net/FaceListener.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row of the gate test. `open` and `fromPeer` are the counts the listener will be told, not
// real connections, and an empty `refusal` means the connection must be admitted.
struct GateCase {
    const char* name;
    const char* hosts;
    int open;      // the face's connections open now
    int fromPeer;  // of them, the peer's
    const char* refusal;
};

class ListenerGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(ListenerGate, RefusesOnTheHandleOrAdmits)
{
    const GateCase& c = GetParam();
    // The listener asks for its counts through this callback: a null peer asks for the face's
    // total, an address for that peer's share. Canned answers let a row stand at a limit without
    // opening sockets.
    FaceListener listener([&c](const QHostAddress* peer) { return peer == nullptr ? c.open : c.fromPeer; });
    FaceListener::Gate gate;
    gate.hosts = AllowedHosts(QString::fromLatin1(c.hosts));
    gate.maxConnections = 4;
    gate.perPeer = 2;
    gate.notAllowedText = QStringLiteral("not in Test Allowed Hosts");
    gate.overMaxText = QStringLiteral("%1 connections are open, the most %2 allows");
    gate.overPerPeerText = QStringLiteral("%1 from this address, the most %2");
    listener.setGate(gate);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // The spy must exist before the event loop runs below, or the refusal could be emitted unseen.
    QSignalSpy refused(&listener, &FaceListener::refused);

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    // The system completes the handshake from the listen backlog, so this succeeds even for a peer
    // that is refused afterwards.
    ASSERT_TRUE(peer.waitForConnected(3000));
    const QString want = QString::fromLatin1(c.refusal);
    if (want.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, 3000));
        EXPECT_EQ(refused.count(), 0);
        QTcpSocket* taken = listener.nextPendingConnection();
        ASSERT_NE(taken, nullptr);
        // Matching ports show that the pending socket is the other end of this very connection.
        EXPECT_EQ(taken->peerPort(), peer.localPort());
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.count() == 1; }, 3000));
    const auto peerOf = refused.at(0).at(0).value<FaceListener::Peer>();
    EXPECT_EQ(peerOf.text(), QStringLiteral("127.0.0.1:%1").arg(peer.localPort()));
    EXPECT_EQ(refused.at(0).at(1).toString(), want);
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_TRUE(peer.readAll().isEmpty());
}

// A count equal to its limit already refuses. With limits 4 and 2, AllowedHost (3 open, 1 from the
// peer) is one below both and gets in, while OverThePeersShare has only 2 of 4 open, so the share
// alone refuses it. The row names become test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerGate,
    ::testing::Values(GateCase{"Admitted", "", 0, 0, ""},
                      GateCase{"AllowedHost", "10.0.0.1, 127.0.0.1", 3, 1, ""},
                      GateCase{"NotAllowed", "10.0.0.1", 0, 0, "not in Test Allowed Hosts"},
                      GateCase{"OverTheTotal", "", 4, 0, "4 connections are open, the most 4 allows"},
                      GateCase{"OverThePeersShare", "", 2, 2, "2 from this address, the most 2"}),
    [](const ::testing::TestParamInfo<GateCase>& p) { return std::string(p.param.name); });

TEST(ListenerAcceptor, TakesTheHandleOfAnAdmittedConnection)
{
    // -1 stands for no handle yet. It is declared before the listener, whose acceptor writes to it
    // by reference, so it outlives the listener.
    qintptr given = -1;
    FaceListener listener([](const QHostAddress*) { return 0; },
                          [&given](qintptr handle, const FaceListener::Peer&) { given = handle; });
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return given >= 0; }, 3000));
    EXPECT_FALSE(listener.hasPendingConnections());
    QTcpSocket taken;
    // The socket takes over the raw handle here and closes it when destroyed.
    ASSERT_TRUE(taken.setSocketDescriptor(given));
    taken.write("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.bytesAvailable() >= 5; }, 3000));
    EXPECT_EQ(peer.readAll(), QByteArray("hello"));
}

}  // namespace
