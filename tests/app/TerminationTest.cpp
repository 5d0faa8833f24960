// SIGTERM and SIGINT reach the event loop as a signal, and a close asked for
// while a message box is up waits for the box instead of running the
// shutdown inside the box's event loop.
#include "AppFixture.h"

#include "app/TerminationSignals.h"
#include "views/FrmMain.h"

#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

TEST(TerminationSignals, SigtermAndSigintArriveOnTheEventLoop)
{
    TerminationSignals signals_;
    ASSERT_TRUE(signals_.installed());
    QSignalSpy spy(&signals_, &TerminationSignals::terminationRequested);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 2000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
}

using CloseDuringMessage = AppTest;

TEST_F(CloseDuringMessage, TheShutdownRunsOnceTheMessageBoxHasGone)
{
    FrmMain frm(*rt, folder.path());
    frm.setMessageSink([](const QString&, Ui::Icon, const QString&) {});
    frm.start();
    frm.setMessageSink({});  // real message boxes from here on

    bool shutDownInsideBox = false;
    QTimer::singleShot(200, &frm, [&] {
        frm.close();  // as the SIGTERM handler does
        shutDownInsideBox = !QFile::exists(folder.file(QStringLiteral("WorkingDb.md$")));
    });
    frm.showMessage(QStringLiteral("Comm Error"), Ui::Icon::Critical, QStringLiteral("a message"));
    EXPECT_FALSE(shutDownInsideBox);
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm.isVisible(); }, 3000));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Orvtolk.ini"))));
}

}  // namespace
