// The desk's Preset mode: the crosspoint map's tools select changes into the
// desk's preset and send nothing; the Preset panel's Take sends exactly them,
// breaks first, each confirmed by the switcher's map before the next; Clear
// sends nothing; a change an inhibit or a lock would refuse is marked at
// once; leaving the mode with changes selected asks, and so does the exit.
#include "FrmMainFixture.h"
#include "app/ExitRisks.h"
#include "control/OutputLocks.h"
#include "control/Presets.h"
#include "serial/Frames.h"
#include "support/TestViewHost.h"
#include "views/common/PresetMode.h"
#include "views/main/MainPreset.h"
#include "views/preset/PresetPanel.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapLegend.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Selection = XmapModel::Selection;

class PresetModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.opened);
        host.sys.m.LinkState = {1, 1, 0};  // the switcher answers the poll
        host.sys.m.MapComplete = true;
        host.sys.m.XpointMap.at(2, 3) = 1;  // output 2 hears input 3
        view = std::make_unique<FrmXmap>(host);
        panel = std::make_unique<PresetPanel>(host.presets(), host.sys);
        host.presetMode().setOn(true);
    }

    // The view's tool `key` on output `o`, input `i`.
    void act(int o, int i, const char* key)
    {
        view->setCurrentCell(o + 1, i + 1);
        view->runTool(QLatin1String(key));
    }
    Selection selection(int o, int i) const { return view->model().selection(o, i); }

    // Plays the switcher: each take frame on the line is applied to the map
    // as the switcher applies it (0x03 replaces the output's inputs, bit 1
    // adds, clear removes) and answered with the output's map; returns the
    // takes in the order they came, until `count` have come.
    std::vector<TakeFrame> answerTakes(size_t count)
    {
        std::vector<TakeFrame> seen;
        QByteArray line;
        while (seen.size() < count) {
            if (!QTest::qWaitFor([&] { return !host.port.written.isEmpty() || line.size() >= 9; }, 3000))
                break;
            line += host.port.takeWritten();
            while (line.size() >= 9) {
                TakeFrame f;
                EXPECT_EQ(ParseTakeFrame(line.left(9), &f), 0) << line.toHex().constData();
                line.remove(0, 9);
                seen.push_back(f);
                XpointMatrix& map = host.sys.m.XpointMap;
                if (f.mode == 0x03) {
                    for (int in = 1; in <= 64; ++in) map.at(f.output, in) = 0;
                }
                map.at(f.output, f.input) = (f.mode & 0x02) != 0 ? 1 : 0;
                emit host.sys.live.mapChanged(f.output, (f.mode & 0x80) != 0 ? 1 : 0);
            }
        }
        return seen;
    }

    TestViewHost host;
    std::unique_ptr<FrmXmap> view;
    std::unique_ptr<PresetPanel> panel;
};

TEST_F(PresetModeTest, SelectedChangesSendNothingAndTakeSendsExactlyThemConfirmedBreaksFirst)
{
    host.port.takeWritten();
    act(3, 5, "ID_Take");  // makes output 3 hear input 5 alone
    act(2, 3, "ID_Sum");   // breaks the listen output 2 has
    act(4, 6, "ID_Call");  // makes a call
    EXPECT_TRUE(host.port.takeWritten().isEmpty());
    EXPECT_EQ(host.operatorCommands().takes().pendingCount(), 0);
    EXPECT_EQ(host.sys.m.XpointMap.at(3, 5), 0);
    EXPECT_EQ(selection(3, 5), Selection::Makes);
    EXPECT_EQ(selection(2, 3), Selection::Breaks);
    EXPECT_EQ(selection(4, 6), Selection::Makes);
    EXPECT_TRUE(view->model().cellTip(2, 3).contains(QStringLiteral("to be broken at Take")));
    EXPECT_TRUE(view->legend()->selectionEntriesShown());
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("3 changes selected"));
    ASSERT_EQ(panel->list()->count(), 3);
    // In the order Take sends them: the break first.
    EXPECT_TRUE(
        panel->list()->item(0)->text().startsWith(QStringLiteral("Output 2 Sta. 002 \u2190 Input 3")));
    EXPECT_TRUE(panel->list()->item(0)->text().endsWith(QStringLiteral(": listen off")));

    // The same tool again on a selected cell drops its change, and sends nothing.
    act(4, 6, "ID_Call");
    EXPECT_EQ(selection(4, 6), Selection::None);
    EXPECT_EQ(panel->list()->count(), 2);
    act(4, 6, "ID_Call");
    EXPECT_TRUE(host.port.takeWritten().isEmpty());

    panel->takeButton()->click();
    const std::vector<TakeFrame> sent = answerTakes(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ((std::vector<int>{sent[0].output, sent[0].input, sent[0].mode}),
              (std::vector<int>{2, 3, 0x00}));
    EXPECT_EQ((std::vector<int>{sent[1].output, sent[1].input, sent[1].mode}),
              (std::vector<int>{3, 5, 0x03}));
    EXPECT_EQ((std::vector<int>{sent[2].output, sent[2].input, sent[2].mode}),
              (std::vector<int>{4, 6, 0x86}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.presets().taking(); }, 3000));
    // Nothing more went out, each take was confirmed, and the preset is empty.
    QTest::qWait(0);
    EXPECT_TRUE(host.port.takeWritten().isEmpty());
    for (const auto& [o, i] : {std::pair{2, 3}, std::pair{3, 5}, std::pair{4, 6}}) {
        EXPECT_EQ(host.operatorCommands().takes().mark({o, i}), TakeTracker::Mark::None) << o << "," << i;
        EXPECT_EQ(selection(o, i), Selection::None) << o << "," << i;
    }
    EXPECT_EQ(panel->list()->count(), 0);
    EXPECT_EQ(panel->progressBar()->value(), 3);
    EXPECT_TRUE(panel->outcomeLabel()->text().startsWith(QStringLiteral("3 of 3 outputs reached")))
        << panel->outcomeLabel()->text().toStdString();
    EXPECT_TRUE(host.ui.messages.empty());
}

// What the tool would have made shows once the preset's take has made it:
// a priority listen keeps its P, a call its plain blue ball.
TEST_F(PresetModeTest, ATakenPriorityListenShowsAsTheViewsOwn)
{
    host.port.takeWritten();
    act(6, 2, "ID_PriorityListen");
    act(7, 2, "ID_Call");
    panel->takeButton()->click();
    ASSERT_EQ(answerTakes(2).size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.presets().taking(); }, 3000));
    EXPECT_EQ(view->model().picture(6, 2), XmapModel::Picture::BlueP);
    EXPECT_EQ(view->model().picture(7, 2), XmapModel::Picture::BlueDot);
}

TEST_F(PresetModeTest, ClearAndRemoveSendNothing)
{
    host.port.takeWritten();
    act(3, 5, "ID_Take");
    act(4, 6, "ID_Sum");
    act(5, 7, "ID_PriorityListen");
    panel->list()->item(1)->setSelected(true);
    panel->removeButton()->click();
    EXPECT_EQ(panel->list()->count(), 2);
    EXPECT_EQ(selection(4, 6), Selection::None);
    EXPECT_EQ(selection(5, 7), Selection::Makes);

    panel->clearButton()->click();
    EXPECT_EQ(panel->list()->count(), 0);
    EXPECT_EQ(selection(3, 5), Selection::None);
    EXPECT_EQ(selection(5, 7), Selection::None);
    EXPECT_FALSE(panel->takeButton()->isEnabled());
    QTest::qWait(50);  // a take would have gone out from the event loop by now
    EXPECT_TRUE(host.port.takeWritten().isEmpty());
    EXPECT_EQ(host.operatorCommands().takes().pendingCount(), 0);
}

TEST_F(PresetModeTest, AnInhibitedOrLockedSelectionIsMarkedAtOnce)
{
    host.port.takeWritten();
    // A new database inhibits each station's own input.
    act(3, 3, "ID_Take");
    EXPECT_EQ(selection(3, 3), Selection::Refused);
    EXPECT_TRUE(view->model().cellTip(3, 3).contains(QStringLiteral("Inhibited")))
        << view->model().cellTip(3, 3).toStdString();
    // Selecting, unlike a take, shows no box: the mark says it.
    EXPECT_TRUE(host.ui.messages.empty());

    // A lock another client takes turns a selected change refused as it comes,
    // and its unlock turns it back.
    act(4, 6, "ID_Take");
    EXPECT_EQ(selection(4, 6), Selection::Makes);
    const Actor eng =
        Actor::webToken(QStringLiteral("eng"), ActorRole::Engineer, "t1", QStringLiteral("127.0.0.1"));
    ASSERT_EQ(host.operatorCommands().setLock(4, true, eng).kind, CommandOutcome::Kind::Sent);
    EXPECT_EQ(selection(4, 6), Selection::Refused);
    EXPECT_TRUE(view->model().cellTip(4, 6).contains(QStringLiteral("locked by eng")));
    EXPECT_TRUE(panel->countLabel()->text().contains(QStringLiteral("2 would be refused now")));
    EXPECT_FALSE(panel->takeButton()->isEnabled());  // nothing of it would go
    ASSERT_EQ(host.operatorCommands().setLock(4, false, eng).kind, CommandOutcome::Kind::Sent);
    EXPECT_EQ(selection(4, 6), Selection::Makes);
    EXPECT_TRUE(panel->takeButton()->isEnabled());

    // An inhibit set on a selected crosspoint marks it too.
    act(5, 7, "ID_Sum");
    act(5, 7, "ID_ToggleInhibit");
    EXPECT_EQ(selection(5, 7), Selection::Refused);
    EXPECT_TRUE(host.port.takeWritten().isEmpty());
}

TEST_F(PresetModeTest, OutsideTheModeTheToolsTakeAtOnceAndKeptSelectionsStayMarked)
{
    act(3, 5, "ID_Take");
    host.port.takeWritten();
    host.presetMode().setOn(false);
    EXPECT_EQ(selection(3, 5), Selection::Makes);  // kept
    EXPECT_TRUE(view->legend()->selectionEntriesShown());
    act(4, 6, "ID_Take");
    EXPECT_EQ(host.port.takeWritten(), BuildTakeFrame({0x03, 4, 6}));
    EXPECT_EQ(selection(4, 6), Selection::None);
    host.presets().clear(Actor::desk(QStringLiteral("Crosspoint view")));
    EXPECT_FALSE(view->legend()->selectionEntriesShown());
}

// ---- The main window's toggle, status panel, dock and questions.

class PresetModeWindowTest : public FrmMainTest {
protected:
    void SetUp() override
    {
        useStandInViews();
        frm->start();
    }
    Presets& presets() { return rt->presets(); }
    int deskCount() { return presets().count(Actor::desk(QStringLiteral("Crosspoint view"))); }
    QLabel* status() { return frm->findChild<QLabel*>(QStringLiteral("sbPreset")); }
    bool on() { return frm->preset().mode().on(); }
    void choose(const char* button)
    {
        QMessageBox* box = frm->preset().leaveQuestion();
        ASSERT_NE(box, nullptr);
        auto* b = box->findChild<QPushButton*>(QLatin1String(button));
        if (b == nullptr) b = qobject_cast<QPushButton*>(box->button(QMessageBox::Cancel));
        ASSERT_NE(b, nullptr);
        b->click();
        QTest::qWait(0);
    }
};

TEST_F(PresetModeWindowTest, TheToggleShowsTheModeAndLeavingWithChangesAsks)
{
    QAction* toggle = frm->action(QStringLiteral("ID_PresetMode"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_F8));
    ASSERT_NE(status(), nullptr);
    EXPECT_TRUE(status()->isHidden());

    ASSERT_TRUE(frm->runCommand(QStringLiteral("ID_PresetMode")));
    EXPECT_TRUE(on());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(status()->isHidden());
    EXPECT_EQ(status()->text(), QStringLiteral("PRESET"));
    ASSERT_NE(frm->preset().dock(), nullptr);
    EXPECT_TRUE(frm->preset().dock()->isVisible());

    // Off with nothing selected: no question.
    frm->runCommand(QStringLiteral("ID_PresetMode"));
    EXPECT_FALSE(on());
    EXPECT_EQ(frm->preset().leaveQuestion(), nullptr);
    EXPECT_FALSE(frm->preset().dock()->isVisible());
    EXPECT_TRUE(status()->isHidden());

    frm->runCommand(QStringLiteral("ID_PresetMode"));
    const Actor desk = Actor::desk(QStringLiteral("Crosspoint view"));
    ASSERT_EQ(presets().select(desk, {3, 5}, TakeMode::take()).kind, CommandOutcome::Kind::Sent);
    EXPECT_EQ(status()->text(), QStringLiteral("PRESET: 1 selected"));

    // Cancel stays in the mode, the toggle down.
    frm->runCommand(QStringLiteral("ID_PresetMode"));
    ASSERT_NE(frm->preset().leaveQuestion(), nullptr);
    EXPECT_TRUE(frm->preset().leaveQuestion()->text().contains(QStringLiteral("1 selected change")));
    EXPECT_TRUE(toggle->isChecked());
    choose("cancel");
    EXPECT_TRUE(on());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(deskCount(), 1);

    // Keep leaves the mode with the change kept.
    frm->runCommand(QStringLiteral("ID_PresetMode"));
    choose("cmdKeepPreset");
    EXPECT_FALSE(on());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(deskCount(), 1);

    // Kept changes are lost at exit: the exit question says so.
    const QStringList risks = ExitRisks(*rt);
    ASSERT_EQ(risks.size(), 1);
    EXPECT_EQ(
        risks[0],
        QStringLiteral(
            "The desk's preset holds 1 selected change not taken; they will be dropped, none is sent."));

    // Clear leaves it with the preset empty; nothing went to the switcher.
    frm->runCommand(QStringLiteral("ID_PresetMode"));
    EXPECT_EQ(frm->preset().leaveQuestion(), nullptr);  // turning on never asks
    frm->runCommand(QStringLiteral("ID_PresetMode"));
    choose("cmdClearPreset");
    EXPECT_FALSE(on());
    EXPECT_EQ(deskCount(), 0);
    EXPECT_TRUE(ExitRisks(*rt).isEmpty());
    EXPECT_EQ(rt->commands().takes().pendingCount(), 0);
}

}  // namespace
