// What the main window shows during a show is the truth: a lost link is a
// bar with its time and greys the map, levels and tally as the last known
// state until the map has come again; every take from the map is pending
// until the switcher confirms it or is marked not confirmed; a warning the
// switcher's map raises is a notice that leaves the operator's hands free;
// the level view chooses no fader when it opens. The real main window
// (offscreen) on a fake port, the real link and decoder.
#include "FrmMainFixture.h"
#include "Wheel.h"

#include "app/ActivityLog.h"
#include "control/Presets.h"
#include "control/SalvoRecall.h"
#include "control/Salvos.h"
#include "control/TakeTracker.h"
#include "serial/FrameCodec.h"
#include "serial/Frames.h"
#include "serial/LinkHealth.h"
#include "views/activity/ActivityWindow.h"
#include "views/common/LastKnownCaption.h"
#include "views/common/MessageBoxes.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/levels/FrmInptLevel.h"
#include "views/levels/FrmKdtTally.h"
#include "views/main/ExitQuestion.h"
#include "views/main/LinkBar.h"
#include "views/main/NoticeArea.h"
#include "views/xmap/FrmXmap.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace {

using Mark = XmapModel::Mark;

class ScreenTruth : public FrmMainTest {
protected:
    void SetUp() override
    {
        log = std::make_unique<ActivityLog>(QString());
        log->watch(sys);
        frm->setActivityLog(log.get());
        frm->start();
        xmap = qobject_cast<FrmXmap*>(frm->childView(QStringLiteral("frmXmap")));
        ASSERT_NE(xmap, nullptr);
        health().setClock([this] { return now; });
    }

    LinkHealth& health() { return rt->link().health(); }

    // The switcher reports output `output` with `inputs` connected.
    void report(int output, const std::vector<int>& inputs = {})
    {
        QString flags(sys.m.ChannelCount, QLatin1Char('0'));
        for (int i : inputs) flags[i - 1] = QLatin1Char('1');
        port->receive(BuildXpointMapFrame({0, output, flags}, FrameCounts::of(sys.m)));
        while (!sys.m.SerialRxBuffer.isEmpty()) rt->link().decodeTick();
    }
    // The switcher answers and sends its whole map (and has sent a tally).
    void switcherLive()
    {
        port->receive(QByteArray(1, static_cast<char>(0xEB)));
        for (int o = 1; o <= sys.m.ChannelCount; ++o) report(o);
        sys.m.TallyReceived = true;
        ASSERT_TRUE(health().live());
    }
    void switcherFallsSilent()
    {
        for (int k = 0; k < 3; ++k) rt->link().pollTick();
        ASSERT_EQ(health().state(), LinkHealth::State::Down);
    }
    QStringList records(const QString& category) const
    {
        QStringList out;
        for (const ActivityRecord& r : log->records())
            if (r.category == category) out << r.text;
        return out;
    }
    int takeFrames() const { return static_cast<int>(port->written.count(static_cast<char>(0xFD))); }

    std::unique_ptr<ActivityLog> log;
    FrmXmap* xmap = nullptr;
    QDateTime now{QDate(2026, 3, 1), QTime(14, 3, 7)};
};

TEST_F(ScreenTruth, ALostLinkIsABarWithItsTimeAndTheMapIsTheLastKnownStateUntilItComesAgain)
{
    LinkBar* bar = frm->messages().linkBar();
    // A normal start: the switcher answers within its grace, nothing flashes.
    switcherLive();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(xmap->model().lastKnown());
    EXPECT_FALSE(xmap->lastKnownCaption()->isVisible());
    EXPECT_FALSE(frm->statusPanel(1)->autoFillBackground());

    switcherFallsSilent();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(),
              QStringLiteral("Switcher not connected since 14:03:07 \u2013 COM 1 on /dev/ttyS0"));
    EXPECT_EQ(frm->statusPanel(1)->text(), QStringLiteral("Not Connected - COM 1"));
    EXPECT_TRUE(frm->statusPanel(1)->autoFillBackground());  // coloured
    EXPECT_TRUE(xmap->model().lastKnown());
    EXPECT_TRUE(xmap->model().index(0, 0).data(XmapModel::LastKnownRole).toBool());
    EXPECT_TRUE(xmap->lastKnownCaption()->isVisible());
    EXPECT_EQ(xmap->lastKnownCaption()->text(),
              QStringLiteral("Last known state \u2013 the switcher is not connected since 14:03:07"));
    frm->runCommand(QStringLiteral("ID_KDTStatus"));
    ASSERT_NE(frm->dialogs().tallyDialog(), nullptr);
    EXPECT_TRUE(frm->dialogs().tallyDialog()->lastKnownCaption()->isVisible());
    EXPECT_TRUE(frm->dialogs().tallyDialog()->lampFaded(1));
    frm->dialogs().tallyDialog()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().tallyDialog() == nullptr; }, 2000));
    frm->runCommand(QStringLiteral("ID_SourceLevelControl"));
    ASSERT_NE(frm->dialogs().levelDialog(), nullptr);
    EXPECT_TRUE(frm->dialogs().levelDialog()->findChild<LastKnownCaption*>()->isVisible());
    frm->dialogs().levelDialog()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().levelDialog() == nullptr; }, 2000));

    // It answers again: the whole map is asked for, and until it has come the
    // map stays the last known state.
    now = now.addSecs(118);
    port->written.clear();
    port->receive(QByteArray(1, static_cast<char>(0xEB)));
    EXPECT_EQ(frm->statusPanel(1)->text(), QStringLiteral("Connected - COM 1  (57600, 8, N, 1)"));
    EXPECT_TRUE(bar->text().startsWith(QLatin1String("Switcher answers again"))) << bar->text().toStdString();
    EXPECT_TRUE(xmap->model().lastKnown());
    rt->link().pollTick();
    EXPECT_EQ(port->written, QByteArray(1, static_cast<char>(0xE5)));
    for (int o = 1; o < sys.m.ChannelCount; ++o) report(o);
    EXPECT_TRUE(xmap->model().lastKnown());
    report(sys.m.ChannelCount);
    EXPECT_FALSE(xmap->model().lastKnown());
    EXPECT_FALSE(xmap->lastKnownCaption()->isVisible());
    EXPECT_FALSE(frm->statusPanel(1)->autoFillBackground());
    EXPECT_EQ(
        bar->text(),
        QStringLiteral("Switcher connected again at 14:05:05 \u2013 COM 1 on /dev/ttyS0 (not connected since "
                       "14:03:07)"));
    // ...and, while the switcher goes on answering its polls, the bar fades away.
    port->onWrite = [this] {
        if (port->written.endsWith(static_cast<char>(0xED)))
            QTimer::singleShot(0, frm.get(),
                               [this] { port->receive(QByteArray(1, static_cast<char>(0xEB))); });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->fading(); }, LinkBar::kBackShownMs + 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, LinkBar::kFadeMs + 2000));
}

TEST_F(ScreenTruth, ARetrieveSaysThePollIsPausedNotConnected)
{
    switcherLive();
    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    ASSERT_NE(frm->dialogs().retrieveDialog(), nullptr);
    QTest::mouseClick(frm->dialogs().retrieveDialog()->findChild<QPushButton*>(QStringLiteral("cmdOkSysInf")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rt->link().pollEnabled(); }, 3000));
    EXPECT_EQ(
        frm->statusPanel(1)->text(),
        QStringLiteral("Poll paused for the retrieve - COM 1 on /dev/ttyS0 (link not supervised meanwhile)"));
    frm->dialogs().retrieveDialog()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().retrieveDialog() == nullptr; }, 3000));
    EXPECT_EQ(frm->statusPanel(1)->text(), QStringLiteral("Connected - COM 1  (57600, 8, N, 1)"));
}

TEST_F(ScreenTruth, ATakeFromTheMapIsPendingThenNotConfirmedOrConfirmedByTheSwitchersMap)
{
    switcherLive();
    sys.m.TakeConfirmTimeout = 60;
    // The switcher falls silent; the operator takes output 5 <- input 3.
    switcherFallsSilent();
    const int before = takeFrames();
    xmap->setCurrentCell(5 + 1, 3 + 1);
    xmap->runTool(QStringLiteral("ID_Take"));
    EXPECT_EQ(takeFrames(), before + 1);
    EXPECT_EQ(xmap->model().mark(5, 3), Mark::Pending);
    EXPECT_TRUE(xmap->model()
                    .index(4, 2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QLatin1String(
                        "take pending: waiting for the switcher to confirm it (sent by Crosspoint view)")));
    xmap->runTool(QStringLiteral("ID_Take"));  // a repeated click while pending
    EXPECT_EQ(takeFrames(), before + 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return xmap->model().mark(5, 3) == Mark::NotConfirmed; }, 2000));
    const QStringList takes = records(QStringLiteral("Take"));
    ASSERT_FALSE(takes.isEmpty());
    EXPECT_TRUE(takes.last().startsWith(QStringLiteral("Take output 5 ")));
    EXPECT_TRUE(takes.last().contains(QStringLiteral(" \u2190 input 3 ")));
    EXPECT_TRUE(takes.last().endsWith(
        QStringLiteral("not confirmed by the switcher (mode 0x03, sent by Crosspoint view)")))
        << takes.last().toStdString();
    EXPECT_TRUE(xmap->model()
                    .index(4, 2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QLatin1String("take not confirmed by the switcher")));

    // The switcher back: a take confirmed by its map clears the mark.
    switcherLive();
    EXPECT_EQ(xmap->model().mark(5, 3), Mark::None);  // the new map of output 5 cleared it
    xmap->setCurrentCell(7 + 1, 2 + 1);
    xmap->runTool(QStringLiteral("ID_Take"));
    EXPECT_EQ(xmap->model().mark(7, 2), Mark::Pending);
    report(7, {2});
    EXPECT_EQ(xmap->model().mark(7, 2), Mark::None);
    EXPECT_EQ(xmap->model().picture(7, 2), XmapModel::Picture::GreenDot);
}

TEST_F(ScreenTruth, ASynchronizationWarningIsANoticeAndTheMapStillTakes)
{
    switcherLive();
    // A new database inhibits each output's own input: the switcher makes 3 <- 3.
    report(3, {3});
    NoticeArea* notices = frm->messages().noticeArea();
    ASSERT_EQ(notices->count(), 1);
    EXPECT_TRUE(notices->isVisible());
    EXPECT_TRUE(messages.empty());  // no box
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(notices->title(0), QStringLiteral("Synchronization Warning"));
    EXPECT_EQ(notices->details(0).size(), 1);
    EXPECT_TRUE(notices->details(0).at(0).startsWith(QLatin1String("Output 3 ")))
        << notices->details(0).at(0).toStdString();
    EXPECT_TRUE(notices->text(0).contains(notices->details(0).at(0)));
    // The activity record keeps the detail.
    const QStringList said = records(QStringLiteral("Message"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].toStdString(),
              (QStringLiteral("Synchronization Warning: Crosspoint selection received for Inhibited "
                              "Crosspoint. |  [") +
               notices->details(0).at(0) + QLatin1Char(']'))
                  .toStdString());

    // Another crosspoint is gathered into it, listed and not counted as a
    // repeat of the first; the same one again is.
    report(4, {4});
    EXPECT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->repeats(0), 2);
    EXPECT_FALSE(notices->heading(0).contains(QLatin1String("times"))) << notices->heading(0).toStdString();
    EXPECT_EQ(notices->details(0).size(), 2);
    report(4, {});
    report(4, {4});
    EXPECT_TRUE(notices->text(0).contains(notices->details(0).at(1) + QStringLiteral(" (2 times)")))
        << notices->text(0).toStdString();
    EXPECT_FALSE(notices->text(0).contains(notices->details(0).at(0) + QStringLiteral(" (")));

    // The operator's hands are free: a take through the map goes out.
    const int before = takeFrames();
    xmap->setCurrentCell(6 + 1, 2 + 1);
    xmap->runTool(QStringLiteral("ID_Take"));
    EXPECT_EQ(takeFrames(), before + 1);

    // Show in Activity selects the notice's latest record, then Dismiss.
    log->append(QStringLiteral("Take"), QStringLiteral("a later record"));
    QTest::mouseClick(notices->activityButton(0), Qt::LeftButton);
    ASSERT_NE(frm->docks().activityDock(), nullptr);
    EXPECT_TRUE(frm->docks().activityDock()->isVisible());
    ActivityWindow* activity = frm->docks().activityWindow();
    ASSERT_NE(activity, nullptr);
    const QModelIndexList chosen = activity->table()->selectionModel()->selectedRows(ActivityModel::Text);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].data().toString(), records(QStringLiteral("Message")).last());
    EXPECT_FALSE(activity->following());
    QTest::mouseClick(notices->dismissButton(0), Qt::LeftButton);
    EXPECT_EQ(notices->count(), 0);
    EXPECT_FALSE(notices->isVisible());
}

// A recall with the link lost stops there; its outcome is a notice over the
// views, not a text over the link's panel; an exit during a recall asks and
// the recall is recorded as abandoned.
TEST_F(ScreenTruth, ARecallStoppedByTheLinkIsANoticeAndAnExitDuringARecallAsks)
{
    switcherLive();
    Salvo s;
    s.name = QStringLiteral("Studio B");
    for (int o = 1; o <= 5; ++o) s.outputs[o] = {0, {o + 1}};
    ASSERT_TRUE(rt->salvos().store(s, {}, QStringLiteral("Test")).done);
    SalvoRecall& recall = rt->salvos().recaller();
    QString refusal;
    ASSERT_TRUE(rt->salvos().recall(s.name, Actor::desk(QStringLiteral("Salvos")), &refusal));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recall.takesSent() == 1; }, 2000));
    // The switcher answers nothing; the supervision calls the link down.
    rt->link().setLinkStatus(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recall.running(); }, 2000));
    EXPECT_EQ(recall.lastOutcome().takesSent, 1);
    NoticeArea* notices = frm->messages().noticeArea();
    ASSERT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->title(0), QStringLiteral("Salvo Recall"));
    EXPECT_TRUE(
        notices->text(0).startsWith(recall.lastOutcome().headline() + QStringLiteral("; 5 not reached")))
        << notices->text(0).toStdString();
    EXPECT_TRUE(notices->text(0).contains(QLatin1String("the link to the switcher went down")));
    EXPECT_NE(frm->statusBar()->currentMessage(), recall.lastOutcome().summary());
    EXPECT_EQ(records(QStringLiteral("Salvo")).last(), recall.lastOutcome().summary());

    // The link is back; a recall runs when the operator closes the window.
    switcherLive();
    ASSERT_TRUE(rt->salvos().recall(s.name, Actor::desk(QStringLiteral("Salvos")), &refusal));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recall.takesSent() == 1; }, 2000));
    frm->runCommand(QStringLiteral("ID_Exit"));
    QMessageBox* box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(
        box->text().startsWith(QStringLiteral("The salvo \"Studio B\" is being recalled (0 of 5 takes "
                                              "done) and will be abandoned")))
        << box->text().toStdString();
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    ASSERT_TRUE(answerExit(QMessageBox::Yes));
    EXPECT_FALSE(frm->isVisible());
    EXPECT_FALSE(recall.running());
    EXPECT_TRUE(
        records(QStringLiteral("Salvo"))
            .last()
            .startsWith(QStringLiteral("Salvo \"Studio B\" recalled by Salvos: abandoned after 1 of 5 "
                                       "takes (the program ended)")))
        << records(QStringLiteral("Salvo")).last().toStdString();
}

// A web token's preset taken: its outcome is a "Preset Take" notice, and an
// exit during the take asks, naming whose preset it is.
TEST_F(ScreenTruth, APresetsTakeIsItsOwnNoticeAndAnExitDuringItSaysWhose)
{
    switcherLive();
    const Actor anna =
        Actor::webToken(QStringLiteral("anna"), ActorRole::Operator, "anna-id", QStringLiteral("127.0.0.1"));
    Presets& presets = rt->presets();
    const auto select = [&] {
        for (int o = 1; o <= 3; ++o) ASSERT_TRUE(presets.select(anna, {o, o + 1}, TakeMode::of(0x02)).sent());
    };
    select();
    SalvoRecall& recall = rt->salvos().recaller();
    ASSERT_TRUE(presets.take(anna).sent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recall.takesSent() == 1; }, 2000));
    // The switcher answers nothing; the supervision calls the link down.
    rt->link().setLinkStatus(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recall.running(); }, 2000));
    NoticeArea* notices = frm->messages().noticeArea();
    ASSERT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->title(0), QStringLiteral("Preset Take"));
    EXPECT_TRUE(
        notices->text(0).startsWith(QStringLiteral("Preset of Web 127.0.0.1 token anna taken: stopped")))
        << notices->text(0).toStdString();

    switcherLive();
    select();
    ASSERT_TRUE(presets.take(anna).sent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recall.takesSent() == 1; }, 2000));
    frm->runCommand(QStringLiteral("ID_Exit"));
    QMessageBox* box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(
        box->text().startsWith(QStringLiteral("A preset taken by Web 127.0.0.1 token anna is being sent (0 "
                                              "of 3 takes done) and will be abandoned")))
        << box->text().toStdString();
    ASSERT_TRUE(answerExit(QMessageBox::Yes));
    EXPECT_FALSE(recall.running());
    EXPECT_TRUE(
        records(QStringLiteral("Preset"))
            .last()
            .startsWith(QStringLiteral("Preset of Web 127.0.0.1 token anna taken: abandoned after 1 of 3 "
                                       "takes (the program ended)")))
        << records(QStringLiteral("Preset")).last().toStdString();
}

TEST_F(ScreenTruth, AWarningStillTrueAtStartIsOneNoticeNotABox)
{
    // The switcher's first map after the start already holds two inhibited
    // crosspoints made (each output's own input is inhibited in a new database).
    port->receive(QByteArray(1, static_cast<char>(0xEB)));
    for (int o = 1; o <= sys.m.ChannelCount; ++o)
        report(o, o == 3 || o == 4 ? std::vector<int>{o} : std::vector<int>{});
    ASSERT_TRUE(health().live());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(frm->messages().boxes().empty());
    ASSERT_EQ(frm->messages().noticeArea()->count(), 1);
    EXPECT_EQ(frm->messages().noticeArea()->repeats(0), 2);
    EXPECT_EQ(frm->messages().noticeArea()->details(0).size(), 2);
}

TEST_F(ScreenTruth, ALostPortIsShownAsNotConnectedAtOnce)
{
    // The port went away under the program: closed, the bar says so at once
    // (the switcher had been live) and panel 1 is coloured.
    switcherLive();
    port->loseDevice();
    EXPECT_EQ(health().state(), LinkHealth::State::PortClosed);
    EXPECT_TRUE(frm->messages().linkBar()->isVisible());
    EXPECT_TRUE(frm->messages().linkBar()->text().endsWith(QLatin1String(": the port is not open")))
        << frm->messages().linkBar()->text().toStdString();
    EXPECT_TRUE(frm->statusPanel(1)->autoFillBackground());
    EXPECT_TRUE(xmap->model().lastKnown());

    // Takes with the port closed: no box for each, one notice that counts
    // them, and each refusal on the record.
    for (int o = 5; o <= 7; ++o) {
        xmap->setCurrentCell(o + 1, 2 + 1);
        xmap->runTool(QStringLiteral("ID_Take"));
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(frm->messages().boxes().empty());
    NoticeArea* notices = frm->messages().noticeArea();
    ASSERT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->title(0), QStringLiteral("Serial Port Closed"));
    EXPECT_EQ(notices->repeats(0), 3);
    EXPECT_TRUE(notices->heading(0).contains(QLatin1String("(3 times)")));
    EXPECT_EQ(records(QStringLiteral("Take"))
                  .filter(QStringLiteral("refused (the serial port is not open)"))
                  .size(),
              3);
}

TEST_F(ScreenTruth, TheLevelViewOpensWithNoFaderChosenAndTheWheelSendsNothingUntilOneIs)
{
    switcherLive();
    // And its gains: a fader moves only from the switcher's own.
    port->receive(BuildGainSettingsFrame({std::vector<int>(64, 64)}, FrameCounts::of(sys.m)));
    frm->link().decodeTick();
    frm->runCommand(QStringLiteral("ID_SourceLevelControl"));
    auto* level = qobject_cast<FrmInptLevel*>(frm->dialogs().levelDialog());
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(level));
    EXPECT_EQ(qobject_cast<QSlider*>(QApplication::focusWidget()), nullptr);
    EXPECT_FALSE(level->findChild<LastKnownCaption*>()->isVisible());  // live
    port->written.clear();
    for (int k = 0; k < FrmInptLevel::kPerRow; ++k) {
        level->scrollBar()->setValue(0);
        wheel(level->slider(k), 1);
    }
    EXPECT_TRUE(port->written.isEmpty());
    for (int k = 0; k < FrmInptLevel::kChannels; ++k) EXPECT_FALSE(level->slider(k)->hasFocus()) << k;

    // A click on Chan 3 chooses it: now the wheel changes its gain.
    level->scrollBar()->setValue(0);
    QSlider* chosen = level->slider(2);
    QTest::mouseClick(chosen, Qt::LeftButton, Qt::NoModifier, QPoint(chosen->width() / 2, 4));
    port->written.clear();
    wheel(chosen, 1);
    EXPECT_FALSE(port->written.isEmpty());
    EXPECT_EQ(static_cast<uint8_t>(port->written.at(0)), 0xE3);  // a gain command
    EXPECT_TRUE(level->windowTitle().contains(QLatin1String("dB ]"))) << level->windowTitle().toStdString();
}

}  // namespace
