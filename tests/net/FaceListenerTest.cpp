// The same listener rules at every network face of a run (the panel port,
// the web service, the Ember+ provider), each on a free loopback port: the
// allowed hosts read one way (good, a stranger, mixed, all bad), the limit
// of connections per peer, and a refused peer closed before it is accepted:
// it never gets a byte and the face never counts a client for it.
#include "app/ExitRisks.h"
#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "net/FaceList.h"
#include "support/FakeSerialPort.h"
#include "support/FreePort.h"
#include "support/RecordingUi.h"
#include "support/TestFolder.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct FaceKeys {
    Face face;
    const char* on;  // the key that turns the face on
    const char* port;
    const char* hosts;
    const char* perPeer;
};

const FaceKeys kFaces[] = {
    {Face::Panel, "Softpanel Support", "IP Port", "IP Allowed Hosts", "IP Connections Per Peer"},
    {Face::Web, "HTTP Service", "HTTP Port", "HTTP Allowed Hosts", "HTTP Connections Per Peer"},
    {Face::Ember, "Ember Support", "Ember Port", "Ember Allowed Hosts", "Ember Connections Per Peer"},
};

// One run of the program's services with one face on, on loopback.
struct FaceRun {
    // Starts it with `hosts` as the face's allowed hosts and `perPeer`
    // (when set) as its limit per peer.
    void start(const FaceKeys& f, const QString& hosts, int perPeer = 0)
    {
        port = freePort();
        ASSERT_GT(port, 0);
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("No"));
        ini.setValue(section, QStringLiteral("IP Bind Address"), QStringLiteral("127.0.0.1"));
        ini.setValue(section, QString::fromLatin1(f.on), QStringLiteral("Yes"));
        ini.setValue(section, QString::fromLatin1(f.port), QString::number(port));
        if (!hosts.isEmpty()) ini.setValue(section, QString::fromLatin1(f.hosts), hosts);
        if (perPeer > 0) ini.setValue(section, QString::fromLatin1(f.perPeer), QString::number(perPeer));
        ASSERT_TRUE(ini.save());
        sys.ui = &ui;
        QObject::connect(&sys.live, &LiveState::noted,
                         [this](const QString&, const QString& text) { notes << text; });
        rt = std::make_unique<Runtime>(sys, std::make_unique<FakeSerialPort>());
        StartUp(*rt, folder.path());
        face = rt->faces().find(f.face);
        ASSERT_NE(face, nullptr);
    }
    int clients() const { return static_cast<int>(face->faceClients().size()); }
    bool connectTo(QTcpSocket& s) const
    {
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        return s.waitForConnected(3000);
    }
    bool noticeNames(const QString& entry) const
    {
        for (const auto& m : ui.messages)
            if (m.text.contains(entry)) return true;
        return false;
    }
    bool noted(const QString& part) const { return notes.join(QLatin1Char('\n')).contains(part); }
    std::string notesText() const { return notes.join(QLatin1Char('\n')).toStdString(); }

    TestFolder folder;
    System sys;
    RecordingUi ui;
    std::unique_ptr<Runtime> rt;
    NetFace* face = nullptr;
    int port = 0;
    QStringList notes;
};

// Waits for the face to close `s`; true when it did without sending it a byte.
bool closedWithoutAByte(QTcpSocket& s)
{
    const bool closed = QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000);
    return closed && s.readAll().isEmpty();
}

class FaceListenerTest : public ::testing::TestWithParam<FaceKeys> {};

struct FaceHostsCase {
    const char* name;
    const char* hosts;
    bool listens;
    bool admitsLoopback;
    const char* namedAtStart;  // the bad entry the start-up notice names
};

TEST_P(FaceListenerTest, TheAllowedHostsFollowOneRule)
{
    const FaceHostsCase cases[] = {
        {"good", "127.0.0.1", true, true, ""},
        {"a stranger only", "192.0.2.7", true, false, ""},
        {"mixed", "desk, 127.0.0.1", true, true, "desk"},
        {"all bad", "desk, gallery", false, false, "desk"},
    };
    for (const FaceHostsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FaceRun run;
        run.start(GetParam(), QString::fromLatin1(c.hosts));
        ASSERT_EQ(run.face->isListening(), c.listens);
        if (*c.namedAtStart != 0) {
            EXPECT_TRUE(run.noticeNames(QLatin1Char('"') + QString::fromLatin1(c.namedAtStart)));
        }
        if (!c.listens) continue;
        QSignalSpy changed(&run.rt->faces(), &FaceList::clientsChanged);
        QTcpSocket s;
        ASSERT_TRUE(run.connectTo(s));
        if (c.admitsLoopback) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return run.clients() == 1; }, 3000));
            continue;
        }
        // Refused before it was accepted: no byte, no client, ever.
        EXPECT_TRUE(closedWithoutAByte(s));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(run.clients(), 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return run.noted(QStringLiteral("not in ") + QString::fromLatin1(GetParam().hosts)); },
            3000))
            << run.notesText();
    }
}

TEST_P(FaceListenerTest, OnePeerHoldsNoMoreThanItsShare)
{
    FaceRun run;
    run.start(GetParam(), {}, 2);
    ASSERT_TRUE(run.face->isListening());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int k = 0; k < 2; ++k) {
        held.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(run.connectTo(*held.back()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.clients() == k + 1; }, 3000));
    }
    QSignalSpy changed(&run.rt->faces(), &FaceList::clientsChanged);
    QTcpSocket third;
    ASSERT_TRUE(run.connectTo(third));
    EXPECT_TRUE(closedWithoutAByte(third));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(run.clients(), 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return run.noted(QStringLiteral("2 connections from this address are open, the most ") +
                             QString::fromLatin1(GetParam().perPeer) + QStringLiteral(" allows"));
        },
        3000))
        << run.notesText();

    // A place given up is another peer's again.
    held.front()->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.clients() == 1; }, 3000));
    QTcpSocket again;
    ASSERT_TRUE(run.connectTo(again));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.clients() == 2; }, 3000));
}

TEST_P(FaceListenerTest, TheOperatorsDisconnectIsRecorded)
{
    FaceRun run;
    run.start(GetParam(), {});
    QTcpSocket s;
    ASSERT_TRUE(run.connectTo(s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.clients() == 1; }, 3000));
    // The exit question counts it, whichever face it came on.
    const QString expected = faceClientsText(GetParam().face, 1) + QStringLiteral(" is connected");
    EXPECT_TRUE(ExitRisks(*run.rt).join(QLatin1Char('\n')).contains(expected))
        << ExitRisks(*run.rt).join(QLatin1Char('\n')).toStdString();
    const FaceClient c = run.face->faceClients().front();
    EXPECT_EQ(c.address, QStringLiteral("127.0.0.1:%1").arg(s.localPort()));
    EXPECT_EQ(c.face, GetParam().face);
    ASSERT_TRUE(run.rt->faces().disconnectClient(c.face, c.id, QStringLiteral("The operator")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.clients() == 0; }, 3000));
    EXPECT_TRUE(run.noted(QStringLiteral("The operator")) || run.noted(QStringLiteral("the operator")))
        << run.notesText();
    EXPECT_FALSE(run.rt->faces().disconnectClient(c.face, c.id, QStringLiteral("The operator")));
    EXPECT_TRUE(ExitRisks(*run.rt).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryFace, FaceListenerTest, ::testing::ValuesIn(kFaces),
                         [](const ::testing::TestParamInfo<FaceKeys>& p) {
                             switch (p.param.face) {
                             case Face::Panel: return std::string("Panel");
                             case Face::Web: return std::string("Web");
                             case Face::Ember: return std::string("Ember");
                             default: return std::string("Other");
                             }
                         });

}  // namespace
