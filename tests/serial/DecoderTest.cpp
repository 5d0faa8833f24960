// Cutting frames out of the receive buffer: resynchronisation, frames split
// over receive events, several frames in one chunk, unknown types, frames of
// the wrong length, bad pairs and the cap on the buffer.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Decoder.h"
#include "serial/Frames.h"
#include "serial/InboundHandlers.h"
#include "serial/SwitcherLink.h"

namespace {

using Decoder = SerialTest;

// A run of stray bytes goes in one step, however long: noise on the line
// must not hold back the frames behind it one tick a byte.
TEST_F(Decoder, StrayBytesBeforeAFrameAreDroppedInOneStep)
{
    sys.m.SerialRxBuffer = QByteArray(3000, 0x41) + mapFrame(7, Schema::flagString(64, 3));
    EXPECT_FALSE(DecodeSerialFrame(sys));
    EXPECT_EQ(sys.m.XpointMap.at(7, 3), 0);
    EXPECT_TRUE(DecodeSerialFrame(sys));
    EXPECT_EQ(sys.m.XpointMap.at(7, 3), 1);
    EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());
}

TEST_F(Decoder, SplitFrameWaitsForItsEndByteAndTwoFramesTakeTwoSteps)
{
    SwitcherLink link(sys);
    const QByteArray first = mapFrame(1, Schema::flagString(64, 10));
    const QByteArray second = mapFrame(2, Schema::flagString(64, 20));

    port.receive(first.left(9));
    EXPECT_EQ(sys.m.SerialRxBuffer, first.left(9));
    port.receive(first.mid(9) + second);  // rest of the first, all of the second
    EXPECT_EQ(sys.m.XpointMap.at(1, 10), 1);
    EXPECT_EQ(sys.m.SerialRxBuffer, second);  // the receive event decodes one frame
    link.decodeTick();
    EXPECT_EQ(sys.m.XpointMap.at(2, 20), 1);
    EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());
}

TEST_F(Decoder, UnknownTypesAreDroppedUpToTheirEndByte)
{
    const QByteArray good = mapFrame(4, Schema::flagString(64, 1));
    sys.m.SerialRxBuffer = bytes({0xC0, 0x01, 0x02, 0xFF, 0xFF}) + good;
    EXPECT_FALSE(DecodeSerialFrame(sys));
    EXPECT_EQ(sys.m.SerialRxBuffer, bytes({0xFF}) + good);
    EXPECT_FALSE(DecodeSerialFrame(sys));  // a lone end byte is a frame of no type
    EXPECT_TRUE(DecodeSerialFrame(sys));
    EXPECT_EQ(sys.m.XpointMap.at(4, 1), 1);
}

TEST_F(Decoder, WrongLengthDuringARetrieveIsListedAsSizeError)
{
    sys.m.RetrieveActive = true;
    const QByteArray frame = mapFrame(5, Schema::flagString(64, 1));
    sys.m.SerialRxBuffer = frame.left(10) + frame.right(2) + frame;  // a short one, then a good one
    EXPECT_FALSE(DecodeSerialFrame(sys));
    EXPECT_TRUE(DecodeSerialFrame(sys));
    ASSERT_EQ(ui.retrieveRows.size(), 2u);
    EXPECT_EQ(ui.retrieveRows[0].message, QStringLiteral("Output 0 Crosspoint Map"));
    EXPECT_EQ(ui.retrieveRows[0].bytes, 12);
    EXPECT_EQ(ui.retrieveRows[0].status, StatusSizeError);
    EXPECT_EQ(ui.retrieveRows[1].message, QStringLiteral("Output 5 Crosspoint Map"));
    EXPECT_EQ(ui.retrieveRows[1].status, StatusOk);
}

TEST_F(Decoder, APairWhoseHighByteIsNotZeroOrOneRejectsTheWholeFrame)
{
    sys.m.RetrieveActive = true;
    // Group 0 of the inhibit set has the high byte 2: the checksum, which
    // ignores high bytes, still matches.
    QByteArray frame = BuildInhibitFrame({1, Schema::flagString(64, 2)}, FrameCounts{});
    frame[4] = 0x02;
    EXPECT_FALSE(ReceiveInhibitMap(sys, frame));
    EXPECT_EQ(field(1, QStringLiteral("Inhibits")), Schema::flagString(64, 1));  // unchanged
    ASSERT_EQ(ui.retrieveRows.size(), 1u);
    EXPECT_EQ(ui.retrieveRows[0].status, StatusFailedCsum);
    EXPECT_EQ(ui.retrieveRows[0].message, QStringLiteral("Output 1 Inhibit Map"));

    QByteArray map = mapFrame(64, Schema::flagString(64, 3));
    map[2] = 0x05;  // the mode's high byte
    sys.m.MapComplete = true;
    EXPECT_FALSE(ReceiveXpointMap(sys, map));
    EXPECT_FALSE(sys.m.MapComplete);
    EXPECT_EQ(sys.m.XpointMap.at(64, 3), 0);
}

TEST_F(Decoder, TheBufferIsCappedAndCutWhereAFrameCanBegin)
{
    // A line streaming bytes without an end byte.
    AppendSerialBytes(sys.m, bytes({0xC0}) + QByteArray(kSerialRxCap + 5000, 'A'));
    EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());  // no place for a frame to begin in it

    const QByteArray good = mapFrame(6, Schema::flagString(64, 6));
    AppendSerialBytes(sys.m, QByteArray(kSerialRxCap - 10, 'A') + bytes({0xFF}) + good);
    EXPECT_LE(sys.m.SerialRxBuffer.size(), kSerialRxCap);
    EXPECT_EQ(sys.m.SerialRxBuffer, good);  // cut just after the end byte
    EXPECT_TRUE(DecodeSerialFrame(sys));

    // A type byte that has filled the buffer without an end byte is dropped.
    sys.m.SerialRxBuffer = bytes({0xF3}) + QByteArray(kSerialRxCap - 1, '\0');
    DecodeSerialFrame(sys);
    EXPECT_EQ(sys.m.SerialRxBuffer.size(), kSerialRxCap - 1);
}

// The panel service decodes on a timer of its own (PanelDecodeTest).
TEST_F(Decoder, TheDecodeTimerRunsWhileSerialBytesWait)
{
    SwitcherLink link(sys);
    link.decodeTick();  // nothing waits: it stops itself
    EXPECT_FALSE(link.decodeTimerActive());

    port.receive(mapFrame(1, QString()) + mapFrame(2, QString()) + mapFrame(3, QString()));
    EXPECT_TRUE(link.decodeTimerActive());
    link.decodeTick();  // decodes the second frame
    EXPECT_TRUE(link.decodeTimerActive());
    link.decodeTick();  // and the third
    EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());
    EXPECT_TRUE(link.decodeTimerActive());
    link.decodeTick();
    EXPECT_FALSE(link.decodeTimerActive());
}

}  // namespace
