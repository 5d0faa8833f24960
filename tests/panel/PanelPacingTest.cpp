// Pieces of at most 16384 bytes and at least 75 ms after each before the next
// write to the same slot; messages to all panels.
#include "PanelHarness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

struct Piece {
    int slot;
    qsizetype bytes;
    qint64 atNs;
};

// Every piece the service hands to a socket, with its time.
class PieceLog {
public:
    explicit PieceLog(PanelService& s)
    {
        m_clock.start();
        QObject::connect(&s, &PanelService::pieceWritten, &s, [this](int slot, qsizetype n) {
            pieces.push_back({slot, n, m_clock.nsecsElapsed()});
        });
    }
    std::vector<Piece> of(int slot) const
    {
        std::vector<Piece> out;
        for (const Piece& p : pieces)
            if (p.slot == slot) out.push_back(p);
        return out;
    }
    std::vector<Piece> pieces;

private:
    QElapsedTimer m_clock;
};

// The pause between two pieces, less what the log itself may add: it stamps
// a piece once the service has handed it over and started its pause, a few
// microseconds later.
constexpr qint64 kSpacingNs = 75'000'000 - 200'000;

}  // namespace

TEST(PanelPacing, ButtonTablesGoAsStationListThen16384And10Bytes)
{
    PanelHarness h;
    PieceLog log(*h.service);
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    panel.send(PanelCodec::dataRequest(0x40));

    const qsizetype stationList = 6 + 2 * 64 + 2;
    ASSERT_TRUE(panel.waitForBytes(stationList + 16394));
    spinFor(100);
    EXPECT_EQ(panel.received.size(), stationList + 16394);

    const std::vector<Piece> pieces = log.of(1);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].bytes, 4);  // the identify request
    EXPECT_EQ(pieces[1].bytes, stationList);
    EXPECT_EQ(pieces[2].bytes, 16384);
    EXPECT_EQ(pieces[3].bytes, 10);
    for (size_t k = 1; k < pieces.size(); ++k)
        EXPECT_GE(pieces[k].atNs - pieces[k - 1].atNs, kSpacingNs) << "piece " << k;

    using Kind = PanelReplyReader::Reply::Kind;
    PanelReplyReader::Reply r;
    ASSERT_TRUE(panel.nextReply(r));
    EXPECT_EQ(r.kind, Kind::StationList);
    EXPECT_EQ(r.stations.size(), 64u);
    ASSERT_TRUE(panel.nextReply(r));
    EXPECT_EQ(r.kind, Kind::ButtonTable);
    ASSERT_EQ(r.buttons.size(), 64u * 32u);
    EXPECT_EQ(r.buttons[33].station, 2);
    EXPECT_EQ(r.buttons[33].button, 2);
    EXPECT_EQ(r.buttons[33].panelType, 2);
    EXPECT_EQ(r.buttons[33].prog, std::vector<int>{2});
    EXPECT_FALSE(h.session(1).ButtonsRequested);
}

TEST(PanelPacing, MessagesOf16384And16385Bytes)
{
    PanelHarness h;
    PieceLog log(*h.service);
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());

    QByteArray exact(16384, 'a');
    QByteArray oneMore(16385, 'b');
    h.service->sendPanelMessage(exact, 1);
    h.service->sendPanelMessage(oneMore, 1);
    ASSERT_TRUE(panel.waitForBytes(exact.size() + oneMore.size()));
    EXPECT_EQ(panel.received, exact + oneMore);

    const std::vector<Piece> pieces = log.of(1);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1].bytes, 16384);
    EXPECT_EQ(pieces[2].bytes, 16384);
    EXPECT_EQ(pieces[3].bytes, 1);
    for (size_t k = 1; k < pieces.size(); ++k)
        EXPECT_GE(pieces[k].atNs - pieces[k - 1].atNs, kSpacingNs) << "piece " << k;
}

TEST(PanelPacing, BroadcastSkipsAFreeMiddleSlotAndDoesNotWaitForIt)
{
    PanelHarness h;
    SystemModel& m = h.sys.m;
    m.XpointMap.at(5, 2) = 1;
    m.XpointMap.at(5, 60) = 1;
    ASSERT_TRUE(h.listen());
    TestPanel one(h.tcpPort());
    ASSERT_TRUE(one.waitGreeted());
    TestPanel two(h.tcpPort());
    ASSERT_TRUE(two.waitGreeted());
    TestPanel three(h.tcpPort());
    ASSERT_TRUE(three.waitGreeted());
    two.socket.disconnectFromHost();
    ASSERT_TRUE(spinUntil([&] { return m.PanelCount == 2; }));
    spinFor(100);  // the pauses after the identify requests are over

    PieceLog log(*h.service);
    h.service->sendXpointMap(5, 1, kAllStations);
    // Both connected slots were written at once, in slot order; nothing waited
    // for slot 2.
    ASSERT_EQ(log.pieces.size(), 2u);
    EXPECT_EQ(log.pieces[0].slot, 1);
    EXPECT_EQ(log.pieces[1].slot, 3);

    const QByteArray expected =
        bytes({0xF6, 0x00, 0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x3B, 0x00, 0x43, 0xFF});
    ASSERT_TRUE(one.waitForBytes(expected.size()));
    ASSERT_TRUE(three.waitForBytes(expected.size()));
    EXPECT_EQ(one.received, expected);
    EXPECT_EQ(three.received, expected);
    EXPECT_TRUE(two.received.isEmpty());
}

TEST(PanelPacing, WithNoPanelConnectedNothingIsBuiltOrReported)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    PieceLog log(*h.service);
    // Even a message that could not be built is not attempted for nobody.
    h.sys.m.StationsRs = nullptr;
    h.service->sendAlphaTable(LabelTable::Outputs, kAllStations);
    h.service->sendButtonTables(kAllStations);
    h.service->sendXpointMap(60, 10, kAllStations);
    EXPECT_TRUE(h.ui.messages.empty());
    EXPECT_TRUE(log.pieces.empty());

    // The same calls with a panel connected are built and fail loudly.
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    h.service->sendXpointMap(60, 10, kAllStations);
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_TRUE(h.ui.messages[0].text.startsWith(QStringLiteral("Error in Error Sending Crosspoint Map")));
}
