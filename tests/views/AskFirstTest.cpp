// Sessions started while the switcher is not connected ask first, a Cancel
// that would cut a download short asks first, and neither question holds the
// event loop; the outcome of a send shows in the status bar.
#include "FrmMainFixture.h"

#include "serial/DownloadSession.h"
#include "serial/Senders.h"
#include "views/common/AskFirst.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

void answer(QMessageBox* box, QMessageBox::StandardButton choice)
{
    ASSERT_NE(box, nullptr);
    box->button(choice)->click();
}

TEST_F(FrmMainTest, SessionsStartedWhileTheSwitcherIsNotConnectedAskFirstWithoutWaiting)
{
    struct Case {
        const char* command;
        bool buttonDataOnly;
        const char* title;
        const char* lastLine;
    };
    const Case cases[] = {
        {"ID_RetreiveData", false, "Retreive All Data", "Retrieve all data anyway?"},
        {"ID_SendData", false, "Send All Data", "Send all data anyway?"},
        {nullptr, true, "Send All Button Data", "Send all button data anyway?"},  // the buttons view's tool
    };
    useStandInViews();
    frm->start();
    ASSERT_EQ(sys.m.LinkState[0], 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto run = [&] {
            if (c.command != nullptr) {
                frm->runCommand(QString::fromLatin1(c.command));
            } else {
                frm->showDownloadDialog(DownloadKind::ButtonData);
            }
        };
        // The call returns with the question on the screen; timers run on.
        bool timerRan = false;
        QTimer::singleShot(0, frm.get(), [&] { timerRan = true; });
        run();
        QMessageBox* box = frm->dialogs().linkDownGuard()->box();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), QLatin1String(c.title));
        EXPECT_TRUE(
            box->text().startsWith(QStringLiteral("The switcher is not connected: it does not answer the "
                                                  "status poll on COM 1")));
        EXPECT_TRUE(box->text().endsWith(QLatin1String(c.lastLine)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 1000));
        EXPECT_TRUE(frm->dialogs().modalOpen());
        EXPECT_EQ(frm->dialogs().retrieveDialog(), nullptr);
        EXPECT_EQ(frm->dialogs().downloadDialog(), nullptr);

        // No: nothing starts.
        answer(box, QMessageBox::No);
        EXPECT_FALSE(frm->dialogs().modalOpen());
        EXPECT_EQ(frm->dialogs().retrieveDialog(), nullptr);
        EXPECT_EQ(frm->dialogs().downloadDialog(), nullptr);

        // Yes: the session's dialog opens, of the kind asked for.
        run();
        answer(frm->dialogs().linkDownGuard()->box(), QMessageBox::Yes);
        if (c.command != nullptr && QLatin1String(c.command) == QLatin1String("ID_RetreiveData")) {
            ASSERT_NE(frm->dialogs().retrieveDialog(), nullptr);
            frm->dialogs().retrieveDialog()->cancelButton()->click();
        } else {
            ASSERT_NE(frm->dialogs().downloadDialog(), nullptr);
            EXPECT_EQ(frm->dialogs().downloadDialog()->session().buttonDataOnly(), c.buttonDataOnly);
            frm->dialogs().downloadDialog()->cancelButton()->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->dialogs().modalOpen(); }, 2000));
    }

    // While the switcher answers there is nothing to ask.
    switcherAnswers();
    frm->runCommand(QStringLiteral("ID_SendData"));
    EXPECT_EQ(frm->dialogs().linkDownGuard()->box(), nullptr);
    ASSERT_NE(frm->dialogs().downloadDialog(), nullptr);
    frm->dialogs().downloadDialog()->cancelButton()->click();
}

TEST_F(FrmMainTest, CancellingARunningDownloadAsksFirstAndTheDownloadGoesOnMeanwhile)
{
    useStandInViews();
    frm->start();
    switcherAnswers();
    sys.m.DownloadInterval = 20;
    frm->showDownloadDialog(DownloadKind::ButtonData);  // "Send All Button Data"
    FrmDownProg* dialog = frm->dialogs().downloadDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    DownloadSession& session = dialog->session();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.cancelCutsShort(); }, 2000));

    // Escape asks, and No lets the download run on.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_NE(dialog->cancelQuestion(), nullptr);
    EXPECT_TRUE(dialog->cancelQuestion()->isVisible());
    const int sent = session.tablesSent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.tablesSent() > sent; }, 2000));
    answer(dialog->cancelQuestion(), QMessageBox::No);
    EXPECT_EQ(session.state(), DownloadSession::State::Running);

    // Cancel asks again, and Yes stops at the end of the table being sent.
    dialog->cancelButton()->click();
    answer(dialog->cancelQuestion(), QMessageBox::Yes);
    EXPECT_EQ(session.state(), DownloadSession::State::Stopping);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().downloadDialog() == nullptr; }, 2000));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Download Cancelled"));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral(" to 64 were not sent")));
    EXPECT_TRUE(frm->statusBar()->currentMessage().startsWith(QStringLiteral("Download cancelled after ")));
}

TEST_F(FrmMainTest, ASendsOutcomeShowsInTheStatusBarOnceTheLineHasCarriedIt)
{
    useStandInViews();
    frm->start();
    const QString panel1 = frm->statusPanel(1)->text();
    port->stallWrites = true;
    rt->link().sendWithPollOff(QStringLiteral("Inhibits"), [&] { return DownloadInhibitTable(sys, 9999); });
    EXPECT_TRUE(frm->statusBar()->currentMessage().isEmpty());
    port->carryAll();
    EXPECT_EQ(frm->statusBar()->currentMessage(), QStringLiteral("Inhibits sent: 64 tables"));
    EXPECT_EQ(frm->statusPanel(1)->text(), panel1);  // panel 1 keeps its text
    // A few seconds later panel 1 shows again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->statusBar()->currentMessage().isEmpty(); }, 8000));
    EXPECT_TRUE(frm->statusPanel(1)->isVisible());
}

}  // namespace
