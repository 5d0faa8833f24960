// A message box never stops the live link: the main window in-process with
// real message boxes (no message sink), the QSerialPort on the simulator's
// pseudo-terminal and a panel on loopback. While a box raised by switcher
// traffic is open, map changes still reach the panels, the status polls are
// still answered and a panel's link poll is answered too.
#include "SimProcess.h"

#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "panel/PanelCodec.h"
#include "panel/PanelReplyReader.h"
#include "serial/Frames.h"
#include "support/TestFolder.h"
#include "views/FrmMain.h"
#include "views/MessageBoxes.h"

#include <QElapsedTimer>

#include <algorithm>
#include <optional>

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

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// An automation client on the panel service.
class Panel {
public:
    bool connect(int port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (!m_socket.waitForConnected(3000)) return false;
        Reply r;
        if (!next(r, 3000) || r.kind != Reply::Kind::IdentifyRequest) return false;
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
    // Reads what the program sends until it has been quiet for `quietMs`
    // (a new panel is sent the whole map, one paced message an output).
    bool settle(int quietMs, int ms)
    {
        QElapsedTimer t, quiet;
        t.start();
        quiet.start();
        Reply r;
        while (t.elapsed() < ms) {
            if (next(r, 10))
                quiet.restart();
            else if (quiet.elapsed() >= quietMs)
                return true;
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
        ASSERT_TRUE(
            sim.start(QStringLiteral(SWITCHER_SIM_PATH), folder.file(QStringLiteral("switcher")), {}));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return linkUp(); }, 5000)) << status().toStdString();
        ASSERT_TRUE(panel.connect(ipPort));
        ASSERT_TRUE(panel.pollAnsweredUp(3000));
        ASSERT_TRUE(panel.settle(300, 15000));
    }

    void TearDown() override
    {
        if (frm) frm->close();
    }

    QString status() const { return frm->statusPanel(1)->text(); }
    bool linkUp() const
    {
        return sys.m.LinkState[0] == 1 && status().startsWith(QLatin1String("Connected - COM 1 on "));
    }
    std::vector<QMessageBox*> boxes() const { return frm->messageBoxes().boxes(); }

    // While the one open box stays open: a map change the switcher makes
    // reaches the panel at once, the link stays up and a panel's link poll
    // is answered, for `ms`.
    void expectTheLinkLivesOn(int ms)
    {
        ASSERT_EQ(boxes().size(), 1u);
        sim.command(QStringLiteral("xpoint 5 7 on"));  // the frame is on the line before "ok"
        // A frozen link never forwards it; a live one takes well under 50 ms
        // (bench/e2e measures it), the bound here leaves room for a loaded
        // machine and the sanitizer build.
        EXPECT_TRUE(panel.mapOf(5, 7, 500)) << "the map change did not reach the panel";
        EXPECT_EQ(sys.m.XpointMap.at(5, 7), 1);
        QElapsedTimer t;
        t.start();
        bool stayedUp = true;
        while (t.elapsed() < ms && stayedUp) {
            QTest::qWait(100);
            stayedUp = linkUp();
        }
        EXPECT_TRUE(stayedUp) << status().toStdString();
        EXPECT_TRUE(panel.pollAnsweredUp(1000));
        EXPECT_EQ(boxes().size(), 1u) << "the box went away by itself";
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 2000));
    EXPECT_EQ(boxes()[0]->windowTitle(), QStringLiteral("Synchronization Warning"));
    EXPECT_EQ(boxes()[0]->text(),
              QStringLiteral("Crosspoint selection received for Inhibited Crosspoint.\n"));
    EXPECT_TRUE(boxes()[0]->isModal());
    expectTheLinkLivesOn(10000);
}

// The master lacks the row of station 128: a label frame is saved in part
// and says so.
class LiveLinkBoxesRowMissing : public LiveLinkBoxes {
    void prepareMaster() override
    {
        System before;
        before.m.AppPath = folder.path() + QLatin1Char('/');
        ConfigDatabase db(before.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(before, db));
        QSqlQuery q(db.connection());
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum = 128")));
        q.finish();
        SaveConfigDatabase(before, db);
    }
};

TEST_F(LiveLinkBoxesRowMissing, APartlySavedLabelTableLeavesTheLinkRunning)
{
    sendLabels("Studio  ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 2000));
    EXPECT_EQ(boxes()[0]->windowTitle(), QStringLiteral("Serial Communications Error"));
    EXPECT_TRUE(boxes()[0]->text().endsWith(QLatin1String("This message only partially saved.")));
    expectTheLinkLivesOn(4000);
}

TEST_F(LiveLinkBoxes, AStoreErrorLeavesTheLinkRunningAndRepeatsGatherInOneBox)
{
    QSqlQuery q(rt->database()->connection());
    ASSERT_TRUE(
        q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Stations "
                              "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")));
    sendLabels("Studio  ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 2000));
    EXPECT_EQ(boxes()[0]->windowTitle(), QStringLiteral("Database Error"));
    EXPECT_TRUE(boxes()[0]->text().startsWith(QLatin1String("Error Storing Output Alpha Labels")))
        << boxes()[0]->text().toStdString();
    sendLabels("Again   ");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return boxes()[0]->informativeText().startsWith(QLatin1String("(2 times")); }, 2000))
        << boxes()[0]->informativeText().toStdString();
    expectTheLinkLivesOn(4000);
}

TEST_F(LiveLinkBoxes, SixtyFourInhibitedConnectionsGiveOneBoxThatListsThem)
{
    for (int i = 1; i <= 64; ++i) sim.command(QStringLiteral("xpoint %1 %1 on").arg(i));
    sim.command(QStringLiteral("send map"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(64, 64) == 1 && !boxes().empty(); }, 3000));
    QTest::qWait(200);
    ASSERT_EQ(boxes().size(), 1u);
    QMessageBox* box = boxes()[0];
    EXPECT_TRUE(box->informativeText().startsWith(QLatin1String("(64 times")))
        << box->informativeText().toStdString();
    const QStringList listed = box->detailedText().split(QLatin1Char('\n'));
    EXPECT_EQ(listed.size(), 64);
    EXPECT_TRUE(listed.contains(QStringLiteral("Output 64 \u2190 Input 64")));

    // Closing the window with the box open closes it and runs the shutdown
    // (once the line has carried what was still on its way to the switcher).
    frm->close();
    EXPECT_TRUE(boxes().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->isVisible(); }, 5000));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Tolk.mdb"))));
}

}  // namespace

#endif
