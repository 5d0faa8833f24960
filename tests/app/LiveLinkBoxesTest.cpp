// What the switcher's traffic raises never stops the live link nor takes the
// operator's hands: the main window in-process with real message boxes (no
// message sink), the QSerialPort on the simulator's pseudo-terminal and a
// panel on loopback. Such a message is a notice in the main window, not a
// box; while it is shown, map changes still reach the panels, the status
// polls are still answered and a panel's link poll is answered too.
#include "support/FreePort.h"
#include "support/SimProcess.h"

#include "app/Runtime.h"
#include "control/TakeTracker.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/SqlConnection.h"
#include "panel/PanelCodec.h"
#include "panel/PanelReplyReader.h"
#include "serial/Frames.h"
#include "support/TestFolder.h"
#include "views/common/MessageBoxes.h"
#include "views/main/ExitQuestion.h"
#include "views/main/FrmMain.h"
#include "views/main/MainMessages.h"
#include "views/main/NoticeArea.h"
#include "views/xmap/FrmXmap.h"

#include <QElapsedTimer>

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#ifdef SWITCHER_SIM_PATH

namespace {

using PanelReplyReader::Reply;

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// What a wait for an event may take at most on a loaded machine; a live link
// brings each of them in well under a second.
constexpr int kLiveLinkSafetyMs = 30000;

// An automation client on the panel service.
class Panel {
public:
    bool connect(int port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (!m_socket.waitForConnected(kLiveLinkSafetyMs)) return false;
        Reply r;
        if (!next(r, kLiveLinkSafetyMs) || r.kind != Reply::Kind::IdentifyRequest) return false;
        send(PanelCodec::identifyAnswer(30));
        return true;
    }
    void send(const QByteArray& b)
    {
        m_socket.write(b);
        m_socket.flush();
    }
    // The next reply of `kind`, skipping others, within `ms`.
    bool next(Reply& r, int ms, std::optional<Reply::Kind> kind = std::nullopt)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() <= ms) {
            m_buffer += m_socket.readAll();
            while (PanelReplyReader::readReply(m_buffer, r) != PanelReplyReader::ReadStatus::Incomplete) {
                if (!kind || r.kind == *kind) return true;
            }
            QTest::qWait(1);
        }
        return false;
    }
    // A map notification in which `output` has `input` within `ms`.
    bool mapOf(int output, int input, int ms)
    {
        QElapsedTimer t;
        t.start();
        Reply r;
        while (t.elapsed() <= ms) {
            if (!next(r, static_cast<int>(ms - t.elapsed()), Reply::Kind::XpointMap)) return false;
            for (const auto& o : r.outputs) {
                if (o.output == output &&
                    std::find(o.inputs.begin(), o.inputs.end(), input) != o.inputs.end())
                    return true;
            }
        }
        return false;
    }
    bool pollAnsweredUp(int ms)
    {
        send(PanelCodec::linkPoll());
        Reply r;
        QElapsedTimer t;
        t.start();
        while (next(r, static_cast<int>(ms - t.elapsed()))) {
            if (r.kind == Reply::Kind::LinkUp) return true;
            if (r.kind == Reply::Kind::LinkDown) return false;
        }
        return false;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

class LiveLinkBoxes : public ::testing::Test {
protected:
    // What the master holds before the program starts (a new database unless
    // a test says otherwise).
    virtual void prepareMaster() {}

    void SetUp() override
    {
        prepareMaster();
        ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), folder.file(QStringLiteral("switcher")),
                              {QStringLiteral("--trace"), folder.file(QStringLiteral("trace"))}));
        ipPort = freePort();
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("COM Device"), sim.link());
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("Yes"));
        ini.setValue(section, QStringLiteral("IP Port"), QString::number(ipPort));
        ASSERT_TRUE(ini.save());
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys);
        frm = std::make_unique<FrmMain>(*rt, folder.path());
        frm->start();  // no message sink: real boxes
        // The panel comes once the switcher's whole map is in: each map frame
        // of that read is a paced message to every panel (75 ms apiece),
        // and a change sent after them would wait behind them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return linkUp() && sys.m.MapComplete; }, kLiveLinkSafetyMs))
            << status().toStdString();
        ASSERT_TRUE(panel.connect(ipPort));
        ASSERT_TRUE(panel.pollAnsweredUp(kLiveLinkSafetyMs));
    }

    void TearDown() override
    {
        if (frm) frm->requestClose();  // as a termination signal: no question
    }

    QString status() const { return frm->statusPanel(1)->text(); }
    bool linkUp() const
    {
        return sys.m.LinkState[0] == 1 && status().startsWith(QLatin1String("Connected - COM 1 on "));
    }
    std::vector<QMessageBox*> boxes() const { return frm->messages().boxes().boxes(); }
    NoticeArea& notices() const { return *frm->messages().noticeArea(); }

    // The status polls the switcher has answered so far: each 0xEB it sent.
    int pollsAnswered() const
    {
        QFile f(folder.file(QStringLiteral("trace")));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        int n = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() == 3 && w[1] == ">") n += static_cast<int>(QByteArray::fromHex(w[2]).count('\xEB'));
        }
        return n;
    }

    // While the one notice is shown (and no box): a map change the switcher
    // makes reaches the panel, the switcher answers three more status polls
    // with the link up all along (three unanswered ones would take it down)
    // and a panel's link poll is answered. A frozen link forwards nothing and
    // polls no more.
    void expectTheLinkLivesOn()
    {
        ASSERT_EQ(notices().count(), 1);
        EXPECT_TRUE(notices().isVisible());
        EXPECT_TRUE(boxes().empty()) << "a box for what the switcher sent";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        sim.command(QStringLiteral("xpoint 5 7 on"));  // the frame is on the line before "ok"
        EXPECT_TRUE(panel.mapOf(5, 7, kLiveLinkSafetyMs)) << "the map change did not reach the panel";
        EXPECT_EQ(sys.m.XpointMap.at(5, 7), 1);
        const int answered = pollsAnswered();
        bool stayedUp = true;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                stayedUp = stayedUp && linkUp();
                return pollsAnswered() >= answered + 3 || !stayedUp;
            },
            kLiveLinkSafetyMs))
            << "the switcher answered " << pollsAnswered() - answered << " more status polls";
        EXPECT_TRUE(stayedUp) << status().toStdString();
        EXPECT_TRUE(panel.pollAnsweredUp(kLiveLinkSafetyMs));
        EXPECT_EQ(notices().count(), 1) << "the notice went away by itself";
    }

    // A label frame from the switcher, as its own "raw" command sends it.
    void sendLabels(const QByteArray& each)
    {
        LabelTableFrame f;
        f.kind = kOutputLabels;
        f.labels.assign(128, each);
        sim.command(QStringLiteral("raw ") + hex(BuildLabelTableFrame(f, FrameCounts{})));
    }

    TestFolder folder;
    SimProcess sim;
    System sys;
    std::unique_ptr<Runtime> rt;
    std::unique_ptr<FrmMain> frm;
    int ipPort = 0;
    Panel panel;
};

TEST_F(LiveLinkBoxes, TheSynchronizationWarningLeavesMapChangesPollsAndPanelsRunning)
{
    // A new database inhibits output 3 <- input 3.
    sim.command(QStringLiteral("xpoint 3 3 on"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().count() > 0; }, kLiveLinkSafetyMs));
    EXPECT_EQ(notices().title(0), QStringLiteral("Synchronization Warning"));
    EXPECT_TRUE(notices().text(0).startsWith(
        QLatin1String("Crosspoint selection received for Inhibited Crosspoint.")))
        << notices().text(0).toStdString();
    // The crosspoint by number and label.
    EXPECT_EQ(notices().details(0), QStringList{QStringLiteral("Output 3 Sta. 003 \u2190 Input 3 Inpt 003")});
    expectTheLinkLivesOn();

    // A take through the map view goes out and is confirmed while the notice
    // is shown.
    auto* xmap = qobject_cast<FrmXmap*>(frm->childView(QStringLiteral("frmXmap")));
    ASSERT_NE(xmap, nullptr);
    xmap->setCurrentCell(6 + 1, 2 + 1);  // output 6, input 2
    xmap->runTool(QStringLiteral("ID_Take"));
    EXPECT_EQ(rt->takes().mark({6, 2}), TakeTracker::Mark::Pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(6, 2) == 1; }, kLiveLinkSafetyMs));
    EXPECT_EQ(rt->takes().mark({6, 2}), TakeTracker::Mark::None);
    EXPECT_EQ(notices().count(), 1);
}

// The master lacks the row of station 128: a label frame is saved in part
// and says so.
class LiveLinkBoxesRowMissing : public LiveLinkBoxes {
    void prepareMaster() override
    {
        System before;
        before.m.AppPath = folder.path() + QLatin1Char('/');
        {
            ConfigDatabase db(before.m.AppPath);
            ASSERT_TRUE(OpenConfigDatabase(before, db));
            SaveConfigDatabase(before, db);
        }
        // In the master itself: a run whose working copy loses a row is
        // not copied back.
        SqlConnection master(before.m.AppPath + QStringLiteral("Tolk.mdb"));
        ASSERT_TRUE(master.open(nullptr));
        QSqlQuery q(master.database());
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum = 128")));
        q.finish();
    }
};

TEST_F(LiveLinkBoxesRowMissing, APartlySavedLabelTableLeavesTheLinkRunning)
{
    sendLabels("Studio  ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().count() > 0; }, kLiveLinkSafetyMs));
    EXPECT_EQ(notices().title(0), QStringLiteral("Serial Communications Error"));
    EXPECT_TRUE(notices().text(0).endsWith(QLatin1String("This message only partially saved.")));
    expectTheLinkLivesOn();
}

TEST_F(LiveLinkBoxes, AStoreErrorLeavesTheLinkRunningAndRepeatsGatherInOneNotice)
{
    QSqlQuery q(rt->database()->connection());
    ASSERT_TRUE(
        q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Stations "
                              "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")));
    sendLabels("Studio  ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().count() > 0; }, kLiveLinkSafetyMs));
    EXPECT_EQ(notices().title(0), QStringLiteral("Database Error"));
    EXPECT_TRUE(notices().text(0).startsWith(QLatin1String("Error Storing Output Alpha Labels")))
        << notices().text(0).toStdString();
    sendLabels("Again   ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices().repeats(0) == 2; }, kLiveLinkSafetyMs))
        << notices().repeats(0);
    expectTheLinkLivesOn();
}

TEST_F(LiveLinkBoxes, SixtyFourInhibitedConnectionsGiveOneNoticeThatListsThem)
{
    // One map frame for each change and the whole map again: 128 frames.
    int frames = 0;
    QObject counting;
    QObject::connect(&sys.live, &LiveState::mapChanged, &counting, [&frames](int, int) { ++frames; });
    for (int i = 1; i <= 64; ++i) sim.command(QStringLiteral("xpoint %1 %1 on").arg(i));
    sim.command(QStringLiteral("send map"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 128; }, kLiveLinkSafetyMs)) << frames;
    EXPECT_EQ(sys.m.XpointMap.at(64, 64), 1);
    ASSERT_EQ(notices().count(), 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(notices().repeats(0), 64);
    const QStringList listed = notices().details(0);
    EXPECT_EQ(listed.size(), 64);
    EXPECT_TRUE(listed.contains(QStringLiteral("Output 64 Sta. 064 \u2190 Input 64 Inpt 064")));
    // The notice names the first few and says where the rest are.
    EXPECT_TRUE(notices().text(0).contains(QLatin1String("and 56 more"))) << notices().text(0).toStdString();

    // Closing the window with the notice shown asks first (an automation
    // client, as it identified itself, is connected); Yes runs the shutdown
    // (once the line has carried what was still on its way to the switcher).
    frm->close();
    ASSERT_NE(frm->exitQuestion()->box(), nullptr);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(frm->exitQuestion()->box()->text().startsWith(
        QLatin1String("1 automation connection is connected and will be disconnected.")))
        << frm->exitQuestion()->box()->text().toStdString();
    frm->exitQuestion()->box()->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->isVisible(); }, kLiveLinkSafetyMs));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Tolk.mdb"))));
}

}  // namespace

#endif
