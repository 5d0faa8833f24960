// What a client can make the panel service hold is bounded: a client that
// asks and never reads is disconnected with its record while the others
// are served in full, an answer asked for again while it waits goes out
// once with the newest content, and connections beyond the cap are refused
// and recorded.
#include "serial/Frames.h"

#include "PanelHarness.h"

#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace {

// A client on a raw socket that identifies itself, then only sends: it
// never reads a byte, and its receive buffer is as small as the system
// allows, so what it is sent piles up on the program's side.
class Hoarder {
public:
    explicit Hoarder(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A non-blocking connect to loopback is done or under way; anything
        // else leaves the test without its hoarding panel.
        const int connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << "connect failed, errno " << errno;
    }
    ~Hoarder() { ::close(m_fd); }
    Hoarder(const Hoarder&) = delete;
    Hoarder& operator=(const Hoarder&) = delete;

    // False once the program has closed the connection.
    bool send(const QByteArray& bytes)
    {
        if (m_gone) return false;
        const ssize_t n = ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) m_gone = true;
        return !m_gone;
    }
    bool gone() const { return m_gone; }

private:
    int m_fd = -1;
    bool m_gone = false;
};

QByteArray mapFrame(int output, int input)
{
    XpointMapFrame f;
    f.mode = 0;
    f.output = output;
    f.inputs = QString(64, QLatin1Char('0'));
    f.inputs[input - 1] = QLatin1Char('1');
    return BuildXpointMapFrame(f, FrameCounts{});
}

// The "Panel" records of the activity log, as they are noted.
struct PanelRecords {
    explicit PanelRecords(System& sys)
    {
        QObject::connect(&sys.live, &LiveState::noted, &context,
                         [this](const QString& category, const QString& text) {
                             if (category == QStringLiteral("Panel")) texts << text;
                         });
    }
    QStringList matching(const QString& part) const { return texts.filter(part); }
    QObject context;
    QStringList texts;
};

using Kind = PanelReplyReader::Reply::Kind;

// Replies of one kind a panel has read, in order.
std::vector<PanelReplyReader::Reply> takeReplies(TestPanel& panel)
{
    std::vector<PanelReplyReader::Reply> out;
    PanelReplyReader::Reply r;
    while (PanelReplyReader::readReply(panel.received, r) == PanelReplyReader::ReadStatus::Ok)
        out.push_back(r);
    return out;
}

}  // namespace

TEST(PanelBounds, ClientsThatAskAndNeverReadAreDisconnectedWhileAPanelGetsEveryMapChange)
{
    PanelHarness h;
    PanelRecords records(h.sys);
    // A quarter of the limit in force, so that the hoarders reach it within
    // seconds; the limit in force is what bench/soak runs against.
    h.service->setClientLimits({64 * 1024, 1024});
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1, 51));

    constexpr int kHoarders = 4;
    std::vector<std::unique_ptr<Hoarder>> hoarders;
    for (int k = 0; k < kHoarders; ++k) {
        hoarders.push_back(std::make_unique<Hoarder>(h.tcpPort()));
        ASSERT_TRUE(spinUntil([&] { return h.sys.m.PanelCount == k + 2; }));
        hoarders.back()->send(PanelCodec::identifyAnswer(30));
    }
    ASSERT_TRUE(spinUntil([&] {
        for (int slot = 2; slot <= kHoarders + 1; ++slot)
            if (!h.session(slot).Identified) return false;
        return true;
    }));

    // Every 20 ms each hoarder asks for everything; every 100 ms the
    // switcher reports a crosspoint change.
    std::vector<std::pair<int, int>> changes;  // output, input
    qint64 mostQueued = 0;
    QTimer asking;
    QObject::connect(&asking, &QTimer::timeout, [&] {
        for (auto& hoarder : hoarders) hoarder->send(PanelCodec::dataRequest(0x47));
        for (const PanelService::Client& c : h.service->clients())
            if (c.slot != 1) mostQueued = std::max(mostQueued, c.queuedBytes);
    });
    asking.start(20);
    QTimer switcher;
    QObject::connect(&switcher, &QTimer::timeout, [&] {
        const int k = static_cast<int>(changes.size());
        changes.emplace_back(k % 64 + 1, (k * 5) % 64 + 1);
        h.port.receive(mapFrame(changes.back().first, changes.back().second));
    });
    switcher.start(100);

    const bool dropped = spinUntil(
        [&] {
            for (const auto& hoarder : hoarders)
                if (!hoarder->gone()) return false;
            return true;
        },
        60000);
    // A few changes more after they have gone.
    const size_t atDrop = changes.size();
    spinUntil([&] { return changes.size() >= atDrop + 5; });
    switcher.stop();
    asking.stop();
    ASSERT_TRUE(dropped) << records.texts.join(QLatin1Char('\n')).toStdString();

    // Each hoarder was disconnected with a record naming its slot, its
    // address and why; none held more than its limit.
    const qint64 limit = h.service->clientLimits().queuedBytes;
    EXPECT_LE(mostQueued, limit + PanelOutbox::kPieceSize);
    for (int slot = 2; slot <= kHoarders + 1; ++slot) {
        SCOPED_TRACE(slot);
        const QStringList r = records.matching(QStringLiteral("Slot %1: 127.0.0.1:").arg(slot));
        ASSERT_EQ(r.filter(QStringLiteral(" disconnected: it does not take what it is sent (")).size(), 1)
            << r.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(r.filter(QStringLiteral("bytes wait for it, at most %1 may)").arg(limit)).size() == 1);
        EXPECT_FALSE(h.session(slot).Connected);
        EXPECT_EQ(h.service->queuedMessages(slot), 0);
        EXPECT_EQ(h.service->sktClient(slot)->bytesToWrite(), 0);
        EXPECT_EQ(h.session(slot).RxBuffer.capacity(), 0);
    }
    EXPECT_EQ(h.sys.m.PanelCount, 1);

    // The panel that reads got every change, in order.
    std::vector<std::pair<int, int>> got;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const PanelReplyReader::Reply& r : takeReplies(panel))
                if (r.kind == Kind::XpointMap && r.outputs.size() == 1 && r.outputs[0].inputs.size() == 1)
                    got.emplace_back(r.outputs[0].output, r.outputs[0].inputs[0]);
            return got.size() >= changes.size();
        },
        30000));
    EXPECT_EQ(got, changes);
    EXPECT_EQ(panel.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(h.ui.messages.empty());
}

TEST(PanelBounds, AnAnswerAskedForAgainWhileItWaitsGoesOutOnceWithTheNewestContent)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));

    // The first request's map goes out at once; everything after it waits
    // for the pauses. Thirty requests for the map and the output labels,
    // and meanwhile a label changes.
    panel.send(PanelCodec::dataRequest(0x05));
    ASSERT_TRUE(spinUntil([&] { return h.service->queuedMessages(1) == 1; }));
    QByteArray burst;
    for (int k = 0; k < 30; ++k) burst += PanelCodec::dataRequest(0x05);
    panel.send(burst);
    {
        DbError err;
        auto grid = h.db.openSecondConnection(&err);
        ASSERT_NE(grid, nullptr);
        QSqlQuery q(grid->database());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = 'NEWEST' WHERE StationNum = 3")));
    }
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.isEmpty(); }));
    // At most one of each answer waits.
    EXPECT_LE(h.service->queuedMessages(1), 2);

    ASSERT_TRUE(spinUntil([&] { return h.service->queuedMessages(1) == 0; }));
    spinFor(200);
    int maps = 0;
    std::vector<PanelReplyReader::Reply> labels;
    for (const PanelReplyReader::Reply& r : takeReplies(panel)) {
        if (r.kind == Kind::XpointMap) ++maps;
        if (r.kind == Kind::AlphaTable) labels.push_back(r);
    }
    EXPECT_GE(maps, 2);
    EXPECT_LE(maps, 4);
    ASSERT_GE(labels.size(), 1u);
    EXPECT_LE(labels.size(), 3u);
    // The last table says what the database holds now.
    EXPECT_EQ(labels.back().labels.at(2).text.trimmed(), QByteArray("NEWEST"));
}

TEST(PanelBounds, AClientFallingBehindByMessagesIsDisconnected)
{
    PanelHarness h;
    PanelRecords records(h.sys);
    h.service->setClientLimits({1 << 20, 16});
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));

    // Each change is a message of its own, 75 ms apart: twenty at once are
    // more than sixteen waiting.
    for (int k = 0; k < 20; ++k) h.port.receive(mapFrame(k + 1, 1));
    ASSERT_TRUE(spinUntil([&] { return !h.session(1).Connected; }));
    EXPECT_EQ(
        records.matching(QStringLiteral("Slot 1: 127.0.0.1:"))
            .filter(QStringLiteral(
                " disconnected: it falls behind what it is sent (17 messages wait for it, at most 16 may)"))
            .size(),
        1)
        << records.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(spinUntil([&] { return panel.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(h.sys.m.PanelCount, 0);
}

TEST(PanelBounds, ConnectionsBeyondTheCapAreRefusedAndRecorded)
{
    PanelHarness h;
    PanelRecords records(h.sys);
    h.sys.m.IpMaxConnections = 3;
    PanelService::ClientLimits limits = h.service->clientLimits();
    limits.refusalWindowMs = 1000;
    h.service->setClientLimits(limits);
    ASSERT_TRUE(h.listen());

    std::vector<std::unique_ptr<TestPanel>> panels;
    for (int k = 0; k < 12; ++k) panels.push_back(std::make_unique<TestPanel>(h.tcpPort()));
    // Three are served; the rest are closed without a word.
    ASSERT_TRUE(spinUntil([&] {
        int closed = 0;
        for (const auto& p : panels)
            if (p->socket.state() == QAbstractSocket::UnconnectedState) ++closed;
        return closed == 9;
    }));
    spinFor(100);
    int greeted = 0;
    for (const auto& p : panels) {
        if (p->socket.state() == QAbstractSocket::ConnectedState) {
            EXPECT_TRUE(p->waitGreeted());
            ++greeted;
        } else {
            EXPECT_TRUE(p->received.isEmpty());
        }
    }
    EXPECT_EQ(greeted, 3);
    EXPECT_EQ(h.sys.m.PanelCount, 3);
    EXPECT_EQ(h.sys.m.SocketCount, 3);

    // The first refusal is recorded at once, the others summed up at the
    // end of the window.
    const QString why = QStringLiteral(": 3 connections are open, the most IP Max Connections allows");
    EXPECT_EQ(records.matching(QStringLiteral("Refused a connection from 127.0.0.1") + why).size(), 1)
        << records.texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(
        spinUntil([&] { return !records.matching(QStringLiteral("Refused 8 more")).isEmpty(); }, 3000))
        << records.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        records.matching(QStringLiteral("Refused 8 more connections from 127.0.0.1 in the last 1 s") + why)
            .size(),
        1);

    // A slot that is given up is served again.
    for (auto& p : panels)
        if (p && p->socket.state() == QAbstractSocket::ConnectedState) {
            p.reset();
            break;
        }
    ASSERT_TRUE(spinUntil([&] { return h.sys.m.PanelCount == 2; }));
    TestPanel late(h.tcpPort());
    EXPECT_TRUE(late.waitGreeted());
    EXPECT_EQ(h.sys.m.PanelCount, 3);
}

// A burst larger than the cap: every connection is served (a few per turn
// of the event loop) or refused, none is left hanging, and the refusals
// come as two records, not one each.
TEST(PanelBounds, ABurstOfConnectionsIsServedUpToTheCapAndTheRestRefused)
{
    PanelHarness h;
    PanelRecords records(h.sys);
    constexpr int kBurst = 100;
    // Every connection comes from loopback: the cap is what refuses here.
    h.sys.m.IpConnectionsPerPeer = kBurst;
    PanelService::ClientLimits limits = h.service->clientLimits();
    limits.refusalWindowMs = 1000;
    h.service->setClientLimits(limits);
    ASSERT_TRUE(h.listen());
    ASSERT_EQ(h.service->maxConnections(), 64);
    std::vector<std::unique_ptr<TestPanel>> panels;
    for (int k = 0; k < kBurst; ++k) panels.push_back(std::make_unique<TestPanel>(h.tcpPort()));
    int greeted = 0;
    int closed = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            greeted = closed = 0;
            for (const auto& p : panels) {
                if (p->received.size() >= 4) ++greeted;
                if (p->socket.state() == QAbstractSocket::UnconnectedState) ++closed;
            }
            return greeted + closed == kBurst;
        },
        10000))
        << greeted << " greeted, " << closed << " closed";
    EXPECT_EQ(greeted, 64);
    EXPECT_EQ(closed, kBurst - 64);
    EXPECT_EQ(h.sys.m.PanelCount, 64);
    for (const auto& p : panels) {
        if (p->received.size() >= 4) {
            EXPECT_EQ(p->received.left(4), bytes({0x81, 0x00, 0x00, 0xFF}));
        }
    }
    ASSERT_TRUE(
        spinUntil([&] { return !records.matching(QStringLiteral("Refused 35 more")).isEmpty(); }, 3000))
        << records.texts.filter(QStringLiteral("Refused")).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(records.matching(QStringLiteral("Refused")).size(), 2);
}

TEST(PanelBounds, AfterABlipAPollIsAnsweredAheadAndEachOutputsMapGoesOnceWithItsNewestState)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    (void)takeReplies(panel);

    // The switcher sends its whole map again, one frame per output, and
    // meanwhile two outputs change once more.
    for (int output = 1; output <= 64; ++output) h.port.receive(mapFrame(output, 1));
    h.port.receive(mapFrame(5, 9));
    h.port.receive(mapFrame(64, 2));
    ASSERT_TRUE(spinUntil([&] { return h.service->queuedMessages(1) >= 60; }));
    panel.send(PanelCodec::linkPoll());

    std::vector<PanelReplyReader::Reply> replies;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (PanelReplyReader::Reply& r : takeReplies(panel)) replies.push_back(std::move(r));
            return h.service->queuedMessages(1) == 0 && panel.received.isEmpty();
        },
        30000));
    spinFor(200);
    for (PanelReplyReader::Reply& r : takeReplies(panel)) replies.push_back(std::move(r));

    // The poll's answer came while most of the map still waited: no more
    // than the messages already on their way went before it.
    const auto poll = std::find_if(replies.begin(), replies.end(), [](const PanelReplyReader::Reply& r) {
        return r.kind == Kind::LinkUp || r.kind == Kind::LinkDown;
    });
    ASSERT_NE(poll, replies.end());
    EXPECT_LE(poll - replies.begin(), 6);

    // Every output once, in order, with the state it holds now.
    std::vector<std::pair<int, int>> maps;
    for (const PanelReplyReader::Reply& r : replies)
        if (r.kind == Kind::XpointMap)
            for (const PanelReplyReader::MapOutput& o : r.outputs)
                maps.emplace_back(o.output, o.inputs.empty() ? 0 : o.inputs.front());
    std::vector<std::pair<int, int>> expected;
    for (int output = 1; output <= 64; ++output)
        expected.emplace_back(output, output == 5 ? 9 : output == 64 ? 2 : 1);
    EXPECT_EQ(maps, expected);
}
