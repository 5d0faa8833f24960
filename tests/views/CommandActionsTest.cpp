// Commands are actions named by their keys: the main window's menus and
// toolbar, each view's toolbar, the registration table of the views, and
// the test channel's "run", which finds a command by its key.
#include "FrmMainFixture.h"

#include "app/TestChannel.h"
#include "core/WindowPlacement.h"
#include "support/TestViewHost.h"
#include "views/buttons/FrmButtons.h"
#include "views/dialogs/FrmTolkAbout.h"
#include "views/labels/FrmAlphas.h"
#include "views/levels/FrmKdtTally.h"
#include "views/main/FrmMainHooks.h"
#include "views/xmap/FrmXmap.h"

#include <QAction>
#include <QLocalSocket>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <functional>

namespace {

// Every entry of the menus and the toolbar is an action whose name is its
// "ID_" key, and the main window finds the command by that name.
TEST_F(FrmMainTest, EveryMenuAndToolbarEntryIsAnActionFoundByItsKey)
{
    QList<QAction*> entries = frm->toolBar()->actions();
    for (QAction* m : frm->menuBar()->actions()) entries += m->menu()->actions();
    ASSERT_FALSE(entries.isEmpty());
    for (QAction* a : entries) {
        if (a->isSeparator()) continue;
        const QString key = a->objectName();
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(key.startsWith(QLatin1String("ID_")));
        EXPECT_EQ(a->data().toString(), key);
        QAction* found = frm->action(key);
        ASSERT_NE(found, nullptr);
        // A key on both the menu and the toolbar is found as its menu item.
        EXPECT_EQ(found->text().remove(QLatin1Char('&')), a->text().remove(QLatin1Char('&')));
    }
    EXPECT_EQ(frm->action(QStringLiteral("ID_NoSuchThing")), nullptr);
    EXPECT_EQ(frm->action(QStringLiteral("ID_File")), nullptr);  // a menu, not a command
}

// A command runs once it is triggered, however it is asked for: its menu
// item, its key, or the view's own tool that stands for it.
TEST_F(FrmMainTest, AKeyAndItsMenuItemRunTheSameCommand)
{
    frm->start();
    frm->action(QStringLiteral("ID_About"))->trigger();
    ASSERT_NE(frm->dialogs().aboutDialog(), nullptr);
    frm->dialogs().aboutDialog()->reject();
    EXPECT_EQ(frm->dialogs().aboutDialog(), nullptr);

    EXPECT_TRUE(frm->runCommand(QStringLiteral("ID_About")));
    ASSERT_NE(frm->dialogs().aboutDialog(), nullptr);
    frm->dialogs().aboutDialog()->reject();

    // The map's "KDT Status" is the main window's.
    auto* map = qobject_cast<FrmXmap*>(frm->childView(QStringLiteral("frmXmap")));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->runTool(QStringLiteral("ID_KDTStatus")));
    ASSERT_NE(frm->dialogs().tallyDialog(), nullptr);
    frm->dialogs().tallyDialog()->reject();
}

// The registration table: each view's window name, placement keys, default
// placement (what a missing key reads as) and Window menu command.
TEST_F(FrmMainTest, TheRegistrationTableNamesEachViewItsPlacesAndItsCommand)
{
    QStringList rows;
    for (const ChildView& v : childViews()) {
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(QLatin1String(v.name), QLatin1String(v.placement), QLatin1String(v.command),
                         QString::fromUtf8(v.caption));
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("frmButtons|Butns|ID_ButtonProgramming|Button Programming"),
                                 QStringLiteral("frmAlphas|Alphas|ID_StationAlphas|Station Alphas"),
                                 QStringLiteral("frmXmap|Xmap|ID_XpointMap|Xpoint Map")}));

    const QString store = folder.file(QStringLiteral("placement.conf"));
    const ChildView* buttons = childViewNamed(QStringLiteral("FRMBUTTONS"));
    ASSERT_NE(buttons, nullptr);
    const auto d = WindowPlacement::read(store, QLatin1String(buttons->placement), buttons->defaultPlacement);
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.width, 8900);
    EXPECT_EQ(d.height, 6100);
    const ChildView* map = childViewPlacedAs(QStringLiteral("Xmap"));
    ASSERT_NE(map, nullptr);
    const auto x = WindowPlacement::read(store, QLatin1String(map->placement), map->defaultPlacement);
    EXPECT_EQ(x.left, 500);
    EXPECT_EQ(x.width, 10000);
    const ChildView* labels = childViewNamed(QStringLiteral("frmAlphas"));
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(WindowPlacement::toPixels(labels->defaultPlacement), QRect(20, 20, 667, 600));
    EXPECT_EQ(childViewNamed(QStringLiteral("frmInptLevel")), nullptr);  // modal, not an MDI view

    // The Window menu offers the rows in their order.
    frm->start();
    for (const ChildView& v : childViews()) {
        SCOPED_TRACE(v.name);
        frm->childWindow(v)->close();
        EXPECT_FALSE(sys.isViewOpen(QLatin1String(v.name)));
        EXPECT_TRUE(frm->runCommand(QLatin1String(v.command)));
        EXPECT_TRUE(sys.isViewOpen(QLatin1String(v.name)));
        EXPECT_EQ(frm->childView(v)->objectName(), QLatin1String(v.name));
    }
}

// Each view's tools are actions named by their keys; a key the view has no
// tool for runs nothing and says so.
TEST(ViewTools, EachToolIsAnActionNamedByItsKeyAndAnUnknownKeyRunsNothing)
{
    TestViewHost host;
    ASSERT_TRUE(host.opened);
    FrmXmap map(host);
    FrmButtons buttons(host);
    FrmAlphas labels(host);
    const std::pair<QWidget*, QStringList> views[] = {
        {&map,
         {QStringLiteral("ID_Take"), QStringLiteral("ID_Sum"), QStringLiteral("ID_Call"),
          QStringLiteral("ID_PriorityListen"), QStringLiteral("ID_ToggleInhibit"),
          QStringLiteral("ID_RefreshMap"), QStringLiteral("ID_SendInhibits"),
          QStringLiteral("ID_KDTStatus")}},
        {&buttons,
         {QStringLiteral("ID_SendButtonData"), QStringLiteral("ID_SendSingleStation"),
          QStringLiteral("ID_SendOptoData"), QStringLiteral("ID_KDTStatus")}},
        {&labels,
         {QStringLiteral("ID_DownloadAlphas"), QStringLiteral("ID_KDTStatus"),
          QStringLiteral("ID_ExportLabels"), QStringLiteral("ID_ImportLabels"), QStringLiteral("ID_Undo"),
          QStringLiteral("ID_Redo"), QStringLiteral("ID_Filter")}},
    };
    for (const auto& [view, keys] : views) {
        SCOPED_TRACE(view->objectName().toStdString());
        QStringList onBar;
        for (QAction* a : view->findChild<QToolBar*>()->actions()) {
            if (!a->isSeparator()) onBar << a->objectName();
        }
        EXPECT_EQ(onBar, keys);
    }
    EXPECT_NE(map.tool(QStringLiteral("ID_Listen")), nullptr);  // defined, not on the toolbar

    host.commands.clear();
    EXPECT_TRUE(buttons.runTool(QStringLiteral("ID_KDTStatus")));
    EXPECT_TRUE(labels.runTool(QStringLiteral("ID_KDTStatus")));
    EXPECT_EQ(host.commands, (QStringList{QStringLiteral("ID_KDTStatus"), QStringLiteral("ID_KDTStatus")}));
    const std::function<bool(const QString&)> runTool[] = {
        [&](const QString& key) { return map.runTool(key); },
        [&](const QString& key) { return buttons.runTool(key); },
        [&](const QString& key) { return labels.runTool(key); }};
    for (const auto& run : runTool) {
        for (const char* key : {"ID_NoSuchThing", "ID_SendData", ""})
            EXPECT_FALSE(run(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(host.commands.size(), 2);
    EXPECT_EQ(host.downloadDialogs, 0);
    EXPECT_TRUE(host.port.takeWritten().isEmpty());
}

// The test channel's "run" triggers the command named by its key and
// answers an error for a key that names none.
TEST_F(FrmMainTest, TheTestChannelRunsACommandByItsKeyAndRefusesAnUnknownKey)
{
    TestChannel channel;
    QString why;
    const QString path = folder.file(QStringLiteral("commands"));
    ASSERT_TRUE(channel.listen(path, &why)) << why.toStdString();
    new FrmMainHooks(*frm, channel, nullptr);  // owned by the window
    frm->start();

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }, 5000));
    const auto ask = [&](const char* line) {
        client.write(line);
        client.write("\n");
        client.flush();
        // The answer, past the "event" lines (the first paint's "ready").
        QString answer;
        const bool answered = QTest::qWaitFor(
            [&] {
                while (client.canReadLine()) {
                    answer = QString::fromUtf8(client.readLine()).trimmed();
                    if (!answer.startsWith(QLatin1String("event "))) return true;
                }
                return false;
            },
            5000);
        return answered ? answer.toStdString() : std::string("(no answer)");
    };
    EXPECT_EQ(ask("run ID_NoSuchThing"), std::string("error: no command ID_NoSuchThing"));
    EXPECT_EQ(ask("run ID_Window"), std::string("error: no command ID_Window"));
    EXPECT_FALSE(frm->dialogs().modalOpen());
    EXPECT_EQ(ask("run"), std::string("error: usage: run ID_Key"));
    EXPECT_EQ(ask("run ID_About"), std::string("ok"));
    ASSERT_NE(frm->dialogs().aboutDialog(), nullptr);
    frm->dialogs().aboutDialog()->reject();
}

}  // namespace
