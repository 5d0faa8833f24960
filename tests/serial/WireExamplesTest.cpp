// The byte examples of the protocol description, as fixtures: what the
// senders put on the line and what the handlers make of known frames.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/InboundHandlers.h"
#include "serial/Senders.h"

namespace {

using WireExamples = SerialTest;

TEST_F(WireExamples, TakeAndGainCommands)
{
    SendTakeCommand(sys, 1, 1, 132);
    EXPECT_EQ(port.takeWritten(), bytes({0xFD, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0xFF}));
    SendGainCommand(sys, 0, 100);
    EXPECT_EQ(port.takeWritten(), bytes({0xE3, 0x00, 0x64, 0x64, 0xFF}));
    // Only the low six bits of the channel travel.
    SendGainCommand(sys, 65, 100);
    EXPECT_EQ(port.takeWritten(), bytes({0xE3, 0x01, 0x64, 0x65, 0xFF}));
    // Input 40, output 200: numbers above 127 travel with their high bit in
    // the second byte of the pair and count with their whole value.
    SendTakeCommand(sys, 40, 200, 3);
    EXPECT_EQ(port.takeWritten(),
              bytes({0xFD, 0x03, 0x00, 0x47, 0x01, 0x27, 0x00, (3 + 199 + 39) & 0x7F, 0xFF}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WireExamples, InhibitFrameStoresItsSetInRowOne)
{
    const QByteArray frame = bytes({0xF5, 0x00, 0x00, 0x02, 0x00}) + zeros(14) + bytes({0x02, 0xFF});
    ASSERT_EQ(frame.size(), 21);
    EXPECT_TRUE(ReceiveInhibitMap(sys, frame));
    EXPECT_EQ(field(1, QStringLiteral("Inhibits")), Schema::flagString(64, 2));
}

TEST_F(WireExamples, MapFrameConnectsInputsFiveAndNineToOutputThree)
{
    sys.m.XpointMap.at(3, 1) = 1;  // connected before: the frame disconnects it
    const QByteArray frame =
        bytes({0xF3, 0x04, 0x01, 0x02, 0x00, 0x10, 0x00, 0x01, 0x00}) + zeros(12) + bytes({0x17, 0xFF});
    ASSERT_EQ(frame.size(), 23);
    EXPECT_TRUE(ReceiveXpointMap(sys, frame));
    EXPECT_EQ(sys.m.XpointModes[3], 132);
    for (int i = 1; i <= 64; ++i) EXPECT_EQ(sys.m.XpointMap.at(3, i), (i == 5 || i == 9) ? 1 : 0) << i;
    EXPECT_FALSE(sys.m.MapComplete);  // output 3 is not the last one
}

// Downloads the output labels and returns the label table frame (the second
// of the two frames).
QByteArray outputLabelTable(FakeSerialPort& port, System& sys)
{
    DownloadAlphaTable(sys, LabelTable::Outputs);
    const QByteArray all = port.takeWritten();
    const int sortLength = 2 * 128 + 5;
    EXPECT_EQ(all.size(), sortLength + 8 * 128 + 4);
    return all.mid(sortLength);
}

TEST_F(WireExamples, HiddenLabelsGoOutWithABraceInPlaceOfTheirFirstCharacter)
{
    setField(1, QStringLiteral("Label"), QStringLiteral("Lobby"));
    setField(1, QStringLiteral("Hidden"), 1);
    setField(2, QStringLiteral("Label"), QString());
    setField(2, QStringLiteral("Hidden"), 1);
    // Sorted: the empty label of station 2 first, then "Ext. ..." rows, ...,
    // "Lobby" after them.
    const QByteArray table = outputLabelTable(port, sys);
    EXPECT_EQ(table.mid(2, 8), QByteArray("        "));
    EXPECT_NE(table.indexOf(QByteArray("{obby   ")), -1);
}

TEST_F(WireExamples, EqualLabelsAreSortedInStationOrder)
{
    setField(9, QStringLiteral("Label"), QStringLiteral("AAA"));
    setField(3, QStringLiteral("Label"), QStringLiteral("AAA"));
    setField(40, QStringLiteral("Label"), QStringLiteral("aaa"));
    DownloadAlphaTable(sys, LabelTable::Outputs);
    const QByteArray sort = port.takeWritten().left(2 * 128 + 5);
    // 0xF7, kind 1, then stations 3, 9 and 40 (0-based) in that order.
    EXPECT_EQ(sort.left(9), bytes({0xF7, 0x01, 0x00, 0x02, 0x00, 0x08, 0x00, 39, 0x00}));
}

TEST_F(WireExamples, TheSortTableListsAccentedAndMixedCaseLabelsInAlphabeticalOrder)
{
    const std::pair<int, const char*> labels[] = {{1, "Zulu"},  {2, "Ärger"}, {3, "Émile"}, {4, "alpha"},
                                                  {5, "Bravo"}, {6, "émile"}, {7, "zebra"}, {8, "Øst"}};
    for (const auto& [station, label] : labels)
        setField(station, QStringLiteral("Label"), QString::fromUtf8(label));
    setField(7, QStringLiteral("Hidden"), 1);  // a hidden label sorts by its own text
    DownloadAlphaTable(sys, LabelTable::Outputs);
    const QByteArray all = port.takeWritten();
    LabelSortFrame sort;
    ASSERT_EQ(ParseLabelSortFrame(all.left(2 * 128 + 5), FrameCounts::of(sys.m), &sort), 0);
    ASSERT_EQ(sort.stations.size(), 128u);
    // alpha, Ärger, Bravo, Émile and émile (equal: station order), the
    // "Ext. nnn" rows, Øst, the "Sta. nnn" rows, zebra and Zulu last.
    std::vector<int> expected = {4, 2, 5, 3, 6};
    for (int n = 65; n <= 128; ++n) expected.push_back(n);
    expected.push_back(8);
    for (int n = 9; n <= 64; ++n) expected.push_back(n);
    expected.push_back(7);
    expected.push_back(1);
    EXPECT_EQ(sort.stations, expected);
    // The label table follows in the same order, the hidden one with its brace.
    LabelTableFrame table;
    ASSERT_EQ(ParseLabelTableFrame(all.mid(2 * 128 + 5), FrameCounts::of(sys.m), &table), 0);
    EXPECT_EQ(table.labels[1], QByteArray("\xC4rger   "));
    EXPECT_EQ(table.labels[126], QByteArray("{ebra   "));
    EXPECT_EQ(table.labels[127], QByteArray("Zulu    "));
}

TEST_F(WireExamples, ShortInhibitTextSendsEightGroupsTheLastFromFourCharacters)
{
    setField(5, QStringLiteral("Inhibits"), QString(60, QLatin1Char('1')));
    DownloadInhibitTable(sys, 5);
    const QByteArray frame = port.takeWritten();
    ASSERT_EQ(frame.size(), 21);
    QByteArray groups;
    for (int g = 0; g < 7; ++g) groups += bytes({0x7F, 0x01});
    groups += bytes({0x0F, 0x00});
    EXPECT_EQ(frame.mid(3, 16), groups);
    EXPECT_EQ(frame.left(3), bytes({0xF5, 0x04, 0x00}));
    EXPECT_EQ(static_cast<uint8_t>(frame.at(19)), (4 + 7 * 0xFF + 0x0F) & 0x7F);
}

}  // namespace
