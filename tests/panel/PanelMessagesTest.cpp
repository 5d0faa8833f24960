// The messages sent to panels, byte for byte, built from the model and from a
// real configuration database.
#include "panel/PanelMessages.h"
#include "panel/StationTables.h"

#include "PanelHarness.h"

#include <gtest/gtest.h>

using PanelMessages::BuildError;

// Compares the builders' output with bytes written out by hand or summed in the test. The first
// tests pass matrices and counts straight to the builders. The fixture tests take the longer path:
// store changes rows through the shared Stations cursor, StationTables reads them into entries,
// and PanelMessages turns the entries into a message. Since reading must leave the cursor where it
// was, several tests seek a row first and check it afterwards.
TEST(PanelMessages, EmptyMapOfSixtyFourOutputsIs200Bytes)
{
    XpointMatrix map;
    map.resize(64);
    // One more than the outputs, because modes are indexed by output number and entry 0 is not
    // used.
    std::vector<uint8_t> modes(65, 0);
    modes[64] = 0x03;
    QByteArray m;
    BuildError e;
    ASSERT_TRUE(PanelMessages::xpointMap(map, modes, 64, 1, 64, m, e));
    QByteArray expected = bytes({0xF6, 0x00, 0x40, 0x00, 0x00, 0x00});
    // Three bytes for each output, a two-byte input count and the mode: 6 + 64 * 3 + 2 = 200.
    for (int o = 1; o <= 64; ++o) expected += bytes({0x00, 0x00, o == 64 ? 0x03 : 0x00});
    expected += bytes({0x43, 0xFF});  // checksum: 64 (count) + 3 (last mode)
    EXPECT_EQ(m.size(), 200);
    EXPECT_EQ(m, expected);
}

TEST(PanelMessages, MapOfOutputFiveWithInputsTwoAndSixty)
{
    XpointMatrix map;
    map.resize(64);
    map.at(5, 2) = 1;
    map.at(5, 60) = 1;
    map.at(5, 61) = 2;  // only entries equal to 1 count as connected
    map.at(6, 1) = 1;   // outside the range sent
    std::vector<uint8_t> modes(65, 0);
    QByteArray m;
    BuildError e;
    // Starts at output 5 and covers one output. The header therefore holds count 1 and first
    // output 4, then come two inputs, mode 0 and the inputs as 1 and 59. The checksum is 1 + 4 + 2
    // + 1 + 59 = 67, or 0x43.
    ASSERT_TRUE(PanelMessages::xpointMap(map, modes, 64, 5, 1, m, e));
    EXPECT_EQ(
        m, bytes({0xF6, 0x00, 0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x3B, 0x00, 0x43, 0xFF}));
    // A range beyond the matrix builds nothing.
    EXPECT_FALSE(PanelMessages::xpointMap(map, modes, 64, 64, 2, m, e));
    // Outputs 64 and 65 were asked for and the matrix ends at 64; 9 is the number reported for an
    // index out of range.
    EXPECT_EQ(e.number, 9);
}

TEST(PanelMessages, NumbersOf128AndMoreCarryAHighByte)
{
    QByteArray m;
    BuildError e;
    // Numbers are split into their low seven bits and the rest: 130 = 1 * 128 + 2 becomes 02 01.
    // This list carries station numbers as they are, not reduced by one as the map does.
    ASSERT_TRUE(PanelMessages::stationList(130, m, e));
    EXPECT_EQ(m.mid(0, 6), bytes({0xFB, 0x00, 0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(m.mid(6 + 2 * 129, 2), bytes({0x02, 0x01}));  // station 130
    EXPECT_EQ(m.size(), 6 + 2 * 130 + 2);
    // The identify request and the poll answers.
    EXPECT_EQ(PanelMessages::identifyRequest(), bytes({0x81, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(PanelMessages::linkPollAnswer(true), bytes({0xF4}));
    EXPECT_EQ(PanelMessages::linkPollAnswer(false), bytes({0xF1}));
}

TEST(PanelMessages, StationListOfSixtyFour)
{
    QByteArray m;
    BuildError e;
    ASSERT_TRUE(PanelMessages::stationList(64, m, e));
    QByteArray expected = bytes({0xFB, 0x00, 0x40, 0x00, 0x00, 0x00});
    int sum = 64;
    for (int s = 1; s <= 64; ++s) {
        expected += bytes({s, 0x00});
        // Masking at each step gives the same result as masking once at the end: 64 + 2080 = 2144,
        // which leaves 96.
        sum = (sum + s) & 0x7F;
    }
    expected += bytes({sum, 0xFF});
    EXPECT_EQ(m, expected);
}

// The Stations table of a new database, with a few rows changed.
class StationTablesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, which dereferences the cursor.
    void SetUp() override { ASSERT_NE(h.sys.m.StationsRs, nullptr); }

    // Leaves the shared cursor on the stored station, so a test that checks the cursor's row has
    // to seek after its last store.
    void store(int station, const QString& field, const QVariant& value)
    {
        TableCursor& rs = *h.sys.m.StationsRs;
        ASSERT_TRUE(rs.seek(station));
        ASSERT_TRUE(rs.edit());
        rs.setValue(field, value);
        ASSERT_TRUE(rs.update());
    }

    // gtest makes a new fixture for each test, so stored changes do not reach the next one.
    PanelHarness h;
};

TEST_F(StationTablesTest, LabelsArePaddedToEightBytesAndTheCursorKeepsItsRow)
{
    store(1, QStringLiteral("Label"), QStringLiteral("Lobby1"));
    store(2, QStringLiteral("Label"), QString());
    store(3, QStringLiteral("Label"), QStringLiteral("Caf\u00e9 8"));
    TableCursor& rs = *h.sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(40));

    std::vector<PanelMessages::LabelEntry> labels;
    BuildError e;
    ASSERT_TRUE(StationTables::readLabels(rs, LabelTable::Outputs, 64, labels, e));
    EXPECT_EQ(rs.intValue(QStringLiteral("StationNum")), 40);
    QByteArray m;
    ASSERT_TRUE(PanelMessages::alphaTable(LabelTable::Outputs, labels, m, e));

    // Each label takes ten bytes, eight of text and the station number less one in two, so station
    // n starts at 7 + 10 * (n - 1).
    ASSERT_EQ(m.size(), 7 + 64 * 10 + 2);
    EXPECT_EQ(m.left(7), bytes({0xFC, 20, 8, 0x40, 0x00, 0x00, 0x00}));
    EXPECT_EQ(m.mid(7, 10), QByteArray("Lobby1  ") + bytes({0x00, 0x00}));
    EXPECT_EQ(m.mid(17, 10), QByteArray("        ") + bytes({0x01, 0x00}));
    // The accented letter goes out as the single Latin-1 byte 0xE9, so six characters and two
    // spaces fill the eight bytes.
    EXPECT_EQ(m.mid(27, 10), QByteArray("Caf\xe9 8  ") + bytes({0x02, 0x00}));
    EXPECT_EQ(m.mid(7 + 63 * 10, 10), QByteArray("Sta. 064") + bytes({0x3F, 0x00}));
    EXPECT_EQ(static_cast<uint8_t>(m.at(m.size() - 2)), PanelCodec::Checksum7(m.left(m.size() - 2)));
    EXPECT_EQ(m.back(), '\xFF');

    // Input labels come from InLabel.
    ASSERT_TRUE(StationTables::readLabels(rs, LabelTable::Inputs, 64, labels, e));
    ASSERT_TRUE(PanelMessages::alphaTable(LabelTable::Inputs, labels, m, e));
    EXPECT_EQ(m.mid(1, 1), bytes({10}));
    EXPECT_EQ(m.mid(7, 8), QByteArray("Inpt 001"));
}

TEST_F(StationTablesTest, ButtonTableOfANewDatabaseIs16394Bytes)
{
    std::vector<PanelMessages::ButtonEntry> buttons;
    BuildError e;
    QByteArray m;
    ASSERT_TRUE(StationTables::readButtons(*h.sys.m.StationsRs, 64, buttons, e));
    ASSERT_TRUE(PanelMessages::buttonTable(64, buttons, m, e));
    // Every button of a new database addresses one station: 8 bytes each.
    EXPECT_EQ(m.size(), 8 + 64 * 32 * 8 + 2);
}

TEST_F(StationTablesTest, ButtonTableBytes)
{
    store(1, QStringLiteral("B1 Type"), 254);
    // Character n of the 64 stands for station n, so "0101" selects stations 2 and 4.
    store(1, QStringLiteral("B1 Prog"), QStringLiteral("0101") + QString(60, QLatin1Char('0')));
    store(1, QStringLiteral("B2 Type"), 255);
    store(1, QStringLiteral("B2 First"), 130);
    TableCursor& rs = *h.sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(7));

    std::vector<PanelMessages::ButtonEntry> buttons;
    BuildError e;
    ASSERT_TRUE(StationTables::readButtons(rs, 64, buttons, e));
    EXPECT_EQ(rs.intValue(QStringLiteral("StationNum")), 7);
    QByteArray m;
    ASSERT_TRUE(PanelMessages::buttonTable(64, buttons, m, e));

    EXPECT_EQ(m.size(), 16394 + 2);  // button 1 of station 1 addresses two stations
    // The header gives 64 stations and 32 buttons for each. A button follows as type, first
    // station, station count and the stations, two bytes apiece: 6 bytes plus 2 per station.
    // Button 1 takes 10 bytes with its two stations, so button 2 starts at 8 + 10 = 18. Its first
    // station 130 is sent as 129, or 01 01.
    EXPECT_EQ(m.left(8), bytes({0xFD, 0x00, 0x40, 0x00, 0x00, 0x00, 0x20, 0x00}));
    // Station 1 button 1: Inactive, first 1, stations 2 and 4.
    EXPECT_EQ(m.mid(8, 10), bytes({0x7F, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00}));
    // Button 2: Group, first 130, station 2 (the default).
    EXPECT_EQ(m.mid(18, 8), bytes({0x03, 0x00, 0x01, 0x01, 0x01, 0x00, 0x01, 0x00}));
    // Station 64 button 32: Talk, first 32, station 32.
    EXPECT_EQ(m.mid(m.size() - 10, 8), bytes({0x02, 0x00, 0x1F, 0x00, 0x01, 0x00, 0x1F, 0x00}));
    EXPECT_EQ(static_cast<uint8_t>(m.at(m.size() - 2)), PanelCodec::Checksum7(m.left(m.size() - 2)));
}

TEST_F(StationTablesTest, CursorIsPutBackWhenTheTableRunsOut)
{
    TableCursor& rs = *h.sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(12));
    std::vector<PanelMessages::LabelEntry> labels;
    BuildError e;
    // 129 labels are more than the table has rows. The read fails with 3021, and the cursor must
    // still return to station 12, as after a successful read.
    EXPECT_FALSE(StationTables::readLabels(rs, LabelTable::Outputs, 129, labels, e));
    EXPECT_EQ(e.number, 3021);
    EXPECT_EQ(rs.intValue(QStringLiteral("StationNum")), 12);
}
