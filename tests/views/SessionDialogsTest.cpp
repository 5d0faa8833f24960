// The retrieve and download dialogs show their sessions' state: texts with
// their line breaks, captions, list, bar and buttons.
#include "core/System.h"
#include "serial/FrameCodec.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Each test below builds its own run: a fake port, a system sized by fixed counts and a real link,
// from which it makes a session and then the dialog over that session. The tests drive the dialog
// through its buttons and read back its labels, list and bar. No switcher answers here, so a test
// that needs retrieved frames hands them to the session itself. Each run ends by checking that the
// link's poll is enabled again.
struct DialogRun {
    // The members are already built when this body runs, so the link exists before the system gets
    // its port. EXPECT is used because a fatal ASSERT returns from its function, which a
    // constructor does not allow.
    DialogRun()
    {
        sys.port = &port;
        EXPECT_TRUE(port.open(QStringLiteral("/dev/fake")));  // a fake port opens unless told to refuse
        // 64 stations make station 64 the last one, which the retrieve test relies on to reach
        // completion.
        sys.m.StationCount = 64;
        sys.m.ChannelCount = 64;
        sys.m.ButtonCount = 32;
        sys.m.RelayCount = 64;
        sys.m.DownloadInterval = 50;
    }
    // The order matters: the link is built on sys, and sys keeps a pointer to the port.
    // Destruction runs backwards, so the port outlives both.
    FakeSerialPort port;
    System sys;
    SwitcherLink link{sys};
};

// Joins the three columns so that a row is compared in one step. The row must exist: topLevelItem
// gives null for an index out of range, and the item is used unchecked.
QStringList rowTexts(const QTreeWidget* list, int row)
{
    const QTreeWidgetItem* item = list->topLevelItem(row);
    return {item->text(0), item->text(1), item->text(2)};
}

TEST(RetrieveDialog, ShowsTheExplanationThenTheListOfFramesUntilCompletion)
{
    DialogRun run;
    RetrieveSession session(run.sys, run.link);
    FrmSysInfo dialog(session);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Retrieve System Data"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog.explanationLabel()->text(),
              QStringLiteral("Preparing to Request System Information from the Switcher. This information "
                             "Includes\n Alpha Labels, Button and Relay Programming and Crosspoint Inhibits. "
                             "Click 'Ok' to \ncontinue and reprogram the existing Computer Information, or "
                             "select 'Cancel' to abort."));
    EXPECT_TRUE(dialog.explanationLabel()->isVisible());
    EXPECT_FALSE(dialog.list()->isVisible());
    const QTreeWidgetItem* header = dialog.list()->headerItem();
    EXPECT_EQ((QStringList{header->text(0), header->text(1), header->text(2)}),
              (QStringList{QStringLiteral("Message Description"), QStringLiteral("Size"),
                           QStringLiteral("Status")}));
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("&Ok"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("&Cancel"));

    dialog.okButton()->click();
    EXPECT_FALSE(dialog.explanationLabel()->isVisible());
    EXPECT_TRUE(dialog.list()->isVisible());
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());

    dialog.session().updateStatus({static_cast<uint8_t>(FrameType::InhibitMap), 1,
                                   QStringLiteral("Output 1 Inhibit Map"), 21, 1, SwitcherTable::Inhibits});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Retrieving System Data ( 21 Bytes)"));
    dialog.session().updateStatus({static_cast<uint8_t>(FrameType::ButtonData), 64,
                                   QStringLiteral("Station 64 Button Data"), 645, 0, SwitcherTable::Buttons});
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 2);
    EXPECT_EQ(rowTexts(dialog.list(), 0),
              (QStringList{QStringLiteral("Output 1 Inhibit Map"), QStringLiteral("21 Bytes"),
                           QStringLiteral("Failed Csum")}));
    EXPECT_EQ(rowTexts(dialog.list(), 1), (QStringList{QStringLiteral("Station 64 Button Data"),
                                                       QStringLiteral("645 Bytes"), QStringLiteral("OK")}));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Retrieval Completed (666 Bytes)"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_FALSE(dialog.cancelButton()->isEnabled());

    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.reject();  // Escape does nothing once Cancel is disabled
    EXPECT_EQ(finished.count(), 0);
    dialog.okButton()->click();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
    EXPECT_TRUE(run.link.pollEnabled());
}

TEST(RetrieveDialog, EscapeWhileRetrievingCancels)
{
    DialogRun run;
    RetrieveSession session(run.sys, run.link);
    FrmSysInfo dialog(session);
    dialog.show();
    dialog.okButton()->click();
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.reject();
    // The dialog has finished by the time reject returns, so no wait is needed.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(run.sys.m.RetrieveActive);
    EXPECT_TRUE(run.link.pollEnabled());
}

TEST(DownloadDialog, ExplainsTheKindOfDownloadThenShowsTheEstimateAndTheBar)
{
    struct Row {
        bool buttonsOnly;
        const char* explanation;
        const char* total;
        int maximum;
    };
    // The bar's maximum is a tenth of the total bytes, rounded down: 22787 gives 2278 and 20736
    // gives 2073.
    const Row rows[] = {
        {false,
         "Preparing to Transmit System Information to the Switcher. This information Includes\n Alpha "
         "Labels, Button and Relay Programming and Crosspoint Inhibits. Click 'Ok' \nto continue and "
         "reprogram the existing System Information, or select 'Cancel' to abort.",
         "System Download Progress (22787 Total Bytes)", 2278},
        {true,
         "Preparing to Transmit Button Programming Information to the Switcher. Click 'Ok' \nto continue "
         "and reprogram the existing System Button Information, or select 'Cancel' to abort.",
         "System Download Progress (20736 Total Bytes)", 2073},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.buttonsOnly);
        // A fresh run for each row, so that nothing left by the first download reaches the second.
        DialogRun run;
        DownloadSession session(run.sys, run.link,
                                row.buttonsOnly ? DownloadKind::ButtonData : DownloadKind::AllData);
        FrmDownProg dialog(session);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Download System Data"));
        // The result is zero only if neither the close button nor the minimize and maximize
        // buttons are set.
        EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
        EXPECT_EQ(dialog.explanationLabel()->text(), QLatin1String(row.explanation));
        EXPECT_TRUE(dialog.explanationLabel()->isVisible());
        EXPECT_FALSE(dialog.downloadLabel()->isVisible());
        EXPECT_EQ(dialog.downloadLabel()->text(), QStringLiteral("System Download Progress (?? Bytes)"));
        EXPECT_FALSE(dialog.progressBar()->isVisible());

        dialog.okButton()->click();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Download Status"));
        EXPECT_FALSE(dialog.explanationLabel()->isVisible());
        EXPECT_TRUE(dialog.downloadLabel()->isVisible());
        EXPECT_EQ(dialog.downloadLabel()->text(), QLatin1String(row.total));
        EXPECT_TRUE(dialog.progressBar()->isVisible());
        EXPECT_EQ(dialog.progressBar()->minimum(), 1);
        EXPECT_EQ(dialog.progressBar()->maximum(), row.maximum);
        EXPECT_EQ(dialog.progressBar()->value(), 1);

        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.cancelButton()->click();  // before the first table: the sequence stops at once
        // wait succeeds only for a signal that comes while it runs, so the dialog must finish from
        // the event loop and not inside the click.
        EXPECT_TRUE(finished.wait(2000));
        EXPECT_TRUE(run.link.pollEnabled());
    }
}

}  // namespace
