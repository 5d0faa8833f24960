// SIGTERM, SIGINT, SIGHUP and SIGQUIT reach the event loop as a signal; a
// close asked for while message boxes are up closes them and runs the normal
// shutdown, and a message of the shutdown itself stays on the screen until
// it is read.
#include "AppFixture.h"

#include "app/TerminationSignals.h"
#include "views/common/MessageBoxes.h"
#include "views/main/FrmMain.h"
#include "views/main/MainMessages.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

TEST(TerminationSignals, SigtermSigintSighupAndSigquitArriveOnTheEventLoop)
{
    TerminationSignals signals_;
    ASSERT_TRUE(signals_.installed());
    QSignalSpy spy(&signals_, &TerminationSignals::terminationRequested);
    const int sent[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    for (int sig : sent) ::raise(sig);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 4; }, 2000));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(spy.at(i).at(0).toInt(), sent[i]);
}

using CloseDuringMessage = AppTest;

TEST_F(CloseDuringMessage, OpenBoxesCloseAndTheShutdownRuns)
{
    FrmMain frm(*rt, folder.path());
    frm.messages().setMessageSink([](const QString&, Ui::Icon, const QString&) {});
    frm.start();
    frm.messages().setMessageSink({});  // real message boxes from here on

    // Showing a message returns at once.
    frm.messages().showMessage(QStringLiteral("Comm Error"), Ui::Icon::Critical, QStringLiteral("a message"));
    frm.messages().showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                               QStringLiteral("another"));
    ASSERT_EQ(frm.messages().boxes().boxes().size(), 2u);
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));

    frm.requestClose();  // as the SIGTERM handler does
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(frm.messages().boxes().boxes().empty());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Orvtolk.ini"))));
}

TEST_F(CloseDuringMessage, AShutdownMessageOutlivesTheWindowUntilASecondClose)
{
    FrmMain frm(*rt, folder.path());
    frm.messages().setMessageSink([](const QString&, Ui::Icon, const QString&) {});
    frm.start();
    frm.messages().setMessageSink({});
    // The copy-back cannot replace the master: it is a folder now.
    QFile::remove(folder.file(QStringLiteral("Tolk.mdb")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Tolk.mdb")));

    frm.close();
    EXPECT_FALSE(frm.isVisible());
    ASSERT_EQ(frm.messages().boxes().boxes().size(), 1u);
    QMessageBox* box = frm.messages().boxes().boxes()[0];
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Database Error"));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), nullptr);  // not hidden with the main window

    frm.requestClose();  // a second SIGTERM ends it too
    EXPECT_TRUE(frm.messages().boxes().boxes().empty());
}

}  // namespace
