// The opto and relay pages of frmButtons.
#include "ButtonsTestHost.h"

namespace {

// Works the opto and relay pages through their own controls and reads the result back from the
// Stations row. The opto's operation, positions, first position and channel are separate fields: a
// new operation changes the captions but leaves the positions and channel alone. Where a test
// moves to the next station and back, it does so to have the page filled again from the row.
const QString kOptoType = QStringLiteral("OptoType");
const QString kOptoFirst = QStringLiteral("OptoFirst");

// Station 1's opto calls station 3 (Talk) on channel 1.
const QString kTalkOpto = QStringLiteral(
    "UPDATE Stations SET OptoType = 0, OptoFirst = 3, OptoStations = '%1' WHERE StationNum = 1");

TEST(OptoPage, ClearingTheLastBoxStoresInactiveButThePageWaits)
{
    ButtonsTestHost h({kTalkOpto.arg(flags({3}))});
    FrmButtons& v = h.open(1);
    v.tabs()->setCurrentIndex(6);
    ASSERT_TRUE(v.optoPage()->options()->option(0)->isChecked());

    // Box 3 is the only one set, so this click leaves none: the type becomes 254 and the first
    // position falls back to 1, although box 1 is not set.
    optoBox(v, 3)->click();

    EXPECT_EQ(fieldInt(h, kOptoType), 254);
    EXPECT_EQ(fieldInt(h, kOptoFirst), 1);
    EXPECT_EQ(fieldText(h, QStringLiteral("OptoStations")), flags({}));
    EXPECT_TRUE(v.optoPage()->options()->option(0)->isChecked());
    EXPECT_EQ(v.optoPage()->frame()->title(),
              QStringLiteral("Station(s) To Be Called When OPTO Is Activated"));
    EXPECT_EQ(optoBox(v, 1)->text(), QStringLiteral("Sta. 001"));

    // Until here the row says 254 while the page still shows the Talk option and captions; showing
    // the station again brings them together.
    v.moveNext();
    v.movePrevious();
    EXPECT_TRUE(v.optoPage()->options()->option(254)->isChecked());
    EXPECT_EQ(v.optoPage()->frame()->title(), QStringLiteral("OPTO Specified Inactive"));
    EXPECT_EQ(optoBox(v, 1)->text(), QStringLiteral("Chan 01"));

    // Unlike a button, a position selected again leaves the opto Inactive.
    optoBox(v, 8)->click();
    EXPECT_EQ(fieldInt(h, kOptoFirst), 8);
    EXPECT_EQ(fieldInt(h, kOptoType), 254);
}

TEST(OptoPage, EachOperationCaptionsTheBoxesAndTheChannelList)
{
    struct Case {
        int code;
        const char* frame;
        const char* box;    // box 2
        const char* entry;  // entry 2
    };
    // Boxes and list complement each other: for 1 and 2 the boxes are inputs and the list
    // stations, for 0 and 255 the reverse, and for 3 and 254 both are channels.
    const Case cases[] = {
        {1, "Source To Be Monitored When OPTO Is Activated", "Inpt 002", "Sta. 002"},
        {0, "Station(s) To Be Called When OPTO Is Activated", "Sta. 002", "Inpt 002"},
        {2, "Source To Be Monitored When OPTO Is Activated", "Inpt 002", "Sta. 002"},
        {255, "Station(s) To Be Called When OPTO Is Activated", "Sta. 002", "Inpt 002"},
        {3, "External Channel To Be Called When OPTO Is Activated", "Chan 02", "Channel 02"},
        {254, "OPTO Specified Inactive", "Chan 02", "Channel 02"},
    };
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET OptoChannel = 5 WHERE StationNum = 1")});
    FrmButtons& v = h.open(1);
    for (const Case& c : cases) {
        chooseOpto(v, c.code);
        EXPECT_EQ(fieldInt(h, kOptoType), c.code);
        EXPECT_EQ(v.optoPage()->frame()->title(), QLatin1String(c.frame)) << c.code;
        EXPECT_EQ(optoBox(v, 2)->text(), QLatin1String(c.box)) << c.code;
        // The entries are replaced on each change, so the count must stay 64 and not grow to 128.
        EXPECT_EQ(channelList(v)->count(), 64) << c.code;
        EXPECT_EQ(channelList(v)->itemText(1), QLatin1String(c.entry)) << c.code;
        // Refilling a combo box moves its current index; the view must put it back on 4 and not
        // store the passing value as a choice.
        EXPECT_EQ(channelList(v)->currentIndex(), 4) << c.code;
        EXPECT_EQ(fieldInt(h, QStringLiteral("OptoChannel")), 5) << c.code;
    }
    // The boxes keep their positions whatever the operation.
    EXPECT_EQ(fieldText(h, QStringLiteral("OptoStations")), flags({1}));
    EXPECT_EQ(fieldInt(h, kOptoFirst), 1);
}

TEST(OptoPage, ChoosingAChannelStoresIt)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(4);
    ASSERT_EQ(channelList(v)->currentIndex(), 3);
    // Index 10 is channel 11.
    channelList(v)->setCurrentIndex(10);
    EXPECT_EQ(fieldInt(h, QStringLiteral("OptoChannel")), 11);
    v.moveNext();
    v.movePrevious();
    EXPECT_EQ(channelList(v)->currentIndex(), 10);
}

TEST(RelayPage, ARelayBoxStoresItsCharacterOnly)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(6);
    EXPECT_EQ(relayBox(v, 17)->text(), QStringLiteral("XY Relay 17"));
    EXPECT_EQ(v.relayPage()->frame()->title(), QStringLiteral("Relay(s) To Be Activated On Station Call"));
    // The snapshots hold all fields of all rows, so a write to another field or station would show
    // up as well.
    const auto before = h.snapshot();

    relayBox(v, 17)->click();

    const auto after = h.snapshot();
    EXPECT_EQ(ButtonsTestHost::changes(before, after), QStringList{QStringLiteral("6/Relays")});
    EXPECT_EQ(after.at(6).at(QStringLiteral("Relays")).toString(), flags({17}));
    relayBox(v, 17)->click();
    EXPECT_EQ(fieldText(h, QStringLiteral("Relays")), flags({}));
}

}  // namespace
