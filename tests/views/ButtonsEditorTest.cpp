// The button editor of frmButtons: First is always the lowest selected
// position, and a button without a selected position is Inactive with
// First 1.
#include "ButtonsTestHost.h"

namespace {

// Checks how editing a button in the view changes both the stored row of the station and what the
// tiles, boxes and frame title show. A test opens a station, clicks position boxes or picks an
// operation for the current button, then compares the stored Type, First and Prog fields with the
// view. Clearing the last position stores Inactive at once, but an operation picked afterwards
// without a position stays until the button is left. Each way of leaving is therefore tested,
// along with tile clicks and the rule that an edit touches no other field.
const QString kB1Type = QStringLiteral("B1 Type");

// The text of box k changes with the operation of the current button: Sta. for calls, Inpt for
// listening, Chan for external and inactive buttons.
QString caption(FrmButtons& v, int k) { return stationBox(v, k)->text(); }

TEST(ButtonsEditor, ClearingTheOnlyPositionMakesTheButtonInactive)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    v.tabs()->setCurrentIndex(4);
    ASSERT_TRUE(stationBox(v, 1)->isChecked());
    ASSERT_EQ(caption(v, 1), QStringLiteral("Sta. 001"));

    // The click toggles the box. Button 1 has only position 1, so nothing is left selected, and
    // First falls back to 1 rather than 0.
    stationBox(v, 1)->click();

    EXPECT_EQ(fieldText(h, QStringLiteral("B1 Prog")), flags({}));
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 First")), 1);
    EXPECT_EQ(fieldInt(h, kB1Type), 254);
    EXPECT_TRUE(v.buttonOptions()->option(254)->isChecked());
    EXPECT_EQ(v.stationFrame()->title(), QStringLiteral("Button Specified Inactive"));
    EXPECT_EQ(caption(v, 1), QStringLiteral("Chan 01"));
    EXPECT_EQ(caption(v, 64), QStringLiteral("Chan 64"));
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("NULL"));
    EXPECT_EQ(v.tile(1)->typeBackground(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(v.tile(1)->caption(), QStringLiteral("NONE"));

    // Selecting a position again keeps the button Inactive.
    stationBox(v, 6)->click();
    // A new position does not bring the old operation back; one has to be chosen again. First and
    // the tile still follow the box, so the tile reads Sta. 006 although the Type is 254.
    EXPECT_EQ(fieldInt(h, kB1Type), 254);
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 First")), 6);
    EXPECT_EQ(v.tile(1)->caption(), QStringLiteral("Sta. 006"));
}

TEST(ButtonsEditor, FirstFollowsTheLowestSelectedPosition)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    buttonList(v)->setCurrentIndex(8);  // button 9: Talk with only position 9
    ASSERT_TRUE(stationBox(v, 9)->isChecked());

    // One click on box k and the result expected after it. A first of 0 means that no position is
    // left, which is stored as First 1 with Type 254.
    struct Step {
        int k;
        int first;
        const char* tile;
    };
    // The clicks add up, starting from position 9 alone: 5 gives {5, 9}, 3 gives {3, 5, 9}, 3
    // again gives {5, 9}, 9 leaves {5}, and 5 leaves none. Clearing 9 shows that First stays when
    // a higher position goes.
    const Step steps[] = {
        {5, 5, "Sta. 005"}, {3, 3, "Sta. 003"}, {3, 5, "Sta. 005"}, {9, 5, "Sta. 005"}, {5, 0, "NONE"}};
    for (const Step& s : steps) {
        stationBox(v, s.k)->click();
        const int first = s.first == 0 ? 1 : s.first;
        EXPECT_EQ(fieldInt(h, QStringLiteral("B9 First")), first) << "after box " << s.k;
        EXPECT_EQ(v.tile(9)->caption(), QLatin1String(s.tile)) << "after box " << s.k;
        EXPECT_EQ(fieldInt(h, QStringLiteral("B9 Type")), s.first == 0 ? 254 : 0);
        EXPECT_EQ(fieldText(h, QStringLiteral("B9 Prog")), v.stationFrame()->states());
    }
}

TEST(ButtonsEditor, EachOperationShowsItsWordsAndCaptions)
{
    // What the view shows for one operation code. The box1 text belongs to the position boxes and
    // the tile text to the button's tile, and the two can differ: code 3 has Chan 01 on the box
    // but Ext. 002 on the tile.
    struct Case {
        int code;
        const char* word;
        QColor background;
        const char* frame;
        const char* box1;
        const char* tile;  // button 2, First 2
    };
    const Case cases[] = {
        {0, "TALK", QColor(0x80, 0xFF, 0x80), "Station(s) To Be Called Upon Button Press", "Sta. 001",
         "Sta. 002"},
        {255, "GROUP", QColor(0x80, 0x80, 0xFF), "Station(s) To Be Called Upon Button Press", "Sta. 001",
         "Sta. 002"},
        {1, "LISTEN", QColor(0xFF, 0xFF, 0x80), "Source To Be Monitored Upon Button Press", "Inpt 001",
         "Inpt 002"},
        {2, "P-LSTN", QColor(0xFF, 0x80, 0x80), "Source To Be Monitored Upon Button Press", "Inpt 001",
         "Inpt 002"},
        {3, "EXTRN", QColor(0xFF, 0x80, 0xFF), "External Switcher Destinatons", "Chan 01", "Ext. 002"},
        {254, "NULL", QColor(0x80, 0x80, 0x80), "Button Specified Inactive", "Chan 01", "INACTIVE"},
    };
    for (const Case& c : cases) {
        // A new host for each case, so that button 2 starts as Talk with position 2 and nothing
        // carries over from the case before.
        ButtonsTestHost h;
        FrmButtons& v = h.open(1);
        buttonList(v)->setCurrentIndex(1);
        if (c.code == 0) choose(v, 1);  // Talk is already chosen
        choose(v, c.code);
        EXPECT_EQ(fieldInt(h, QStringLiteral("B2 Type")), c.code);
        EXPECT_EQ(v.tile(2)->typeWord(), QLatin1String(c.word)) << c.code;
        EXPECT_EQ(v.tile(2)->typeBackground(), c.background) << c.code;
        EXPECT_EQ(v.tile(2)->caption(), QLatin1String(c.tile)) << c.code;
        EXPECT_EQ(v.stationFrame()->title(), QLatin1String(c.frame)) << c.code;
        EXPECT_EQ(caption(v, 1), QLatin1String(c.box1)) << c.code;
        EXPECT_EQ(fieldText(h, QStringLiteral("B2 Prog")), flags({2})) << "positions kept";
    }
}

TEST(ButtonsEditor, AfterAMoveListenTilesNameTheirStationLabel)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    buttonList(v)->setCurrentIndex(2);
    choose(v, 1);
    EXPECT_EQ(v.tile(3)->caption(), QStringLiteral("Inpt 003"));
    // Button 4 becomes Listen as well, so that a Listen button is the current one when the view
    // moves away and back.
    buttonList(v)->setCurrentIndex(3);
    choose(v, 1);

    v.moveNext();
    v.movePrevious();

    ASSERT_EQ(h.station(), 1);
    // The tile read Inpt 003 right after the choice, but reads Sta. 003 once the station has been
    // loaded again. Only the tile differs: its word is still LISTEN and the position boxes still
    // say Inpt.
    EXPECT_EQ(v.tile(3)->caption(), QStringLiteral("Sta. 003"));
    EXPECT_EQ(v.tile(3)->typeWord(), QStringLiteral("LISTEN"));
    EXPECT_TRUE(v.buttonOptions()->option(1)->isChecked());
    EXPECT_EQ(caption(v, 2), QStringLiteral("Inpt 002"));
}

// A button whose operation was chosen with no position selected.
void makeEmptyTalkButton(FrmButtons& v)
{
    // Needs button 1 to be current with position 1 as its only one; otherwise this click would not
    // empty it.
    stationBox(v, 1)->click();  // Inactive, no position
    choose(v, 0);               // Talk again, still no position
}

TEST(ButtonsEditor, LeavingAButtonWithoutPositionsMakesItInactiveFirst)
{
    // One way to leave the current button, and the station the view is on afterwards.
    struct Way {
        const char* name;
        void (*leave)(FrmButtons&);
        int stationAfter;
    };
    const Way ways[] = {
        {"next station", [](FrmButtons& v) { v.moveNext(); }, 2},
        {"tab change", [](FrmButtons& v) { v.tabs()->setCurrentIndex(5); }, 1},
        {"other button", [](FrmButtons& v) { buttonList(v)->setCurrentIndex(1); }, 1},
        {"closing", [](FrmButtons& v) { v.close(); }, 1},
    };
    for (const Way& w : ways) {
        ButtonsTestHost h;
        FrmButtons& v = h.open(1);
        v.tabs()->setCurrentIndex(4);
        makeEmptyTalkButton(v);
        ASSERT_EQ(fieldInt(h, kB1Type), 0) << w.name;
        // Taken when Type 0 without a position is already stored, so the step to 254 is the only
        // difference to expect. First is 1 from the clearing click and does not show up as a
        // change.
        const auto before = h.snapshot();

        w.leave(v);

        EXPECT_EQ(h.station(), w.stationAfter) << w.name;
        const auto after = h.snapshot();
        // Read from row 1 of the snapshot, because after the next station move the current station
        // is 2.
        EXPECT_EQ(after.at(1).at(kB1Type).toInt(), 254) << w.name;
        EXPECT_EQ(after.at(1).at(QStringLiteral("B1 First")).toInt(), 1) << w.name;
        EXPECT_EQ(ButtonsTestHost::changes(before, after), QStringList{QStringLiteral("1/B1 Type")})
            << w.name;
        // After a move to station 2 the tiles show that station's buttons, so tile 1 says nothing
        // about the button that was left.
        if (w.stationAfter == 1) {
            EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("NULL")) << w.name;
        }
    }
}

// Leaving an empty button through the list makes that button Inactive, not
// the one the list now selects.
TEST(ButtonsEditor, SelectingAnotherButtonLeavesTheNewOneAlone)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    makeEmptyTalkButton(v);

    buttonList(v)->setCurrentIndex(1);

    EXPECT_EQ(v.currentButton(), 2);
    EXPECT_EQ(fieldInt(h, kB1Type), 254);
    // Button 2 has a position of its own and must stay Talk. The boxes and options below must come
    // from its row and not from the button just left.
    EXPECT_EQ(fieldInt(h, QStringLiteral("B2 Type")), 0);
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("NULL"));
    EXPECT_EQ(v.tile(2)->typeWord(), QStringLiteral("TALK"));
    EXPECT_EQ(v.tile(2)->caption(), QStringLiteral("Sta. 002"));
    EXPECT_TRUE(v.buttonOptions()->option(0)->isChecked());
    EXPECT_TRUE(stationBox(v, 2)->isChecked());
    EXPECT_FALSE(stationBox(v, 1)->isChecked());
    EXPECT_EQ(v.stationFrame()->title(), QStringLiteral("Station(s) To Be Called Upon Button Press"));
}

TEST(ButtonsEditor, ATileClickEditsItsButtonOnTabFive)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    v.tile(20)->button()->click();
    // List and tab indexes count from 0: tile 20 is entry 19, and index 4 is tab five.
    EXPECT_EQ(buttonList(v)->currentIndex(), 19);
    EXPECT_EQ(v.currentButton(), 20);
    EXPECT_EQ(v.tabs()->currentIndex(), 4);
    EXPECT_TRUE(stationBox(v, 20)->isChecked());
    EXPECT_FALSE(v.navigation()->cmbButton()->isHidden());

    // Tiles without stored buttons keep their fresh faces and do nothing.
    EXPECT_FALSE(v.tile(33)->button()->isEnabled());
    EXPECT_EQ(v.tile(33)->caption(), QStringLiteral("Sta. 33"));
    EXPECT_EQ(v.tile(64)->typeWord(), QStringLiteral("TALK"));
    v.tabs()->setCurrentIndex(0);
    // Clicking a disabled button does nothing in Qt, so the list stays on button 20.
    v.tile(40)->button()->click();
    EXPECT_EQ(buttonList(v)->currentIndex(), 19);
}

// Every edit is stored in the station's row at once; the row then holds what
// the view shows, and no other field of the table changes.
TEST(ButtonsEditor, TheStoredRowIsWhatTheViewShows)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(3);
    const auto before = h.snapshot();

    buttonList(v)->setCurrentIndex(1);
    // Position 40 is added before 2 is cleared: {2}, then {2, 40}, then {40}. The other order
    // would empty the button on the way and make it Inactive.
    stationBox(v, 40)->click();
    stationBox(v, 2)->click();
    choose(v, 2);
    relayBox(v, 4)->click();
    optoBox(v, 10)->click();
    channelList(v)->setCurrentIndex(6);

    const auto after = h.snapshot();
    // Written in sorted order to match the sorted list of changes. OptoFirst is missing on
    // purpose, as it is still 3 after opto box 10 is clicked.
    QStringList expected = {QStringLiteral("3/B2 First"),     QStringLiteral("3/B2 Prog"),
                            QStringLiteral("3/B2 Type"),      QStringLiteral("3/OptoChannel"),
                            QStringLiteral("3/OptoStations"), QStringLiteral("3/Relays")};
    QStringList changed = ButtonsTestHost::changes(before, after);
    changed.sort();
    EXPECT_EQ(changed, expected);
    const auto& row = after.at(3);
    EXPECT_EQ(row.at(QStringLiteral("B2 Prog")).toString(), v.stationFrame()->states());
    EXPECT_EQ(row.at(QStringLiteral("B2 Prog")).toString(), flags({40}));
    EXPECT_EQ(row.at(QStringLiteral("B2 First")).toInt(), 40);
    EXPECT_EQ(row.at(QStringLiteral("B2 Type")).toInt(), v.buttonOptions()->selected());
    EXPECT_EQ(row.at(QStringLiteral("Relays")).toString(), v.relayPage()->frame()->states());
    EXPECT_EQ(row.at(QStringLiteral("OptoStations")).toString(), v.optoPage()->frame()->states());
    EXPECT_EQ(row.at(QStringLiteral("OptoFirst")).toInt(), 3);
    // The list counts from 0 and the stored channel from 1, so entry 6 is stored as 7.
    EXPECT_EQ(row.at(QStringLiteral("OptoChannel")).toInt(), channelList(v)->currentIndex() + 1);
    EXPECT_EQ(v.tile(2)->caption(), QStringLiteral("Inpt 040"));
    EXPECT_EQ(h.station(), 3);
}

}  // namespace
