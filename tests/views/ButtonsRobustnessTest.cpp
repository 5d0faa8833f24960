// Damaged rows and failed stores leave frmButtons usable.
#include "ButtonsTestHost.h"

namespace {

// Opens the view on rows with a null, an unknown code or an out-of-range channel, or makes the
// database refuse updates, and checks that the view still works. Bad values go in by SQL before
// the view opens; the refusal is a trigger added afterwards, so that opening is not affected. The
// list h.ui.messages collects what the operator would be told: it stays empty for damaged data and
// fills when a store fails.
TEST(ButtonsRobustness, ANullProgShowsNoPositionsAndCanBeEdited)
{
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET \"B1 Prog\" = NULL WHERE StationNum = 1")});
    FrmButtons& v = h.open(1);
    // The null reads as 64 zeros, while the type, a field of its own, still says Talk.
    EXPECT_EQ(v.stationFrame()->states(), flags({}));
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("TALK"));

    // The first edit has to replace the null with a full string of 64 characters, here with only
    // position 4 set.
    stationBox(v, 4)->click();
    EXPECT_EQ(fieldText(h, QStringLiteral("B1 Prog")), flags({4}));
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 First")), 4);
    EXPECT_EQ(v.tile(1)->caption(), QStringLiteral("Sta. 004"));
    EXPECT_TRUE(h.ui.messages.empty());
}

TEST(ButtonsRobustness, ANullProgIsMadeInactiveWhenLeft)
{
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET \"B1 Prog\" = NULL WHERE StationNum = 1")});
    FrmButtons& v = h.open(1);
    v.moveNext();
    EXPECT_EQ(h.station(), 2);
    // The field readers use the cursor's current row, so the view must return to station 1 before
    // its type is read.
    v.movePrevious();
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 Type")), 254);
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("NULL"));
    EXPECT_TRUE(h.ui.messages.empty());
}

TEST(ButtonsRobustness, AnUnknownButtonCodeReadsAsInactive)
{
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET \"B1 Type\" = 7 WHERE StationNum = 1")});
    FrmButtons& v = h.open(1);
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("NULL"));
    EXPECT_EQ(v.tile(1)->typeBackground(), QColor(0x80, 0x80, 0x80));
    // No option carries code 7, so none is selected, and the tile and captions fall back to the
    // inactive look. The row keeps the 7, since showing a value must not rewrite it.
    EXPECT_EQ(v.buttonOptions()->selected(), -1);
    EXPECT_EQ(v.stationFrame()->title(), QStringLiteral("Button Specified Inactive"));
    EXPECT_EQ(stationBox(v, 1)->text(), QStringLiteral("Chan 01"));
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 Type")), 7);

    // A move away and back shows it the same way; choosing an operation
    // repairs it.
    v.moveNext();
    // Station 2 checks an option, which makes the way back a real test: that mark must be cleared
    // again for station 1.
    EXPECT_TRUE(v.buttonOptions()->option(0)->isChecked());
    v.movePrevious();
    EXPECT_EQ(v.buttonOptions()->selected(), -1);
    EXPECT_EQ(v.stationFrame()->title(), QStringLiteral("Button Specified Inactive"));
    choose(v, 255);
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 Type")), 255);
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("GROUP"));
    EXPECT_EQ(stationBox(v, 1)->text(), QStringLiteral("Sta. 001"));
}

TEST(ButtonsRobustness, AnUnknownOptoCodeDisablesTheOptoFrame)
{
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET OptoType = 9 WHERE StationNum = 1")});
    FrmButtons& v = h.open(1);
    // An unknown opto code is treated differently from an unknown button code: the frame is
    // disabled and its title is not the inactive one.
    EXPECT_FALSE(v.optoPage()->frame()->isEnabled());
    EXPECT_EQ(v.optoPage()->frame()->title(),
              QStringLiteral("Station(s) To Be Called When OPTO Is Activated"));
    EXPECT_EQ(v.optoPage()->options()->selected(), -1);
    EXPECT_EQ(channelList(v)->itemText(0), QStringLiteral("Channel 01"));
    EXPECT_EQ(fieldInt(h, QStringLiteral("OptoType")), 9);
    v.moveNext();
    EXPECT_EQ(h.station(), 2);
}

TEST(ButtonsRobustness, AChannelOutsideTheListSelectsNothingUntilChosen)
{
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET OptoChannel = 99 WHERE StationNum = 2")});
    FrmButtons& v = h.open(1);
    v.moveNext();
    EXPECT_EQ(channelList(v)->count(), 64);
    // Channel 99 would be index 98 in a list of 64, so nothing is selected (-1), and the row must
    // keep its 99.
    EXPECT_EQ(channelList(v)->currentIndex(), -1);
    EXPECT_EQ(fieldInt(h, QStringLiteral("OptoChannel")), 99);
    // A combo box filled from empty selects its first entry by itself; taken as a choice, that
    // would overwrite 99 with 1.
    chooseOpto(v, 3);  // refills the list
    EXPECT_EQ(channelList(v)->currentIndex(), -1);
    EXPECT_EQ(fieldInt(h, QStringLiteral("OptoChannel")), 99);

    channelList(v)->setCurrentIndex(1);
    EXPECT_EQ(fieldInt(h, QStringLiteral("OptoChannel")), 2);
    EXPECT_TRUE(h.ui.messages.empty());
}

TEST(ButtonsRobustness, AFailedStoreIsReportedAndTheBoxShowsTheStoredState)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    {
        // The trigger is part of the database, so it also stops updates made through the view's
        // own connection, while reads go on working. The inner block closes the query and the
        // second connection before the clicks.
        DbError err;
        auto c = h.db.openSecondConnection(&err);
        QSqlQuery q(c->database());
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Stations "
                                  "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")));
    }
    const auto before = h.snapshot();

    stationBox(v, 5)->click();
    relayBox(v, 2)->click();
    optoBox(v, 7)->click();

    EXPECT_EQ(h.snapshot(), before);
    // One message for each of the three refused clicks.
    ASSERT_EQ(h.ui.messages.size(), 3u);
    EXPECT_EQ(h.ui.messages[0].title, QStringLiteral("Control Error"));
    EXPECT_TRUE(h.ui.messages[0].text.startsWith(QStringLiteral("Error Storing Station Programming")));
    EXPECT_TRUE(h.ui.messages[0].text.contains(QStringLiteral("the disk is full")));
    // A check box changes its own mark when clicked, so after a refusal the view has to set it
    // back from the row.
    EXPECT_FALSE(stationBox(v, 5)->isChecked());
    EXPECT_FALSE(relayBox(v, 2)->isChecked());
    EXPECT_FALSE(optoBox(v, 7)->isChecked());
    EXPECT_EQ(v.tile(1)->caption(), QStringLiteral("Sta. 001"));
}

// A failed store while another button is selected: the positions shown are
// the selected button's, as the row holds them, not the failed one's.
TEST(ButtonsRobustness, AfterAFailedStoreTheBoxesShowTheSelectedButton)
{
    // Buttons 1 and 2 get different positions, 3 and 5, so the boxes show which button they belong
    // to.
    ButtonsTestHost h({QStringLiteral("UPDATE Stations SET \"B1 Prog\" = '%1', \"B2 Prog\" = '%2', "
                                      "\"B1 First\" = 3, \"B2 First\" = 5 WHERE StationNum = 1")
                           .arg(flags({3}), flags({5}))});
    FrmButtons& v = h.open(1);
    EXPECT_TRUE(stationBox(v, 3)->isChecked());
    {
        DbError err;
        auto c = h.db.openSecondConnection(&err);
        QSqlQuery q(c->database());
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Stations "
                                  "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")));
    }
    // Index 1 is button 2. No box is clicked here: the change of selection itself causes the store
    // that is refused, and the boxes must still move on to button 2.
    buttonList(v)->setCurrentIndex(1);
    EXPECT_FALSE(stationBox(v, 3)->isChecked());
    EXPECT_TRUE(stationBox(v, 5)->isChecked());
    EXPECT_EQ(v.stationFrame()->states(), flags({5}));
    EXPECT_FALSE(h.ui.messages.empty());
    EXPECT_EQ(h.ui.messages[0].title, QStringLiteral("Control Error"));
}

}  // namespace
