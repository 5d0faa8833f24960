// The activity log of a running main window with the real panel service and
// the switcher simulator: a panel's take with the panel's address, the link
// going and coming back (also the port itself), and a message box's text.
#include "support/FreePort.h"
#include "support/SimProcess.h"

#include "app/ActivityLog.h"
#include "app/ActivityLogFile.h"
#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "panel/PanelCodec.h"
#include "support/TestFolder.h"
#include "views/activity/ActivityWindow.h"
#include "views/common/MessageBoxes.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDocks.h"
#include "views/main/MainMessages.h"

#include <QComboBox>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#ifdef SWITCHER_SIM_PATH

namespace {

// What a wait for an event may take at most: a loaded machine takes seconds
// where an idle one takes a fraction of one.
constexpr int kActivitySafetyMs = 30000;

class ActivityLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            sim->start(QStringLiteral(SWITCHER_SIM_PATH), folder.file(QStringLiteral("switcher")), {}));
        ipPort = freePort();
        ASSERT_GT(ipPort, 0);
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("COM Device"), sim->link());
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("Yes"));
        ini.setValue(section, QStringLiteral("IP Port"), QString::number(ipPort));
        ASSERT_TRUE(ini.save());
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys);
        log = std::make_unique<ActivityLog>(logFolder.path());
        log->watch(sys);
        log->watchSessions(*rt);
        frm = std::make_unique<FrmMain>(*rt, folder.path());
        frm->setActivityLog(log.get());
        frm->start();
        ASSERT_TRUE(
            waitFor(QStringLiteral("Link"), QStringLiteral("Connected - COM 1 on "), kActivitySafetyMs));
    }

    void TearDown() override
    {
        // The window may be missing here: the test destroys it itself at its end, and an assertion
        // that fails early in SetUp leaves before it is built, yet TearDown still runs.
        if (frm) frm->close();
    }

    // A record of `category` whose text contains `text` comes within `ms`.
    bool waitFor(const QString& category, const QString& text, int ms)
    {
        // qWaitFor keeps the event loop running, so sockets and timers of this thread go on
        // working. An older record satisfies the wait as well, since has() searches from the first
        // record on.
        return QTest::qWaitFor([&] { return has(category, text); }, ms);
    }
    bool has(const QString& category, const QString& text) const
    {
        for (const ActivityRecord& r : log->records())
            if (r.category == category && r.text.contains(text)) return true;
        return false;
    }
    QString dump() const
    {
        QString out;
        for (const ActivityRecord& r : log->records())
            out += r.category + QLatin1Char(' ') + r.text + QLatin1Char('\n');
        return out;
    }
    QString fileText()
    {
        log->file()->flush();
        QFile f(log->file()->path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Members are destroyed from the bottom up: the window before the log it was given, the log
    // before the runtime and the system it watches, the folders last.
    TestFolder folder;
    TestFolder logFolder;
    // Held by pointer so that a test can end the process halfway with reset().
    std::unique_ptr<SimProcess> sim = std::make_unique<SimProcess>();
    System sys;
    std::unique_ptr<Runtime> rt;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<FrmMain> frm;
    int ipPort = 0;
};

TEST_F(ActivityLive, APanelTakeALinkLossAndItsReturnAndAMessageBoxAreRecorded)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.MapComplete; }, kActivitySafetyMs));
    // A PLX-8 soft panel takes input 3 to output 5 (listen on).
    QTcpSocket panel;
    panel.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(ipPort));
    ASSERT_TRUE(panel.waitForConnected(kActivitySafetyMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.bytesAvailable() > 0; }, kActivitySafetyMs));
    panel.readAll();
    panel.write(PanelCodec::identifyAnswer(51));
    const QString who = QStringLiteral("127.0.0.1:%1").arg(panel.localPort());
    ASSERT_TRUE(
        waitFor(QStringLiteral("Panel"), who + QStringLiteral(" identified as kind 51"), kActivitySafetyMs))
        << dump().toStdString();
    panel.write(PanelCodec::takeRequest(0x24, 2, 4));
    ASSERT_TRUE(waitFor(QStringLiteral("Take"),
                        QStringLiteral("Panel slot 1 (") + who +
                            QStringLiteral(", kind 51, PLX-8 soft panel connection): "
                                           "input 3 to output 5 (listen on, mode 0x02)"),
                        kActivitySafetyMs))
        << dump().toStdString();
    // The switcher's answer: output 5 now hears input 3.
    EXPECT_TRUE(waitFor(QStringLiteral("Map"), QStringLiteral("output 5: input 3 ("), kActivitySafetyMs))
        << dump().toStdString();

    // The switcher stops answering, then answers again.
    sim->command(QStringLiteral("silent on"));
    EXPECT_TRUE(waitFor(QStringLiteral("Link"), QStringLiteral("Not Connected - COM 1"), kActivitySafetyMs))
        << dump().toStdString();
    const auto ups = [&] {
        int n = 0;
        for (const ActivityRecord& r : log->records())
            n += r.category == QLatin1String("Link") && r.text.startsWith(QLatin1String("Connected")) ? 1 : 0;
        return n;
    };
    sim->command(QStringLiteral("silent off"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups() == 2; }, kActivitySafetyMs)) << dump().toStdString();

    // A box: an inhibited crosspoint reported by the switcher (a new
    // database inhibits output 3 <- input 3).
    sim->command(QStringLiteral("xpoint 3 3 on"));
    EXPECT_TRUE(waitFor(
        QStringLiteral("Message"),
        QStringLiteral("Synchronization Warning: Crosspoint selection received for Inhibited Crosspoint."),
        kActivitySafetyMs))
        << dump().toStdString();
    frm->messages().boxes().closeAll();

    // The device goes away and comes back on the same path.
    const QString link = sim->link();
    sim->command(QStringLiteral("close"));
    EXPECT_TRUE(waitFor(QStringLiteral("Link"), QStringLiteral("Port lost: ") + link, kActivitySafetyMs))
        << dump().toStdString();
    sim.reset();  // its link goes with it
    SimProcess back;
    ASSERT_TRUE(back.start(QStringLiteral(SWITCHER_SIM_PATH), link, {}));
    EXPECT_TRUE(waitFor(QStringLiteral("Link"), QStringLiteral("Port reopened: ") + link, kActivitySafetyMs))
        << dump().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups() == 3; }, kActivitySafetyMs)) << dump().toStdString();

    // The same records are in the file and in the window.
    const QString file = fileText();
    EXPECT_TRUE(file.contains(QStringLiteral("\tTake\tPanel slot 1 (") + who)) << file.toStdString();
    EXPECT_TRUE(file.contains(QStringLiteral("\tMessage\tSynchronization Warning: ")));
    EXPECT_TRUE(file.contains(QStringLiteral("\tLink\tPort reopened: ")));
    frm->runCommand(QStringLiteral("ID_Activity"));
    log->flushBatch();
    ActivityWindow* w = frm->docks().activityWindow();
    ASSERT_NE(w, nullptr);
    w->categoryBox()->setCurrentIndex(w->categoryBox()->findText(QStringLiteral("Take")));
    ASSERT_EQ(w->model().rowCount(), 1);
    EXPECT_TRUE(w->model().index(0, ActivityModel::Text).data().toString().contains(who));
    frm->close();
    frm.reset();
}

}  // namespace

#endif
