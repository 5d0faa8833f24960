// An exit that would drop panels or work asks first (default No) and a
// termination signal never does; closing the retrieve dialog while it
// retrieves asks, and a cancelled retrieve names what was not retrieved;
// every single-table send asks first while the switcher is not connected and
// a refused send gives one message.
#include "FrmMainFixture.h"
#include "support/FreePort.h"

#include "app/Reconfigure.h"
#include "panel/PanelCodec.h"
#include "panel/PanelService.h"
#include "serial/Counts.h"
#include "serial/Frames.h"
#include "serial/Senders.h"
#include "views/buttons/FrmButtons.h"
#include "views/common/AskFirst.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/labels/FrmAlphas.h"
#include "views/xmap/FrmXmap.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

class AskBeforeDropping : public FrmMainTest {
protected:
    // `count` soft panels connected over loopback.
    void connectPanels(int count)
    {
        PanelSettings s = CurrentPanelSettings(sys.m);
        s.softPanelSupport = true;
        // A free port may be taken by another test between the probe and
        // the listen: then another one is tried.
        bool listening = false;
        for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
            s.ipPort = freePort();
            listening = ApplyPanelSettings(*rt, s);
        }
        ASSERT_TRUE(listening);
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(s.ipPort));
            ASSERT_TRUE(socket->waitForConnected(2000));
            panels.push_back(std::move(socket));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.PanelCount == count; }, 3000)) << sys.m.PanelCount;
    }
    bool allPanelsDropped()
    {
        for (auto& p : panels)
            if (p->state() != QAbstractSocket::UnconnectedState) return false;
        return true;
    }

    std::vector<std::unique_ptr<QTcpSocket>> panels;
};

TEST_F(AskBeforeDropping, AnExitWithPanelsConnectedAsksAndNoKeepsThem)
{
    useStandInViews();
    frm->start();
    ASSERT_NO_FATAL_FAILURE(connectPanels(3));
    frm->runCommand(QStringLiteral("ID_Exit"));
    QMessageBox* box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Exit"));
    EXPECT_EQ(box->text(), QStringLiteral("3 soft panels are connected and will be disconnected.\n\n"
                                          "Exit Orv Intercom Control anyway?"));
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    // The close box of the window asks the same, once.
    frm->close();
    EXPECT_EQ(frm->exitQuestion()->box(), box);

    ASSERT_TRUE(answerExit(QMessageBox::No));
    QTest::qWait(50);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(sys.m.PanelCount, 3);
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));

    frm->runCommand(QStringLiteral("ID_Exit"));
    ASSERT_TRUE(answerExit(QMessageBox::Yes));
    EXPECT_FALSE(frm->isVisible());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return allPanelsDropped(); }, 2000));
}

// The question names the clients as they identified themselves: an
// automation client is not counted as a soft panel.
TEST_F(AskBeforeDropping, TheExitQuestionNamesThePanelPortsClientsByTheirKinds)
{
    useStandInViews();
    frm->start();
    ASSERT_NO_FATAL_FAILURE(connectPanels(3));
    for (const auto& [index, kind] : std::vector<std::pair<size_t, int>>{{0, 30}, {1, 51}}) {
        const size_t k = index;  // a lambda may not capture a structured binding (before C++20)
        ASSERT_TRUE(QTest::qWaitFor([&] { return panels[k]->bytesAvailable() > 0; }, 3000));
        panels[k]->readAll();
        panels[k]->write(PanelCodec::identifyAnswer(kind));
    }
    const auto identified = [&] {
        int n = 0;
        for (const FaceClient& c : rt->panel().faceClients()) n += c.kind.isEmpty() ? 0 : 1;
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return identified() == 2; }, 3000));
    frm->runCommand(QStringLiteral("ID_Exit"));
    QMessageBox* box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(),
              QStringLiteral("1 PLX-8 soft panel connection, 1 automation connection and 1 soft panel "
                             "are connected and will be disconnected.\n\n"
                             "Exit Orv Intercom Control anyway?"));
    ASSERT_TRUE(answerExit(QMessageBox::Yes));
}

TEST_F(AskBeforeDropping, AnExitDuringADownloadAsksAndNoLetsItRunOn)
{
    ASSERT_NO_FATAL_FAILURE(startDownloadOnAStalledLine());
    frm->runCommand(QStringLiteral("ID_Exit"));
    QMessageBox* box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(),
              QStringLiteral("A download is running and will stop after the table it is sending: "
                             "the switcher would hold the new data only in part.\n\n"
                             "Exit Orv Intercom Control anyway?"));
    ASSERT_TRUE(answerExit(QMessageBox::No));
    // The download goes on as if nothing had been asked.
    ASSERT_NE(frm->dialogs().downloadDialog(), nullptr);
    port->carryAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return port->bytesAccepted() > 1411 + 1028; }, 3000));
    EXPECT_TRUE(frm->isVisible());
    frm->requestClose();
}

// Tables still on the line ask too; a take's few bytes do not (the exit
// waits for the line either way).
TEST_F(AskBeforeDropping, AnExitWithTablesStillOnTheLineAsks)
{
    useStandInViews();
    frm->start();
    port->stallWrites = true;
    rt->link().sendWithPollOff(QStringLiteral("Inhibits"), [&] { return DownloadInhibitTable(sys, 9999); });
    const qint64 queued = port->bytesPending();
    ASSERT_GT(queued, 1000);
    frm->runCommand(QStringLiteral("ID_Exit"));
    QMessageBox* box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(
        QStringLiteral("%1 bytes for the switcher are still on their way; the program waits for the line to "
                       "carry them.")
            .arg(queued)))
        << box->text().toStdString();
    ASSERT_TRUE(answerExit(QMessageBox::No));
    EXPECT_TRUE(frm->isVisible());
    port->carryAll();
    frm->runCommand(QStringLiteral("ID_Exit"));
    EXPECT_EQ(frm->exitQuestion()->box(), nullptr);
    EXPECT_FALSE(frm->isVisible());
}

// A termination signal closes the window without a question, also while
// the question of an exit the operator chose is on the screen.
TEST_F(AskBeforeDropping, ATerminationSignalNeverAsks)
{
    useStandInViews();
    frm->start();
    ASSERT_NO_FATAL_FAILURE(connectPanels(2));
    frm->requestClose();
    EXPECT_EQ(frm->exitQuestion()->box(), nullptr);
    EXPECT_FALSE(frm->isVisible());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return allPanelsDropped(); }, 2000));
}

TEST_F(AskBeforeDropping, ATerminationSignalDuringTheExitQuestionClosesAtOnce)
{
    useStandInViews();
    frm->start();
    ASSERT_NO_FATAL_FAILURE(connectPanels(1));
    frm->runCommand(QStringLiteral("ID_Exit"));
    QPointer<QMessageBox> box = frm->exitQuestion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("1 soft panel is connected")));
    frm->requestClose();
    EXPECT_TRUE(box.isNull());
    EXPECT_FALSE(frm->isVisible());
}

// Closing the retrieve dialog by its close box or Escape while tables come
// in asks first; a cancelled retrieve names the tables it did not get.
TEST_F(AskBeforeDropping, ClosingTheRetrieveDialogAsksAndACancelNamesTheMissingTables)
{
    useStandInViews();
    frm->start();
    switcherAnswers();
    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    FrmSysInfo* dialog = frm->dialogs().retrieveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->written.contains('\xE7'); }, 3000));
    // The switcher's first tables: the output labels and the inhibits of
    // outputs 1 to 10.
    const FrameCounts counts = FrameCounts::of(sys.m);
    QByteArray frames = BuildLabelTableFrame(
        {kOutputLabels,
         std::vector<QByteArray>(static_cast<size_t>(sys.m.LabelCount), QByteArray("Studio  "))},
        counts);
    for (int o = 1; o <= 10; ++o)
        frames += BuildInhibitFrame({o, QString(sys.m.ChannelCount, QLatin1Char('0'))}, counts);
    port->receive(frames);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->session().rows().size() == 11; }, 3000));

    // Escape asks; No goes on retrieving.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QMessageBox* ask = dialog->cancelQuestion();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->defaultButton(), ask->button(QMessageBox::No));
    EXPECT_TRUE(ask->text().endsWith(QStringLiteral("Cancel the retrieve?")));
    ask->button(QMessageBox::No)->click();
    EXPECT_EQ(dialog->session().state(), RetrieveSession::State::Retrieving);
    EXPECT_TRUE(sys.m.RetrieveActive);
    EXPECT_NE(frm->dialogs().retrieveDialog(), nullptr);
    EXPECT_TRUE(messages.empty());

    // The close box asks the same; Yes cancels, and the outcome names what
    // is missing.
    dialog->closeByOperator();
    ask = dialog->cancelQuestion();
    ASSERT_NE(ask, nullptr);
    ask->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().retrieveDialog() == nullptr; }, 2000));
    EXPECT_FALSE(sys.m.RetrieveActive);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Retrieve Cancelled"));
    const QChar CR(13);
    EXPECT_EQ(
        messages[0].text,
        QStringLiteral("The retrieve was cancelled after 11 tables: the database now holds the switcher's "
                       "data only in part.") +
            CR + CR + QStringLiteral("Input labels were not retrieved") + CR +
            QStringLiteral("Opto data was not retrieved") + CR +
            QStringLiteral("The inhibits of outputs 11 to 64 were not retrieved") + CR +
            QStringLiteral("The relays of outputs 1 to 64 were not retrieved") + CR +
            QStringLiteral("Button data of stations 1 to 64 were not retrieved") + CR + CR +
            QStringLiteral("These keep their stored values. Retrieve all data again to bring the database "
                           "up to date."));
}

// "Send Alphas", "Send Inhibits", "Program Single Station" and "Send Opto
// Data Only" with the port closed: each asks first, No sends nothing, and
// Yes gives one message for the whole send.
TEST_F(AskBeforeDropping, ASingleSendWithThePortClosedAsksAndThenGivesOneMessage)
{
    frm->start();
    const auto allOpen = [&] {
        return frm->alphasView() != nullptr && frm->xmapView() != nullptr && frm->buttonsView() != nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor(allOpen, 5000));
    port->close();
    struct Case {
        QString title;
        QString what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Send Alphas"), QStringLiteral("Alphas"),
         [&] { frm->alphasView()->runTool(QStringLiteral("ID_DownloadAlphas")); }},
        {QStringLiteral("Send Inhibits"), QStringLiteral("Inhibits"),
         [&] { frm->xmapView()->runTool(QStringLiteral("ID_SendInhibits")); }},
        {QStringLiteral("Program Single Station"), QStringLiteral("Button and relay data of station 1"),
         [&] { frm->buttonsView()->runTool(QStringLiteral("ID_SendSingleStation")); }},
        {QStringLiteral("Send Opto Data Only"), QStringLiteral("Opto data"),
         [&] { frm->buttonsView()->runTool(QStringLiteral("ID_SendOptoData")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        messages.clear();
        c.run();
        QMessageBox* box = frm->dialogs().linkDownGuard()->box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), c.title);
        EXPECT_TRUE(box->text().startsWith(
            QStringLiteral("The switcher is not connected: the serial port is not open, COM 1.")));
        EXPECT_TRUE(box->text().endsWith(c.title + QStringLiteral(" anyway?"))) << box->text().toStdString();
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(port->writeCalls, 0);

        c.run();
        box = frm->dialogs().linkDownGuard()->box();
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Yes)->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, QStringLiteral("Serial Communications Error"));
        EXPECT_EQ(messages[0].text,
                  c.what +
                      QStringLiteral(" not sent: the serial port (COM 1) is not open. Choose File > Serial "
                                     "Port to open it, then send again.") +
                      QChar(13) + QChar(13) +
                      QStringLiteral("Error #  8018 - Operation valid only when the port is open"))
            << messages[0].text.toStdString();
        EXPECT_EQ(port->writeCalls, 0);
    }
}

}  // namespace
