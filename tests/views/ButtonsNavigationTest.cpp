// Station moves of frmButtons over the shared cursor: never past station
// StationCount, the button being left checked first, and the view always
// showing the row the cursor stands on.
#include "ButtonsTestHost.h"

namespace {

// Runs the station moves of the view and checks that the cursor and the controls agree afterwards.
// Each test builds its own host, whose SQL changes the database before the view opens, so stations
// can be made to differ where a test needs it. The view then moves over the host's cursor, which
// is why h.station() and the field readers give the row the view has reached. Expected texts come
// from that row, so a control that missed an update still shows the station left behind.
TEST(ButtonsNavigation, MovesEndOnTheStationTheCommandNames)
{
    struct Case {
        const char* name;
        int from;
        // A member pointer lets one loop body run every move.
        void (FrmButtons::*move)();
        int to;
    };
    // The steps of ten stop at the ends instead of being refused: 60 + 10 = 70 ends on 64, and 4 -
    // 10 = -6 ends on 1.
    const Case cases[] = {
        {"next", 1, &FrmButtons::moveNext, 2},
        {"next on the last station", 64, &FrmButtons::moveNext, 64},
        {"forward 10", 1, &FrmButtons::moveFwd10, 11},
        {"forward 10 from 60", 60, &FrmButtons::moveFwd10, 64},
        {"forward 10 on the last station", 64, &FrmButtons::moveFwd10, 64},
        {"previous", 9, &FrmButtons::movePrevious, 8},
        {"previous on the first station", 1, &FrmButtons::movePrevious, 1},
        {"back 10", 30, &FrmButtons::moveBack10, 20},
        {"back 10 from 4", 4, &FrmButtons::moveBack10, 1},
        {"first", 30, &FrmButtons::moveFirst, 1},
        {"last", 5, &FrmButtons::moveLast, 64},
    };
    for (const Case& c : cases) {
        // A new host for each case, since a move may write to the row it leaves and the next case
        // must not start from that.
        ButtonsTestHost h;
        FrmButtons& v = h.open(c.from);
        (v.*c.move)();
        EXPECT_EQ(h.station(), c.to) << c.name;
        EXPECT_EQ(v.navigation()->txtPortNmbr()->text(), QString::number(c.to)) << c.name;
        // The labels pad to three digits and the port number does not: station 8 reads "Sta. 008"
        // but "8".
        EXPECT_EQ(v.navigation()->txtStaLabel()->text(),
                  QStringLiteral("Sta. %1").arg(c.to, 3, 10, QLatin1Char('0')))
            << c.name;
        EXPECT_EQ(v.navigation()->txtInptLabel()->text(),
                  QStringLiteral("Inpt %1").arg(c.to, 3, 10, QLatin1Char('0')))
            << c.name;
    }
}

// The tile pages after the first are made when first shown: a page made
// after the station moved shows the new station's buttons, like the first.
TEST(ButtonsNavigation, ATilePageMadeLateShowsTheCurrentStation)
{
    // Only button 20 of station 2 is changed, so tile 20 tells the two stations apart and its
    // neighbour 21 keeps its default.
    ButtonsTestHost h(
        {QStringLiteral("UPDATE Stations SET \"B20 Type\" = 255, \"B20 First\" = 7, \"B20 Prog\" = '%1' "
                        "WHERE StationNum = 2")
             .arg(flags({7}))});
    FrmButtons& v = h.open(1);
    v.show();
    v.moveNext();
    // The page is still empty after the move, so the tiles made next cannot have been updated by
    // it and must read the current station themselves.
    EXPECT_TRUE(v.tabs()->widget(1)->findChildren<ButtonTile*>().isEmpty());
    v.tabs()->setCurrentIndex(1);  // showing the page makes it
    EXPECT_EQ(v.tabs()->widget(1)->findChildren<ButtonTile*>().size(), 16);
    EXPECT_EQ(v.tile(20)->caption(), QStringLiteral("Sta. 007"));
    EXPECT_EQ(v.tile(20)->typeWord(), QStringLiteral("GROUP"));
    EXPECT_EQ(v.tile(21)->caption(), QStringLiteral("Sta. 021"));
    // A tile made late must also be connected: clicking it has to change the selected button.
    v.tile(20)->button()->click();
    EXPECT_EQ(v.currentButton(), 20);

    v.movePrevious();  // the made page follows the station from now on
    EXPECT_EQ(v.tile(20)->caption(), QStringLiteral("Sta. 020"));
    EXPECT_EQ(v.tile(20)->typeWord(), QStringLiteral("TALK"));
}

TEST(ButtonsNavigation, TheNewStationsProgrammingIsShown)
{
    // Station 2: button 1 calls station 7, is a Group button, relay 17 is
    // assigned, the opto listens to station 9 on channel 5.
    ButtonsTestHost h(
        {QStringLiteral("UPDATE Stations SET \"B1 Type\" = 255, \"B1 First\" = 7, \"B1 Prog\" = '%1', "
                        "Relays = '%2', OptoType = 1, OptoFirst = 9, OptoStations = '%3', OptoChannel = 5 "
                        "WHERE StationNum = 2")
             .arg(flags({7}), flags({17}), flags({9}))});
    FrmButtons& v = h.open(1);
    v.moveNext();

    EXPECT_EQ(v.tile(1)->caption(), QStringLiteral("Sta. 007"));
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("GROUP"));
    EXPECT_EQ(v.stationFrame()->states(), flags({7}));
    EXPECT_TRUE(v.buttonOptions()->option(255)->isChecked());
    EXPECT_EQ(v.relayPage()->frame()->states(), flags({17}));
    EXPECT_EQ(v.optoPage()->frame()->states(), flags({9}));
    EXPECT_TRUE(v.optoPage()->options()->option(1)->isChecked());
    EXPECT_EQ(v.optoPage()->frame()->title(),
              QStringLiteral("Source To Be Monitored When OPTO Is Activated"));
    // List entries count from 0 and channels from 1, so channel 5 is index 4.
    EXPECT_EQ(channelList(v)->currentIndex(), 4);
    EXPECT_EQ(channelList(v)->itemText(0), QStringLiteral("Sta. 001"));
    EXPECT_EQ(optoBox(v, 1)->text(), QStringLiteral("Inpt 001"));

    v.movePrevious();
    EXPECT_EQ(v.tile(1)->caption(), QStringLiteral("Sta. 001"));
    // Everything station 2 put on the pages has to be replaced, including by empty values: station
    // 1 has no relay set and an inactive opto.
    EXPECT_EQ(v.relayPage()->frame()->states(), flags({}));
    EXPECT_TRUE(v.optoPage()->options()->option(254)->isChecked());
    EXPECT_EQ(channelList(v)->currentIndex(), 0);
    EXPECT_EQ(channelList(v)->itemText(0), QStringLiteral("Channel 01"));
}

TEST(ButtonsNavigation, NextOnTheLastStationOnlyChecksTheButton)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(64);
    stationBox(v, 1)->click();  // button 1 of station 64 loses its only position
    choose(v, 0);
    // The type must be 0 before the move; if it were already 254, the check after the move would
    // prove nothing.
    ASSERT_EQ(fieldInt(h, QStringLiteral("B1 Type")), 0);
    // Showing a station rewrites this label, so a text no station produces reveals whether that
    // happened.
    v.navigation()->txtStaLabel()->setText(QStringLiteral("untouched"));

    v.moveNext();

    EXPECT_EQ(h.station(), 64);
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 Type")), 254);
    EXPECT_EQ(v.tile(1)->typeWord(), QStringLiteral("NULL"));
    // The station was not shown again.
    EXPECT_EQ(v.navigation()->txtStaLabel()->text(), QStringLiteral("untouched"));
}

TEST(ButtonsNavigation, LastWithoutARowForTheLastStationStaysPut)
{
    // With no row 64 to go to, the cursor must remain on 5 and not settle on 63, the last row
    // there is.
    ButtonsTestHost h({QStringLiteral("DELETE FROM Stations WHERE StationNum = 64")});
    FrmButtons& v = h.open(5);
    v.moveLast();
    EXPECT_EQ(h.station(), 5);
    EXPECT_EQ(v.navigation()->txtPortNmbr()->text(), QStringLiteral("5"));
    EXPECT_EQ(v.tile(5)->caption(), QStringLiteral("Sta. 005"));
    // The view keeps working from there.
    v.moveNext();
    EXPECT_EQ(h.station(), 6);
}

TEST(ButtonsNavigation, ThePanelFollowsTheTab)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    ButtonsNavPanel* p = v.navigation();
    struct Layout {
        int index;
        const char* title;
        bool buttonList, channelList, labels;
        const char* caption;
        const char* port;
    };
    // The order matters: tab 5 follows tab 6, so the channel list and the "Opto" caption must be
    // taken back, not just set.
    const Layout layouts[] = {
        {4, "Navigation Controls [ Select Station And Button To Configure ]", true, false, true,
         "Select Button", "Port"},
        {6, "Navigation Controls [ Select Opto To Configure ]", false, true, false, "Select Opto Channel",
         "Opto"},
        {5, "Navigation Controls [ Select Station To Configure ]", false, false, true, "Select Button",
         "Port"},
        {0, "Navigation Controls [ Select Station To Configure ]", false, false, true, "Select Button",
         "Port"},
    };
    EXPECT_TRUE(p->cmbButton()->isHidden());
    EXPECT_TRUE(p->lblButton()->isHidden());
    for (const Layout& l : layouts) {
        v.tabs()->setCurrentIndex(l.index);
        EXPECT_EQ(p->title(), QLatin1String(l.title)) << l.index;
        // The view is never shown in this test, so isVisible() would be false throughout;
        // isHidden() reads the widget's own flag instead.
        EXPECT_EQ(!p->cmbButton()->isHidden(), l.buttonList) << l.index;
        EXPECT_EQ(!p->cmbOptoChan()->isHidden(), l.channelList) << l.index;
        EXPECT_EQ(!p->lblButton()->isHidden(), l.buttonList || l.channelList) << l.index;
        EXPECT_EQ(p->lblButton()->text(), QLatin1String(l.caption)) << l.index;
        EXPECT_EQ(p->lblPort()->text(), QLatin1String(l.port)) << l.index;
        // isVisibleTo() also counts a hidden parent between the label and the panel, which
        // isHidden() on the label would miss.
        EXPECT_EQ(p->txtStaLabel()->isVisibleTo(p), l.labels) << l.index;
        EXPECT_EQ(p->txtInptLabel()->isVisibleTo(p), l.labels) << l.index;
    }
}

}  // namespace
