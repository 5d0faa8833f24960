// The main window: its frame, its commands, the child views and
// their placements, and what opening and closing it do.
#include "FrmMainFixture.h"

#include "views/xmap/XmapGrid.h"

#include "app/ExitDrain.h"
#include "serial/Senders.h"
#include "views/main/MainMessages.h"
#include "views/xmap/FrmXmap.h"

#include "serial/FrameCodec.h"
#include "serial/RetrieveSession.h"
#include "serial/SwitcherLink.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/dialogs/FrmTolkAbout.h"
#include "views/dialogs/HelpWindow.h"
#include "views/levels/FrmKdtTally.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTime>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// What the inbound handlers report for a station's button table.
FrameReport lastButtonTable(int station)
{
    return {static_cast<uint8_t>(FrameType::ButtonData),
            station,
            QStringLiteral("Station %1 Button Data").arg(station),
            645,
            0,
            SwitcherTable::Buttons};
}

// "caption|key" of each entry, "—" for a separator.
QStringList entries(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("—") : a->text() + QLatin1Char('|') + a->objectName());
    return out;
}

TEST_F(FrmMainTest, TheFrameHasItsCaptionMenusToolbarAndStatusPanels)
{
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Orv Intercom Control Software"));
    EXPECT_EQ(frm->statusPanel(1)->text(), QStringLiteral("Status"));

    QStringList menus;
    std::vector<QStringList> items;
    for (QAction* m : frm->menuBar()->actions()) {
        menus << m->text() + QLatin1Char('|') + m->objectName();
        items.push_back(entries(m->menu()->actions()));
    }
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&File|ID_File"), QStringLiteral("&Window|ID_Window"),
                                  QStringLiteral("&Help|ID_Help")}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(
        items[0],
        (QStringList{QStringLiteral("&Open Configuration…|ID_OpenConfiguration"),
                     QStringLiteral("Save Configuration &As…|ID_SaveConfigurationAs"), QStringLiteral("—"),
                     QStringLiteral("&Restore Configuration…|ID_RestoreConfiguration"), QStringLiteral("—"),
                     // the settings of the serial port, the panel service and the Ember+ provider
                     QString::fromUtf8("&Serial Port\u2026|ID_SerialPort"),
                     QString::fromUtf8("&Panel Service\u2026|ID_PanelService"),
                     QString::fromUtf8("&Ember+ Provider\u2026|ID_EmberProvider"),
                     QString::fromUtf8("&MQTT Bus\u2026|ID_MqttBus"), QStringLiteral("—"),
                     QStringLiteral("E&xit|ID_Exit")}));
    EXPECT_EQ(
        items[1],
        (QStringList{
            QStringLiteral("Button Programming|ID_ButtonProgramming"),
            QStringLiteral("Station Alphas|ID_StationAlphas"), QStringLiteral("Xpoint Map|ID_XpointMap"),
            QStringLiteral("—"), QStringLiteral("View Source level Control|ID_ViewSourcelevelControl"),
            QStringLiteral("View K&DT Status|ID_ViewKDTStatus"), QStringLiteral("—"),
            QStringLiteral("&Activity|ID_Activity"), QStringLiteral("&Clients|ID_Panels"),
            QStringLiteral("&Salvos|ID_Salvos"), QStringLiteral("—"),
            QStringLiteral("Arrange Icons|ID_ArrangeIcons"), QStringLiteral("—"),
            QStringLiteral("&Cascade|ID_Cascade"), QStringLiteral("Tile &Horizontal|ID_TileHorizontal"),
            QStringLiteral("Tile &Vertical|ID_TileVertical")}));
    EXPECT_EQ(items[2], (QStringList{QStringLiteral("&Contents|ID_Contents"), QStringLiteral("—"),
                                     QStringLiteral("&About|ID_About")}));
    EXPECT_EQ(entries(frm->toolBar()->actions()),
              (QStringList{QStringLiteral("Send All Data|ID_SendData"),
                           QStringLiteral("Retreive All Data|ID_RetreiveData"), QStringLiteral("—"),
                           QStringLiteral("Source Level Control|ID_SourceLevelControl"),
                           QStringLiteral("KDT Status|ID_KDTStatus"), QStringLiteral("Activity|ID_Activity"),
                           QStringLiteral("—"), QStringLiteral("Preset|ID_PresetMode"), QStringLiteral("—"),
                           QStringLiteral("E&xit|ID_Exit")}));
    EXPECT_EQ(frm->action(QStringLiteral("ID_KDTStatus"))->toolTip(),
              QStringLiteral("Click To Display Current Status Of KDT Output Modules"));

    frm->start();
    EXPECT_EQ(frm->statusPanel(1)->text(), QStringLiteral("Not Connected - COM 1"));
    EXPECT_EQ(frm->statusPanel(2)->text(), QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_TRUE(QTime::fromString(frm->statusPanel(3)->text(), QStringLiteral("HH:mm")).isValid());
    EXPECT_TRUE(messages.empty());
}

TEST_F(FrmMainTest, BothKdtKeysShowTheTallyWhileItIsOpen)
{
    frm->start();
    for (const char* key : {"ID_KDTStatus", "ID_ViewKDTStatus"}) {
        SCOPED_TRACE(key);
        frm->runCommand(QString::fromLatin1(key));
        ASSERT_NE(frm->dialogs().tallyDialog(), nullptr);
        EXPECT_TRUE(frm->dialogs().tallyDialog()->isVisible());
        EXPECT_TRUE(frm->dialogs().tallyDialog()->isModal());
        EXPECT_TRUE(sys.isViewOpen(QStringLiteral("FRMKDTTALLY")));
        // A tally that arrives while it is open repaints the lamps.
        sys.m.KdtTally[64] = !sys.m.KdtTally[64];
        emit sys.live.tallyChanged();
        EXPECT_EQ(frm->dialogs().tallyDialog()->lampColor(64),
                  sys.m.KdtTally[64] ? FrmKdtTally::kResponding : FrmKdtTally::kNotResponding);
        frm->dialogs().tallyDialog()->reject();
        EXPECT_EQ(frm->dialogs().tallyDialog(), nullptr);
        EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmKdtTally")));
    }
}

TEST_F(FrmMainTest, BothLevelKeysShowTheInputLevelView)
{
    frm->start();
    for (const char* key : {"ID_SourceLevelControl", "ID_ViewSourcelevelControl"}) {
        SCOPED_TRACE(key);
        frm->runCommand(QString::fromLatin1(key));
        ASSERT_NE(frm->dialogs().levelDialog(), nullptr);
        EXPECT_TRUE(frm->dialogs().levelDialog()->isVisible());
        EXPECT_TRUE(frm->dialogs().levelDialog()->isModal());
        EXPECT_TRUE(sys.isViewOpen(QStringLiteral("FRMINPTLEVEL")));
        frm->dialogs().levelDialog()->reject();
        EXPECT_EQ(frm->dialogs().levelDialog(), nullptr);
        EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmInptLevel")));
    }
}

TEST_F(FrmMainTest, MenuKeysAndUnknownKeysDoNothing)
{
    useStandInViews();
    frm->start();
    for (const char* key : {"ID_File", "ID_Window", "ID_Help", "ID_NoSuchThing", ""}) {
        EXPECT_FALSE(frm->runCommand(QString::fromLatin1(key))) << key;  // a menu's key is no command
        EXPECT_FALSE(frm->dialogs().modalOpen()) << key;
        EXPECT_TRUE(frm->isVisible()) << key;
    }
    EXPECT_EQ(frm->mdiArea()->subWindowList().size(), 3);
}

TEST_F(FrmMainTest, TheViewsOpenInOrderAtTheirSavedPlacesAndTheXpointKeyRestoresAMinimisedMap)
{
    useStandInViews();
    writePlacement(QStringLiteral("Xmap"), 1500, 750, 6000, 4500);
    frm->start();
    const QList<QMdiSubWindow*> order = frm->mdiArea()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0], frm->childWindow(QStringLiteral("frmButtons")));
    EXPECT_EQ(order[1], frm->childWindow(QStringLiteral("frmAlphas")));
    EXPECT_EQ(order[2], frm->childWindow(QStringLiteral("frmXmap")));
    QMdiSubWindow* map = frm->childWindow(QStringLiteral("frmXmap"));
    EXPECT_EQ(map->geometry(), QRect(100, 50, 400, 300));
    EXPECT_TRUE(sys.isViewOpen(QStringLiteral("FRMXMAP")));

    map->showMinimized();
    ASSERT_TRUE(map->isMinimized());
    frm->runCommand(QStringLiteral("ID_XpointMap"));
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmXmap")), map);
    EXPECT_FALSE(map->isMinimized());
    EXPECT_FALSE(map->isMaximized());

    // Closed, it counts as closed at once; the key makes it again.
    map->close();
    EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmXmap")));
    frm->runCommand(QStringLiteral("ID_XpointMap"));
    EXPECT_TRUE(sys.isViewOpen(QStringLiteral("frmXmap")));
}

TEST_F(FrmMainTest, CascadeTileAndArrangeIconsLayOutTheOpenViews)
{
    useStandInViews();
    frm->start();
    frm->resize(900, 700);
    QTest::qWait(50);
    const QRect area = frm->mdiArea()->viewport()->rect();
    const QList<QMdiSubWindow*> views = frm->mdiArea()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(views.size(), 3);

    frm->runCommand(QStringLiteral("ID_Cascade"));
    // Stepped down and right, one size, filling the area.
    EXPECT_EQ(views[0]->pos(), QPoint(0, 0));
    const int step = views[1]->y();
    EXPECT_GT(step, 10);
    EXPECT_EQ(views[1]->pos(), QPoint(step, step));
    EXPECT_EQ(views[2]->pos(), QPoint(2 * step, 2 * step));
    for (QMdiSubWindow* w : views) EXPECT_EQ(w->size(), area.size() - QSize(2 * step, 2 * step));

    frm->runCommand(QStringLiteral("ID_TileVertical"));  // side by side
    EXPECT_EQ(views[0]->geometry().top(), 0);
    EXPECT_EQ(views[1]->x(), views[0]->geometry().right() + 1);
    EXPECT_EQ(views[2]->geometry().right(), area.right());
    for (QMdiSubWindow* w : views) EXPECT_EQ(w->height(), area.height());

    frm->runCommand(QStringLiteral("ID_TileHorizontal"));  // one above the other
    EXPECT_EQ(views[1]->y(), views[0]->geometry().bottom() + 1);
    EXPECT_EQ(views[2]->geometry().bottom(), area.bottom());
    for (QMdiSubWindow* w : views) EXPECT_EQ(w->width(), area.width());

    views[0]->showMinimized();
    views[2]->showMinimized();
    frm->runCommand(QStringLiteral("ID_ArrangeIcons"));
    EXPECT_EQ(views[0]->geometry().bottom(), area.bottom());
    EXPECT_EQ(views[2]->geometry().bottom(), area.bottom());
    EXPECT_EQ(views[0]->x(), 0);
    EXPECT_EQ(views[2]->x(), views[0]->geometry().right() + 1);
}

TEST_F(FrmMainTest, AViewSavesItsPlacementWhenItClosesUnlessItIsMinimised)
{
    useStandInViews();
    frm->start();
    QMdiSubWindow* labels = frm->childWindow(QStringLiteral("frmAlphas"));
    labels->setGeometry(40, 20, 500, 400);
    labels->close();
    EXPECT_EQ(placement(QStringLiteral("AlphasLeft")), QStringLiteral("600"));
    EXPECT_EQ(placement(QStringLiteral("AlphasTop")), QStringLiteral("300"));
    EXPECT_EQ(placement(QStringLiteral("AlphasWidth")), QStringLiteral("7500"));
    EXPECT_EQ(placement(QStringLiteral("AlphasHeight")), QStringLiteral("6000"));

    frm->runCommand(QStringLiteral("ID_StationAlphas"));
    labels = frm->childWindow(QStringLiteral("frmAlphas"));
    EXPECT_EQ(labels->geometry(), QRect(40, 20, 500, 400));  // placed from the store
    labels->showMinimized();
    labels->close();
    EXPECT_EQ(placement(QStringLiteral("AlphasWidth")), QStringLiteral("7500"));
}

TEST_F(FrmMainTest, AfterARetrieveTheThreeViewsAreOpenAtTheirSavedPlaces)
{
    useStandInViews();
    writePlacement(QStringLiteral("Butns"), 0, 0, 6000, 4500);
    writePlacement(QStringLiteral("Xmap"), 3000, 1500, 6000, 4500);
    frm->start();
    switcherAnswers();
    frm->childWindow(QStringLiteral("frmAlphas"))->close();
    frm->childWindow(QStringLiteral("frmXmap"))->move(7, 9);  // moved, not closed

    // A cancelled retrieve: the view that stayed open goes back to its place.
    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    ASSERT_NE(frm->dialogs().retrieveDialog(), nullptr);
    EXPECT_TRUE(sys.isViewOpen(QStringLiteral("frmSysInfo")));
    frm->dialogs().retrieveDialog()->cancelButton()->click();
    EXPECT_EQ(frm->dialogs().retrieveDialog(), nullptr);
    // The views open one at a time, each in a turn of the event loop.
    const auto allOpen = [&] {
        for (const ChildView& c : childViews()) {
            if (frm->childWindow(c) == nullptr) return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allOpen, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frm->childWindow(QStringLiteral("frmXmap"))->geometry() == QRect(200, 100, 400, 300); },
        5000));

    // A retrieve that runs closes the views first and opens them again.
    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    FrmSysInfo* dialog = frm->dialogs().retrieveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    EXPECT_FALSE(rt->link().pollEnabled());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ChildView& c : childViews()) {
                if (frm->childWindow(c) != nullptr) return false;
            }
            return true;
        },
        5000));
    emit sys.live.frameReported(lastButtonTable(64));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Retrieval Completed (645 Bytes)"));
    dialog->okButton()->click();
    EXPECT_TRUE(rt->link().pollEnabled());
    ASSERT_TRUE(QTest::qWaitFor(allOpen, 5000));
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmButtons"))->geometry(), QRect(0, 0, 400, 300));
}

// The views open and close one at a time; a retrieve started while the views
// of the one before are still opening closes what opened, and each view
// opens once afterwards.
TEST_F(FrmMainTest, ARetrieveStartedWhileTheViewsAreStillOpeningLeavesEachViewOnce)
{
    useStandInViews();
    writePlacement(QStringLiteral("Butns"), 0, 0, 6000, 4500);
    frm->start();
    switcherAnswers();
    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    frm->dialogs().retrieveDialog()->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->mdiArea()->subWindowList().isEmpty(); }, 5000));
    frm->dialogs().retrieveDialog()->cancelButton()->click();  // the views start opening again
    // Turn by turn, up to the button view made but not shown yet.
    const auto madeNotShown = [&] {
        QMdiSubWindow* w = frm->childWindow(QStringLiteral("frmButtons"));
        return w != nullptr && w->isHidden();
    };
    for (int turn = 0; turn < 1000 && !madeNotShown(); ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(madeNotShown());
    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    FrmSysInfo* dialog = frm->dialogs().retrieveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->mdiArea()->subWindowList().isEmpty(); }, 5000));
    QTest::qWait(20);
    EXPECT_TRUE(frm->mdiArea()->subWindowList().isEmpty());

    emit sys.live.frameReported(lastButtonTable(64));
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->mdiArea()->subWindowList().size() == 3; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(frm->mdiArea()->subWindowList().size(), 3);
    for (const ChildView& c : childViews()) EXPECT_NE(frm->childWindow(c), nullptr);
    // The view closed before it was shown kept the stored place.
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmButtons"))->geometry(), QRect(0, 0, 400, 300));
}

TEST_F(FrmMainTest, TheMainWindowPlacementIsReadAtStartAndWrittenAtCloseUnlessMinimised)
{
    // Within the test screen (800 by 800 pixels).
    writePlacement(QStringLiteral("Main"), 1500, 1200, 10500, 9000);
    frm->start();
    EXPECT_EQ(frm->pos(), QPoint(100, 80));
    EXPECT_EQ(frm->size(), QSize(700, 600));
    frm->move(60, 45);
    frm->close();
    EXPECT_EQ(placement(QStringLiteral("MainLeft")), QStringLiteral("900"));
    EXPECT_EQ(placement(QStringLiteral("MainTop")), QStringLiteral("675"));
    EXPECT_EQ(placement(QStringLiteral("MainWidth")), QStringLiteral("10500"));

    // A second run closed while minimised leaves the values alone.
    frm.reset();
    rt.reset();
    System again;
    again.placementFile = sys.placementFile;
    Runtime rt2(again, std::make_unique<FakeSerialPort>());
    FrmMain frm2(rt2, folder.path());
    frm2.messages().setMessageSink([](const QString&, Ui::Icon, const QString&) {});
    frm2.start();
    frm2.move(5, 5);
    frm2.showMinimized();
    ASSERT_TRUE(frm2.isMinimized());
    frm2.close();
    EXPECT_EQ(placement(QStringLiteral("MainLeft")), QStringLiteral("900"));
}

// A placement saved on a larger screen (or in a larger main window) comes
// back within this one: the main window within the screen's available
// geometry, each view within the client area, shrunk where it must be.
TEST_F(FrmMainTest, PlacementsThatDoNotFitAreMovedOntoTheScreen)
{
    writePlacement(QStringLiteral("Main"), 30000, 22500, 24000, 18000);  // at 2000, 1500: 1600 by 1200
    writePlacement(QStringLiteral("Xmap"), 45000, 30000, 9000, 6000);    // far beyond the client area
    writePlacement(QStringLiteral("Butns"), -3000, 600, 60000, 6000);    // left of it and too wide
    frm->start();
    const QRect screen = frm->screen()->availableGeometry();
    // Once the frame is drawn, the window with its frame fills the screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->frameGeometry() == screen; }, 2000))
        << frm->frameGeometry().x() << "," << frm->frameGeometry().y() << " " << frm->frameGeometry().width();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frm->childWindow(QStringLiteral("frmXmap")) != nullptr; }, 5000));
    const QRect area = frm->mdiArea()->viewport()->rect();
    const auto inArea = [&] {
        for (const ChildView& c : childViews()) {
            if (!area.contains(frm->childWindow(c)->geometry())) return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(inArea, 2000));
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmXmap"))->geometry().bottomRight(), area.bottomRight());
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmButtons"))->geometry().left(), 0);
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmButtons"))->geometry().width(), area.width());
}

// Tiled with the other views in a small main window, the crosspoint map
// keeps its headers and a few rows and columns of its grid, with scroll bars
// for the rest.
TEST_F(FrmMainTest, TiledWithEveryViewTheMapKeepsAUsableGrid)
{
    frm->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frm->xmapView() != nullptr && frm->alphasView() != nullptr &&
                   frm->buttonsView() != nullptr;
        },
        5000));
    frm->docks().showPanels();
    frm->resize(780, 560);
    QTest::qWait(20);
    for (const char* key : {"ID_TileHorizontal", "ID_TileVertical"}) {
        SCOPED_TRACE(key);
        frm->runCommand(QString::fromLatin1(key));
        QTest::qWait(20);
        FrmXmap* map = frm->xmapView();
        EXPECT_GE(map->height(), map->minimumSizeHint().height());
        EXPECT_GE(map->width(), map->minimumSizeHint().width());
        const XmapGrid::Layout& l = map->grid()->layout();
        EXPECT_GE(map->grid()->viewport()->height(), 4 * l.row) << map->grid()->viewport()->height();
        EXPECT_GE(map->grid()->viewport()->width(), 4 * l.column) << map->grid()->viewport()->width();
        // No other view covers it: the area scrolls to what lies beyond.
        QMdiSubWindow* mapWindow = frm->childWindow(QStringLiteral("frmXmap"));
        for (QMdiSubWindow* w : frm->mdiArea()->subWindowList()) {
            if (w != mapWindow) {
                EXPECT_FALSE(w->geometry().intersects(mapWindow->geometry()));
            }
        }
        EXPECT_TRUE(map->grid()->horizontalHeader()->isVisible());
        EXPECT_TRUE(map->grid()->verticalHeader()->isVisible());
    }
}

// At 1280 by 720 under a notice, tiled with every view, the map comes first
// and fills what is visible of the area: its grid lies in view with 24 rows
// at least; the other views lie beyond, where the scroll bars reach them.
TEST_F(FrmMainTest, AtSmallScreenSizeUnderANoticeTheTiledMapComesFirstAndFillsTheArea)
{
    frm->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frm->xmapView() != nullptr && frm->alphasView() != nullptr &&
                   frm->buttonsView() != nullptr;
        },
        5000));
    frm->resize(1280, 720);
    frm->messages().showNotice(QStringLiteral("Synchronization Warning"), Ui::Icon::Exclamation,
                               QStringLiteral("Crosspoint selection received for Inhibited Crosspoint."),
                               QStringLiteral("Output 3 Sta. 003 \u2190 Input 3 Inpt 003"));
    QTest::qWait(20);
    for (const char* key : {"ID_TileHorizontal", "ID_TileVertical"}) {
        SCOPED_TRACE(key);
        frm->runCommand(QString::fromLatin1(key));
        QMdiSubWindow* mapWindow = frm->childWindow(QStringLiteral("frmXmap"));
        const auto overlapsMap = [&] {
            for (QMdiSubWindow* w : frm->mdiArea()->subWindowList())
                if (w != mapWindow && w->geometry().intersects(mapWindow->geometry())) return true;
            return false;
        };
        // The views take their tiled places as their layouts settle.
        (void)QTest::qWaitFor([&] { return !overlapsMap(); }, 5000);
        const QRect visible = frm->mdiArea()->viewport()->rect();
        EXPECT_EQ(mapWindow->geometry().topLeft(), QPoint(0, 0));
        FrmXmap* map = frm->xmapView();
        const XmapGrid::Layout& l = map->grid()->layout();
        QWidget* grid = map->grid()->viewport();
        const QRect shown(grid->mapTo(frm->mdiArea()->viewport(), QPoint(0, 0)), grid->size());
        EXPECT_TRUE(visible.contains(shown)) << shown.bottom() << " of " << visible.height();
        EXPECT_GE(grid->height(), 24 * l.row) << grid->height() << " for rows of " << l.row;
        for (QMdiSubWindow* w : frm->mdiArea()->subWindowList()) {
            if (w != mapWindow) {
                EXPECT_FALSE(w->geometry().intersects(mapWindow->geometry()));
            }
        }
    }
}

TEST_F(FrmMainTest, AFirstRunOpensTheMainWindowLargeEnoughForItsViews)
{
    frm->start();
    // The default 6500 twips (433 pixels) would cut off the views' default
    // places (the crosspoint map ends 700 by 633 pixels in).
    EXPECT_GT(frm->mdiArea()->width(), 433);
    EXPECT_GT(frm->mdiArea()->height(), 433);
    EXPECT_EQ(frm->pos(), QPoint(67, 67));
}

TEST_F(FrmMainTest, ClosingTheWindowShutsTheSystemDown)
{
    useStandInViews();
    frm->start();
    switcherAnswers();
    frm->runCommand(QStringLiteral("ID_SendData"));  // a dialog still open at close
    ASSERT_NE(frm->dialogs().downloadDialog(), nullptr);
    EXPECT_FALSE(frm->dialogs().downloadDialog()->session().buttonDataOnly());
    frm->runCommand(QStringLiteral("ID_Exit"));
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->dialogs().downloadDialog(), nullptr);
    EXPECT_EQ(frm->mdiArea()->subWindowList().size(), 0);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Tolk.mdb"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Orvtolk.ini"))));
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(placement(QStringLiteral("XmapLeft")).isEmpty());
    EXPECT_FALSE(placement(QStringLiteral("MainLeft")).isEmpty());
}

// An exit while bytes for the switcher are still on their way: the session
// ends at the end of the table it is sending, the port stays open until the
// line has carried that table, the status bar says what is awaited, and then
// the system shuts down as usual.
TEST_F(FrmMainTest, AnExitWaitsUntilTheLineHasCarriedWhatIsQueued)
{
    ASSERT_NO_FATAL_FAILURE(startDownloadOnAStalledLine());  // the optos on their way
    const qint64 accepted = port->bytesAccepted();

    frm->runCommand(QStringLiteral("ID_Exit"));
    ASSERT_TRUE(answerExit(QMessageBox::Yes));  // a download runs
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->dialogs().downloadDialog(), nullptr);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(frm->statusPanel(1)->text(), ExitDrain::waitingText(port->bytesPending()));
    port->carry(port->bytesPending() / 2);
    QTest::qWait(150);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->statusPanel(1)->text(), ExitDrain::waitingText(port->bytesPending()));
    // A second close while waiting keeps waiting.
    frm->close();
    EXPECT_TRUE(frm->isVisible());

    port->carryAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->isVisible(); }, 1000));
    EXPECT_FALSE(frm->exitDrain()->timedOut());
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->bytesAccepted(), accepted);  // nothing after the optos
    EXPECT_EQ(static_cast<uint8_t>(port->written.back()), 0xFF);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Tolk.mdb"))));
}

TEST_F(FrmMainTest, AnExitWaitsNoLongerThanTheWireTimeOfTheQueueAndTwoSeconds)
{
    useStandInViews();
    frm->start();
    port->stallWrites = true;  // and the line never carries anything
    SendTakeCommand(sys, 1, 1, 132);
    ASSERT_EQ(port->bytesPending(), 9);
    EXPECT_EQ(ExitDrain::boundMs(9), 2 + 2000);
    QElapsedTimer t;
    t.start();
    frm->runCommand(QStringLiteral("ID_Exit"));
    EXPECT_FALSE(answerExit(QMessageBox::Yes));  // a take on the wire asks nothing
    EXPECT_TRUE(frm->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->isVisible(); }, 5000));
    EXPECT_GE(t.elapsed(), 2000);
    EXPECT_TRUE(frm->exitDrain()->timedOut());
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Orvtolk.ini"))));
}

// The manual is built into the program: Help > Contents shows it in a window
// of its own wherever the program runs, here from a folder with no source
// tree above it, and without waiting for the window to close.
TEST_F(FrmMainTest, HelpContentsShowsTheBuiltInManualWithNoSourceFolderPresent)
{
    frm->start();
    ASSERT_FALSE(QFile::exists(folder.file(QStringLiteral("docs/manual.md"))));
    frm->runCommand(QStringLiteral("ID_Contents"));
    HelpWindow* help = frm->dialogs().helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(frm->dialogs().modalOpen());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("How your work is saved")));
    // The headings as its contents list, sections under the title.
    EXPECT_TRUE(help->headings().contains(QStringLiteral("7. How your work is saved")));
    ASSERT_EQ(help->contents()->topLevelItemCount(), 1);
    EXPECT_GE(help->contents()->topLevelItem(0)->childCount(), 10);
    // It names the folder this run uses.
    EXPECT_TRUE(help->findChild<QLabel*>(QStringLiteral("lblDataFolder"))->text().contains(folder.path()));

    // Asked again, the same window comes forward.
    frm->runCommand(QStringLiteral("ID_Contents"));
    EXPECT_EQ(frm->dialogs().helpWindow(), help);
}

// Without a readable database every count is 0: the views open empty, and
// every command runs without touching an array or the database.
TEST_F(FrmMainTest, WithoutADatabaseTheViewsAreEmptyAndEveryCommandIsSafe)
{
    {
        QFile junk(folder.file(QStringLiteral("Tolk.mdb")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(2048, 'x'));
    }
    frm->start();
    switcherAnswers();
    // The database failure is told once; the views add no boxes of their own.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Database Error"));
    messages.clear();
    EXPECT_EQ(sys.m.ChannelCount, 0);
    EXPECT_EQ(frm->mdiArea()->subWindowList().size(), 3);

    frm->runCommand(QStringLiteral("ID_SendData"));
    ASSERT_NE(frm->dialogs().downloadDialog(), nullptr);
    frm->dialogs().downloadDialog()->okButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().downloadDialog() == nullptr; }, 5000));

    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    ASSERT_NE(frm->dialogs().retrieveDialog(), nullptr);
    frm->dialogs().retrieveDialog()->okButton()->click();
    emit sys.live.frameReported(lastButtonTable(64));  // not the last station now
    frm->dialogs().retrieveDialog()->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->mdiArea()->subWindowList().size() == 3; }, 5000));

    for (const char* key : {"ID_KDTStatus", "ID_SourceLevelControl", "ID_About"}) {
        frm->runCommand(QString::fromLatin1(key));
        ASSERT_TRUE(frm->dialogs().modalOpen()) << key;
        for (QDialog* d : {static_cast<QDialog*>(frm->dialogs().tallyDialog()), frm->dialogs().levelDialog(),
                           static_cast<QDialog*>(frm->dialogs().aboutDialog())}) {
            if (d != nullptr) d->reject();
        }
        EXPECT_FALSE(frm->dialogs().modalOpen()) << key;
    }
    emit sys.live.mapChanged(1, 0);
    emit sys.live.gainsChanged();
    frm->close();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
}

TEST_F(FrmMainTest, MessageBoxesBreakLinesAtCarriageReturns)
{
    EXPECT_EQ(FrmMain::displayText(QStringLiteral("Error in X") + QChar(13) + QStringLiteral("Error #  53")),
              QStringLiteral("Error in X\nError #  53"));
    EXPECT_EQ(FrmMain::displayText(QStringLiteral("a\r\rb")), QStringLiteral("a\n\nb"));
}

}  // namespace
