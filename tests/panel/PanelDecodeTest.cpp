// What the service does with the bytes a panel sends, seen from a loopback
// client and the fake serial port: replies, takes and the slot's record.
#include "panel/PanelMessages.h"
#include "panel/StationTables.h"

#include "PanelHarness.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Sends raw bytes over a loopback socket to a running service and checks three results: the bytes
// that come back, the frames on the fake serial port and the slot's session record. Each test
// first listens, connects a panel and takes the identify request off the received bytes, so what
// remains are answers alone. Decoding and sending run on the event loop, so a test waits with
// spinUntil for an effect and with spinFor to show that nothing more comes. The first test runs
// its cases through one harness; the others start from a fresh one.
const QByteArray kIdentify30 = bytes({0x81, 0x1E, 0x1E, 0xFF});
// The byte before 0xFF is the checksum, 0x25 + 0x03 + 0x07 = 0x2F, which leaves out the lead byte.
// Input 4 travels as 03 00 and output 8 as 07 00: one less than the number, low byte first.
const QByteArray kTake = bytes({0xFE, 0x25, 0x00, 0x03, 0x00, 0x07, 0x00, 0x2F, 0xFF});
// Mode 0x8A, output 8, input 4 as the switcher gets it.
const QByteArray kTakeFrame = bytes({0xFD, 0x0A, 0x01, 0x07, 0x00, 0x03, 0x00, 0x14, 0xFF});

// One connection's input and its expected end state. An empty replies or serial array is a check
// too: nothing may arrive there. The last two fields are compared with the session while the panel
// is still connected.
struct EffectCase {
    const char* name;
    QByteArray sent;
    bool linkUp;
    QByteArray replies;  // after the identify request
    QByteArray serial;   // to the switcher
    bool identified;
    int kind;
};

// Everything the service will do with what it has: decoded, paced out.
bool settled(PanelHarness& h, int slot)
{
    // Both halves count: the receive buffer can be empty while an answer still waits in the slot's
    // queue for the pause after the previous piece.
    return h.session(slot).RxBuffer.isEmpty() && h.service->queuedPieces(slot) == 0;
}

}  // namespace

TEST(PanelDecode, MessagesFromAPanelAndTheirEffects)
{
    QByteArray tenByteTake = kTake;
    // The extra zero leaves the sum at 0x2F, so this take is one byte too long while its checksum
    // still matches.
    tenByteTake.insert(1, '\0');
    QByteArray takeOffByOne = kTake;
    // Index 7 is the checksum byte; the length and the other fields stay as in the good take.
    takeOffByOne[7] = 0x30;
    const QByteArray poll = bytes({0xF5});

    // Some cases turn on a single byte. In the one with 0x80 and 0xFD, an 0xF5 lies inside the
    // 0xFD message; were it read as a poll, two 0xF4 would come back instead of one. Kind 200 is
    // sent as 0xC8 with checksum 0x48, its low seven bits. With the link down a take still goes to
    // the serial port, whereas a data request gets no answer.
    const EffectCase cases[] = {
        {"identify as kind 30", kIdentify30, true, {}, {}, true, 30},
        {"kind 20 makes the slot unidentified",
         kIdentify30 + bytes({0x81, 0x14, 0x14, 0xFF}),
         true,
         {},
         {},
         false,
         20},
        {"a bad checksum changes nothing",
         kIdentify30 + bytes({0x81, 0x14, 0x00, 0xFF}),
         true,
         {},
         {},
         true,
         30},
        {"a take before identification is lost", kTake + poll, true, {}, {}, false, 0},
        {"poll with the link up", kIdentify30 + poll, true, bytes({0xF4}), {}, true, 30},
        {"poll with the link down", kIdentify30 + poll, false, bytes({0xF1}), {}, true, 30},
        {"poll before identification", poll, true, {}, {}, false, 0},
        {"take request", kIdentify30 + kTake, true, {}, kTakeFrame, true, 30},
        {"take request while the link is down", kIdentify30 + kTake, false, {}, kTakeFrame, true, 30},
        {"take of 10 bytes", kIdentify30 + tenByteTake, true, {}, {}, true, 30},
        {"take with its checksum one off", kIdentify30 + takeOffByOne, true, {}, {}, true, 30},
        {"stray bytes before a poll",
         kIdentify30 + bytes({0x05, 0x06}) + poll,
         true,
         bytes({0xF4}),
         {},
         true,
         30},
        {"0x80 and 0xFD are consumed whole",
         kIdentify30 + bytes({0x80, 0x25, 0x25, 0xFF, 0xFD, 0xF5, 0x01, 0x01, 0xFF}) + poll,
         true,
         bytes({0xF4}),
         {},
         true,
         30},
        {"a data request while the link is down",
         kIdentify30 + PanelCodec::dataRequest(0x47),
         false,
         {},
         {},
         true,
         30},
        {"a known kind of 200", bytes({0x81, 0xC8, 0x48, 0xFF}) + poll, true, bytes({0xF4}), {}, true, 200},
    };

    PanelHarness h;
    ASSERT_TRUE(h.listen());
    // No switcher answers here: a take is given up on at once, so the same
    // take in the next case goes out again.
    h.sys.m.TakeConfirmTimeout = 1;
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the panel connects, so every message of the case meets the same link state.
        h.sys.m.LinkState[0] = c.linkUp ? 1 : 0;
        TestPanel panel(h.tcpPort());
        ASSERT_TRUE(panel.waitGreeted());
        ASSERT_EQ(h.sys.m.SocketCount, 1);  // every case gets slot 1 again
        panel.send(c.sent);
        ASSERT_TRUE(spinUntil([&] { return !h.session(1).RxBuffer.isEmpty() || settled(h, 1); }));
        ASSERT_TRUE(spinUntil([&] { return settled(h, 1); }));
        // The result is not checked because the comparison below shows what really came. With no
        // replies expected this returns at once, and the short spin that follows does the waiting.
        panel.waitForBytes(c.replies.size(), 1000);
        spinFor(20);  // room for anything that should not come
        EXPECT_EQ(panel.received, c.replies);
        // Compared with this case's frame alone, so takeWritten has to empty the port's record for
        // the next case.
        EXPECT_EQ(h.port.takeWritten(), c.serial);
        EXPECT_EQ(h.session(1).Identified, c.identified);
        EXPECT_EQ(h.session(1).PanelKind, c.kind);
        panel.socket.disconnectFromHost();
        // The slot must be free before the next case connects, or that panel would not get slot 1.
        ASSERT_TRUE(spinUntil([&] { return h.sys.m.PanelCount == 0; }));
    }
    EXPECT_TRUE(h.ui.messages.empty());
}

TEST(PanelDecode, SplitTakeWaitsForItsTerminator)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));

    // The first part is FE 25 00 and holds no 0xFF. It has to stay in the buffer unchanged,
    // neither dropped as stray bytes nor acted on, until the other six bytes complete the take.
    panel.send(kTake.left(3));
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.size() == 3; }));
    spinFor(50);  // ten decode ticks
    EXPECT_EQ(h.session(1).RxBuffer, kTake.left(3));
    EXPECT_TRUE(h.port.written.isEmpty());

    panel.send(kTake.mid(3));
    ASSERT_TRUE(spinUntil([&] { return h.port.written.size() == kTakeFrame.size(); }));
    EXPECT_EQ(h.port.takeWritten(), kTakeFrame);
    EXPECT_TRUE(h.session(1).RxBuffer.isEmpty());
}

TEST(PanelDecode, FlagsSevenAreAnsweredByMapInputAndOutputLabelsInOrder)
{
    PanelHarness h;
    SystemModel& m = h.sys.m;
    // Matrix and modes are indexed by output number from 1, so output 3 appears below as
    // outputs[2], with input 9 and mode 2.
    m.XpointMap.at(3, 9) = 1;
    m.XpointModes[3] = 0x02;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    panel.send(PanelCodec::dataRequest(0x07));

    // What the builders make of the same model and database.
    PanelMessages::BuildError e;
    // The labels vector is filled twice, so the input message is built from it before the output
    // labels are read.
    QByteArray map, inputs, outputs;
    std::vector<PanelMessages::LabelEntry> labels;
    ASSERT_TRUE(PanelMessages::xpointMap(m.XpointMap, m.XpointModes, 64, 1, 64, map, e));
    ASSERT_TRUE(StationTables::readLabels(*m.StationsRs, LabelTable::Inputs, 64, labels, e));
    ASSERT_TRUE(PanelMessages::alphaTable(LabelTable::Inputs, labels, inputs, e));
    ASSERT_TRUE(StationTables::readLabels(*m.StationsRs, LabelTable::Outputs, 64, labels, e));
    ASSERT_TRUE(PanelMessages::alphaTable(LabelTable::Outputs, labels, outputs, e));

    using Kind = PanelReplyReader::Reply::Kind;
    PanelReplyReader::Reply r;
    ASSERT_TRUE(panel.nextReply(r));
    EXPECT_EQ(r.kind, Kind::XpointMap);
    EXPECT_EQ(r.bytes, map);
    ASSERT_EQ(r.outputs.size(), 64u);
    EXPECT_EQ(r.outputs[2].inputs, std::vector<int>{9});
    EXPECT_EQ(r.outputs[2].mode, 0x02);
    ASSERT_TRUE(panel.nextReply(r));
    EXPECT_EQ(r.kind, Kind::AlphaTable);
    EXPECT_EQ(r.labelKind, 10);
    EXPECT_EQ(r.bytes, inputs);
    ASSERT_TRUE(panel.nextReply(r));
    EXPECT_EQ(r.kind, Kind::AlphaTable);
    EXPECT_EQ(r.labelKind, 20);
    EXPECT_EQ(r.bytes, outputs);
    // Longer than the 75 ms pause between pieces, so a fourth message held back in the queue would
    // show up here.
    spinFor(100);
    EXPECT_TRUE(panel.received.isEmpty());
    // The label reply went to this slot alone: its mark is cleared again.
    EXPECT_FALSE(h.session(1).LabelsRequested);
}

// Label and button tables are kept once built; a table asked for after the
// database has been written (here through the labels grid's connection) is
// built again.
TEST(PanelDecode, ATableAskedForAgainShowsWhatWasStoredMeanwhile)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    DbError err;
    auto grid = h.db.openSecondConnection(&err);
    ASSERT_NE(grid, nullptr);

    using Kind = PanelReplyReader::Reply::Kind;
    // Flag 0x40 brings two replies, the station list and then the button table, and the last one
    // is returned. EXPECT is used because a gtest ASSERT cannot stand in a function that returns a
    // value.
    const auto ask = [&](int flags) {
        panel.send(PanelCodec::dataRequest(static_cast<uint8_t>(flags)));
        std::vector<PanelReplyReader::Reply> replies(flags == 0x40 ? 2 : 1);
        for (auto& r : replies) EXPECT_TRUE(panel.nextReply(r));
        return replies.back();
    };
    const auto secondLabel = [&] {
        const PanelReplyReader::Reply r = ask(0x04);
        EXPECT_EQ(r.kind, Kind::AlphaTable);
        // Labels arrive padded to eight bytes, hence the trim. A table with fewer than two labels
        // gives an empty array, which fails the caller's comparison instead of reading past the
        // end.
        return r.labels.size() >= 2 ? r.labels[1].text.trimmed() : QByteArray();
    };
    // This first request gets the table built, so the updates that follow meet one that has been
    // kept.
    EXPECT_EQ(secondLabel(), QByteArray("Sta. 002"));
    // Two rounds, because the table rebuilt after the first update is kept in its turn and must
    // give way to the second.
    for (const char* label : {"PGM 2", "DIR 2"}) {
        QSqlQuery q(grid->database());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = '%1' WHERE StationNum = 2")
                               .arg(QLatin1String(label))));
        EXPECT_EQ(secondLabel(), QByteArray(label));
    }
    PanelReplyReader::Reply before = ask(0x40);
    ASSERT_EQ(before.kind, Kind::ButtonTable);
    QSqlQuery q(h.db.connection());  // the cursor's own connection this time
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET \"B1 Type\" = 2 WHERE StationNum = 1")));
    PanelReplyReader::Reply after = ask(0x40);
    ASSERT_EQ(after.kind, Kind::ButtonTable);
    ASSERT_FALSE(after.buttons.empty());
    EXPECT_NE(after.buttons[0].panelType, before.buttons[0].panelType);
    EXPECT_EQ(after.buttons[0].panelType, 1);  // P-Listen
}

TEST(PanelDecode, RequestMarks)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    panel.send(PanelCodec::dataRequest(0x20));
    // Once this mark is seen the request has been decoded, so the two checks after it are not made
    // too early.
    ASSERT_TRUE(spinUntil([&] { return h.session(1).Request20Seen; }));
    EXPECT_FALSE(h.session(1).LabelsRequested);
    EXPECT_FALSE(h.session(1).ButtonsRequested);

    // Without a database the label sender fails after setting the mark, and
    // reports it; the mark stays.
    h.sys.m.StationsRs = nullptr;
    panel.send(PanelCodec::dataRequest(0x04));
    ASSERT_TRUE(spinUntil([&] { return !h.ui.messages.empty(); }));
    EXPECT_TRUE(h.session(1).LabelsRequested);
    EXPECT_EQ(h.ui.messages[0].title, QStringLiteral("Error Processing"));
    EXPECT_EQ(h.ui.messages[0].text,
              QStringLiteral("Error in Error Sending Alpha Table") + ErrorText::CR +
                  QStringLiteral("Error #  91 - Object variable or With block variable not set"));
}

// The service decodes on its own timer, which runs while a slot holds bytes:
// a partial message is kept until the slots have been quiet for 200 ticks,
// then thrown away, and the timer stops.
TEST(PanelDecode, TheDecodeTimerRunsWhileBytesWaitAndAgesAPartialMessage)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    ASSERT_TRUE(spinUntil([&] { return !h.service->decodeTimerActive(); }));

    panel.send(kTake.left(3));
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.size() == 3; }));
    EXPECT_TRUE(h.service->decodeTimerActive());
    // Ticks driven by hand count towards the age as the timer's do.
    for (int tick = 0; tick < 150; ++tick) ASSERT_TRUE(h.service->decodeTick());
    EXPECT_EQ(h.session(1).RxBuffer, kTake.left(3));
    ASSERT_TRUE(spinUntil([&] { return h.session(1).RxBuffer.isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return !h.service->decodeTimerActive(); }));
    EXPECT_TRUE(h.port.written.isEmpty());
}
