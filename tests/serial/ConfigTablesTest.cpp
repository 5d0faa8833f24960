// The configuration frames: checks, what is stored where, the cursor put
// back, the partial save of labels and the forwarding to panels.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/InboundHandlers.h"

#include <QSqlQuery>

namespace {

using ConfigTables = SerialTest;

// Frames are built from plain structs and handed straight to the receive handlers, without the
// port or the decoder. Each test then reads the outcome from the places a handler can touch: the
// station rows through field(), the shared cursor through rs(), the retrieve list and messages of
// the fake UI, and the label tables announced for forwarding. RetrieveActive is set before the
// frames whose listed name and status are checked. The cursor is first put on a row the handler
// has no reason to end on, so a handler that fails to restore it is noticed.
LabelTableFrame labels(int kind, int count, const QByteArray& each)
{
    LabelTableFrame f;
    f.kind = kind;
    for (int i = 0; i < count; ++i) f.labels.push_back(each);
    return f;
}

ButtonFrame buttons(int station)
{
    ButtonFrame f;
    f.station = station;
    // The values run against the button number, so data stored under the wrong button shows:
    // button 1 gets 64 and button 32 gets 33. Only button 1 has type 254.
    for (int b = 1; b <= 32; ++b)
        f.buttons.push_back({b == 1 ? 254 : 255, 65 - b, Schema::flagString(64, 65 - b)});
    return f;
}

TEST_F(ConfigTables, LabelsKeepTheirEightBytesAndAKindOutOfRangeIsAChannelError)
{
    sys.m.RetrieveActive = true;
    ASSERT_TRUE(rs().seek(17));
    EXPECT_TRUE(ReceiveAlphaLabels(sys, BuildLabelTableFrame(labels(0, 128, "Cam 1   "), FrameCounts{})));
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 17);  // the cursor is back
    EXPECT_EQ(field(128, QStringLiteral("InLabel")), QStringLiteral("Cam 1   "));
    EXPECT_EQ(field(1, QStringLiteral("Label")), QStringLiteral("Sta. 001"));  // the other kind untouched
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Input Alpha Labels"));
    EXPECT_EQ(labelTables, std::vector<LabelTable>{LabelTable::Inputs});

    QByteArray kindTwo = BuildLabelTableFrame(labels(0, 128, "x       "), FrameCounts{});
    kindTwo[1] = 2;
    // The checksum, the last byte but one, is raised by the same 2 as the kind and kept to seven
    // bits (0x7F becomes 0x01). Without this the frame would fail on its checksum and the kind
    // would not be tested.
    kindTwo[kindTwo.size() - 2] = static_cast<char>((kindTwo.at(kindTwo.size() - 2) + 2) & 0x7F);
    EXPECT_FALSE(ReceiveAlphaLabels(sys, kindTwo));
    // A kind of 2 is refused but still listed under the output name.
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Output Alpha Labels"));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusChannelError);
    EXPECT_FALSE(ReceiveAlphaLabels(sys, kindTwo.left(100) + bytes({0xFF})));
    // Byte 1 is still 2 here, yet the name is the input one: the kind of a frame with the wrong
    // length is not used.
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Input Alpha Labels"));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusSizeError);

    EXPECT_EQ(labelTables.size(), 1u);  // refused frames stored nothing

    EXPECT_TRUE(ReceiveAlphaLabels(sys, BuildLabelTableFrame(labels(1, 128, "Mon     "), FrameCounts{})));
    EXPECT_EQ(field(64, QStringLiteral("Label")), QStringLiteral("Mon     "));
    EXPECT_EQ(labelTables, (std::vector<LabelTable>{LabelTable::Inputs, LabelTable::Outputs}));
}

TEST_F(ConfigTables, ALabelTableLongerThanTheRowsIsSavedPartlyAndSaysSo)
{
    sys.m.LabelCount = 130;
    sys.m.RetrieveActive = true;
    // Taken after LabelCount is set, so that the frame is built for 130 labels and passes the size
    // check; the failure then comes from the rows running out.
    FrameCounts c = FrameCounts::of(sys.m);
    EXPECT_FALSE(ReceiveAlphaLabels(sys, BuildLabelTableFrame(labels(1, 130, "Partial "), c)));
    EXPECT_EQ(field(128, QStringLiteral("Label")), QStringLiteral("Partial "));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              QStringLiteral("Error in format of received Alpha Label message (Channel Not "
                             "Found).\nThis message only partially saved."));
    // The frame itself was good, so the retrieve list shows it as received although the handler
    // returned false.
    EXPECT_EQ(ui.retrieveRows.back().status, StatusOk);
    // Not the whole table: the panels are not sent it.
    EXPECT_TRUE(labelTables.empty());
}

// What the panels are sent of the last station's: PanelForwardingTest.
TEST_F(ConfigTables, ButtonDataIsStoredInItsStationsRow)
{
    ASSERT_TRUE(rs().seek(2));
    EXPECT_TRUE(ReceiveButtonData(sys, BuildButtonFrame(buttons(63), FrameCounts{})));
    EXPECT_TRUE(ReceiveButtonData(sys, BuildButtonFrame(buttons(64), FrameCounts{})));
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 2);
    EXPECT_EQ(field(64, Schema::buttonType(1)), QStringLiteral("254"));
    EXPECT_EQ(field(64, Schema::buttonType(2)), QStringLiteral("255"));
    // Button 32 holds 65 - 32 = 33, and button 1 below holds 65 - 1 = 64.
    EXPECT_EQ(field(64, Schema::buttonFirst(32)), QStringLiteral("33"));
    EXPECT_EQ(field(64, Schema::buttonProg(1)), Schema::flagString(64, 64));

    sys.m.RetrieveActive = true;
    // Station 65 is one past the last, in a frame that is otherwise well formed, so only the range
    // check can refuse it.
    EXPECT_FALSE(ReceiveButtonData(sys, BuildButtonFrame(buttons(65), FrameCounts{})));
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Station 65 Button Data"));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusChannelError);
}

TEST_F(ConfigTables, AFrameForAMissingRowIsAChannelErrorAndTheCursorStays)
{
    QSqlQuery q(db.connection());
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum = 5")));
    // The row was deleted by a separate query, so the record set is opened again to take in the
    // change.
    ASSERT_TRUE(rs().open());
    ASSERT_TRUE(rs().seek(9));
    sys.m.RetrieveActive = true;
    // Output 5 is within range; it is the search for its row that fails, with the same status as a
    // number out of range.
    EXPECT_FALSE(
        ReceiveInhibitMap(sys, BuildInhibitFrame({5, QString(64, QLatin1Char('1'))}, FrameCounts{})));
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Output 5 Inhibit Map"));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusChannelError);
    EXPECT_FALSE(ReceiveRelayAssignments(sys, BuildRelayFrame({5, QString()}, FrameCounts{})));
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Output 5 Relay Assignments"));
    EXPECT_FALSE(ReceiveButtonData(sys, BuildButtonFrame(buttons(5), FrameCounts{})));
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 9);
    // A missing row is reported in the retrieve list alone, unlike the partly saved label table,
    // which also brings up a message.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ConfigTables, OptosGoToTheFirstRowsInCursorOrder)
{
    OptoFrame f;
    for (int i = 1; i <= 64; ++i) f.optos.push_back({i % 4, 65 - i, i, Schema::flagString(64, 65 - i)});
    // The optos must start at the first row and not at the cursor, so it is put far from there.
    ASSERT_TRUE(rs().seek(100));
    sys.m.RetrieveActive = true;
    EXPECT_TRUE(ReceiveOptoData(sys, BuildOptoFrame(f, FrameCounts{})));
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 100);
    EXPECT_EQ(field(1, QStringLiteral("OptoChannel")), QStringLiteral("64"));
    // Opto 64 carries 65 - 64 = 1, and opto 1 above carries channel 64.
    EXPECT_EQ(field(64, QStringLiteral("OptoStations")), Schema::flagString(64, 1));
    EXPECT_EQ(field(65, QStringLiteral("OptoType")), QStringLiteral("254"));  // beyond the optos
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("Opto Programming Data"));

    QByteArray bad = BuildOptoFrame(f, FrameCounts{});
    // One byte changes while the length and the checksum byte stay as built, so the frame gets
    // past the size check and fails on its sum.
    bad[10] = 0x7F;
    EXPECT_FALSE(ReceiveOptoData(sys, bad));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusFailedCsum);
}

}  // namespace
