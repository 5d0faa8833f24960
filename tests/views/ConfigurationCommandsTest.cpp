// The File commands that replace the configuration, and the labels view's
// CSV import, in the running main window with its real views.
#include "FrmMainFixture.h"

#include "app/StartUp.h"

#include "core/TableCursor.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "support/FileBytes.h"
#include "support/StationStore.h"
#include "support/StoredLabel.h"
#include "views/buttons/ButtonsTile.h"
#include "views/buttons/FrmButtons.h"
#include "views/common/MessageBoxes.h"
#include "views/dialogs/FrmRestore.h"
#include "views/labels/AlphasColumns.h"
#include "views/labels/AlphasModel.h"
#include "views/labels/FrmAlphas.h"
#include "views/labels/FrmImportReport.h"
#include "views/labels/LabelsTransfer.h"
#include "views/main/ConfigCommands.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

using namespace AlphasColumns;

// Each test here begins with a started window and an open configuration. A test that must prepare
// files before the start cannot use this fixture.
class ConfigurationCommands : public FrmMainTest {
protected:
    void SetUp() override
    {
        frm->start();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use ConfigDb
        // without asking again.
        ASSERT_NE(sys.m.ConfigDb, nullptr);
    }
    // Writes through the program's own cursor, so the change lands in the working copy. The views
    // are not told: a grid that should show it has to read again.
    void setLabel(int station, const QString& label)
    {
        // The order matters: seek chooses the row, edit opens it for change, and update writes
        // what setValue put there.
        TableCursor& rs = *sys.m.StationsRs;
        ASSERT_TRUE(rs.seek(station));
        ASSERT_TRUE(rs.edit());
        rs.setValue(QStringLiteral("Label"), label);
        ASSERT_TRUE(rs.update());
    }
    // Station 5 is read from row 4, which is right only while the grid is sorted by station,
    // ascending.
    QString shownLabel(int station) const
    {
        FrmAlphas* alphas = frm->alphasView();
        return alphas && alphas->model() ? alphas->model()->index(station - 1, StationLabel).data().toString()
                                         : QStringLiteral("<no view>");
    }
    // The folder is worked out from the master's path, so this needs an open configuration.
    Backups backups() const { return Backups::besideMaster(sys.m.ConfigDb->masterPath()); }
};

TEST_F(ConfigurationCommands, RestoreListsTheBackupsAsksAndTheViewsShowTheRestoredConfiguration)
{
    setLabel(5, QStringLiteral("BEFORE"));
    DbError err;
    // Keeps the working copy while it still says BEFORE. The label changed next is then the
    // difference between the backup and the configuration in use.
    ASSERT_TRUE(backups().keep(sys.m.ConfigDb->workingPath(), Backups::Reason::Retrieve, &err));
    setLabel(5, QStringLiteral("AFTER"));
    frm->alphasView()->model()->sortBy(Station, Qt::AscendingOrder);  // the grid re-reads
    ASSERT_EQ(shownLabel(5), QStringLiteral("AFTER"));

    frm->runCommand(QString::fromLatin1(ConfigCommands::kRestore));
    FrmRestore* dialog = frm->configCommands()->restoreDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(frm->dialogs().modalOpen());
    ASSERT_EQ(dialog->list()->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = dialog->list()->topLevelItem(0);
    // Column 1 gives the reason the backup was kept, column 2 its size.
    EXPECT_EQ(item->text(1), QStringLiteral("Before a retrieve"));
    EXPECT_TRUE(item->text(2).endsWith(QStringLiteral(" KB")));
    EXPECT_TRUE(dialog->restoreButton()->isEnabled());

    // Restore asks first; Cancel changes nothing.
    dialog->restoreButton()->click();
    ASSERT_NE(dialog->confirmation(), nullptr);
    EXPECT_TRUE(
        dialog->confirmation()->text().startsWith(QStringLiteral("Restore the configuration backed up on ")));
    EXPECT_TRUE(dialog->confirmation()->text().contains(QStringLiteral("(before a retrieve)?")));
    EXPECT_TRUE(
        dialog->confirmation()->text().contains(QStringLiteral("It replaces the configuration in use")));
    dialog->confirmation()->button(QMessageBox::Cancel)->click();
    // Gives the answer a turn of the event loop to take effect. Without it, a restore started by
    // mistake could go unseen by the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(storedLabel(sys.m.ConfigDb->workingPath(), 5), QStringLiteral("AFTER"));
    // Cancel closes only the question; the same list stays open, and the second attempt goes on
    // from it.
    ASSERT_EQ(frm->configCommands()->restoreDialog(), dialog);

    QSignalSpy reopened(frm.get(), &FrmMain::viewsReopened);
    dialog->restoreButton()->click();
    QAbstractButton* yes = nullptr;
    // The confirming button is found by its text, with the ampersand that marks its shortcut key;
    // Cancel above could be found as a standard button.
    for (QAbstractButton* b : dialog->confirmation()->buttons())
        if (b->text() == QStringLiteral("&Restore")) yes = b;
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.count() == 1; }, 5000));
    EXPECT_FALSE(frm->dialogs().modalOpen());

    // The views show the restored label at once.
    EXPECT_EQ(shownLabel(5), QStringLiteral("BEFORE"));
    // tile() and outputLabel() take the station number itself, unlike the model's rows, which
    // count from 0.
    EXPECT_EQ(frm->buttonsView()->tile(5)->caption(), QStringLiteral("BEFORE"));
    EXPECT_EQ(frm->xmapView()->model().outputLabel(5), QStringLiteral("BEFORE"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().title, QStringLiteral("Restore Configuration"));
    EXPECT_TRUE(messages.back().text.contains(QStringLiteral("has been restored.")));

    // What it replaced is a backup of its own, so the restore can be undone.
    const std::vector<Backups::Entry> list = backups().list();
    // One is the backup kept at the top of the test, the other the configuration the restore
    // replaced, which is the newer and so comes first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().reason, Backups::Reason::Restore);
    EXPECT_EQ(storedLabel(list.front().path, 5), QStringLiteral("AFTER"));
    // Called directly, restoreFrom asks no question, so no dialog has to be answered here.
    ASSERT_TRUE(frm->configCommands()->restoreFrom(list.front().path));
    // The spy still holds the signal of the first restore, hence two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.count() == 2; }, 5000));
    EXPECT_EQ(shownLabel(5), QStringLiteral("AFTER"));
}

TEST_F(ConfigurationCommands, OpeningAFileThatIsNoConfigurationIsRefusedAndTheViewsStay)
{
    // Serves the second half of the test: this label goes into the saved file and must come back
    // when that file is opened.
    setLabel(3, QStringLiteral("KEPT"));
    const QString bad = folder.file(QStringLiteral("readme.mdb"));
    {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 22 bytes a hundred times make 2200, well over the 100 bytes of an SQLite header. The
        // file is thus refused for what it holds and not for being too short.
        out.write(QByteArray("not a database at all\n").repeated(100));
    }
    const QByteArray working = readBytes(sys.m.ConfigDb->workingPath());
    QMdiSubWindow* alphasWindow = frm->childWindow(QStringLiteral("frmAlphas"));

    // Set up before the command, so that the end of the check cannot be missed.
    QSignalSpy finished(frm->configCommands(), &ConfigCommands::replaceFinished);
    ASSERT_TRUE(frm->configCommands()->openFrom(bad));  // the check runs on its own thread
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.front().front().toBool());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Open Configuration"));
    EXPECT_EQ(messages[0].icon, Ui::Icon::Exclamation);
    EXPECT_TRUE(messages[0].text.startsWith(
        bad + QStringLiteral(" cannot be used as the configuration: it is not a database")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith(QStringLiteral("The configuration in use was not changed.")));
    EXPECT_EQ(readBytes(sys.m.ConfigDb->workingPath()), working);
    // The same window object as before: a refused file must not make the views close and open
    // again.
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmAlphas")), alphasWindow);
    // The refusal comes before the step that keeps a backup, so none is left behind.
    EXPECT_TRUE(backups().list().empty());

    // A configuration saved with Save As opens again.
    const QString saved = folder.file(QStringLiteral("show.mdb"));
    // Saved while station 3 still says KEPT; the change after it touches the working copy and not
    // show.mdb.
    ASSERT_TRUE(frm->configCommands()->saveTo(saved));
    setLabel(3, QStringLiteral("CHANGED"));
    QSignalSpy reopened(frm.get(), &FrmMain::viewsReopened);
    ASSERT_TRUE(frm->configCommands()->openFrom(saved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.count() == 1; }, 5000));
    EXPECT_EQ(shownLabel(3), QStringLiteral("KEPT"));
    // Only the Open that went through left a backup; neither the refused one nor the save did.
    ASSERT_EQ(backups().list().size(), 1u);
    EXPECT_EQ(backups().list().front().reason, Backups::Reason::Open);
}

TEST_F(ConfigurationCommands, ALabelImportWithWrongLinesShowsThemAllAndAGoodOneShowsInEveryView)
{
    const QString bad = folder.file(QStringLiteral("bad.csv"));
    {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(
            "Station,Label,Input Label,Hidden,Notes\n"
            "1,Director,Dir Mic,No,\n"
            "0,Nobody,,No,\n"
            "2,Producer,Prod Mic,Perhaps,\n"
            "3,Camera Three,,No,\n");
    }
    const QByteArray working = readBytes(sys.m.ConfigDb->workingPath());
    LabelsTransfer* transfer = frm->alphasView()->transfer();
    // The file is read off the event loop; the outcome comes as a signal.
    QSignalSpy finished(transfer, &LabelsTransfer::importFinished);
    // Runs one import to its end and gives its result. importFrom may return false in two ways:
    // with no signal, when nothing was started, or with the signal already sent, when the import
    // ended at once. Only a spy cleared beforehand can tell these apart.
    const auto import = [&](const QString& path) {
        finished.clear();
        if (!transfer->importFrom(path) && finished.isEmpty()) return false;
        // A signal that is already there is taken without waiting, since wait() would look only
        // for a further one.
        return (!finished.isEmpty() || finished.wait(10000)) && finished.takeFirst().at(0).toBool();
    };
    EXPECT_FALSE(import(bad));
    FrmImportReport* report = transfer->report();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->summaryLabel()->text().startsWith(
        QStringLiteral("Nothing was imported: 3 lines of bad.csv are wrong.")));
    ASSERT_EQ(report->table()->rowCount(), 3);
    // The first column holds the line's number in the file, counted from 1 with the heading, so
    // that it matches what a text editor shows.
    EXPECT_EQ(report->table()->item(0, 0)->text(), QStringLiteral("3"));
    EXPECT_EQ(report->table()->item(1, 0)->text(), QStringLiteral("4"));
    EXPECT_EQ(report->table()->item(2, 0)->text(), QStringLiteral("5"));
    EXPECT_TRUE(report->table()->item(2, 1)->text().contains(QStringLiteral("at most 8 fit")));
    EXPECT_EQ(readBytes(sys.m.ConfigDb->workingPath()), working);
    EXPECT_EQ(shownLabel(1), QStringLiteral("Sta. 001"));
    report->reject();
    QCoreApplication::processEvents();

    const QString good = folder.file(QStringLiteral("good.csv"));
    {
        QFile out(good);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // These lines end in CR LF and those of the bad file in LF alone, so both endings are
        // covered.
        out.write(
            "Station,Label,Input Label,Hidden,Notes\r\n1,Director,Dir Mic,No,\r\n2,Producer,Prod "
            "Mic,No,\r\n");
    }
    ASSERT_TRUE(import(good));
    EXPECT_EQ(shownLabel(1), QStringLiteral("Director"));
    EXPECT_EQ(frm->buttonsView()->tile(2)->caption(), QStringLiteral("Producer"));
    EXPECT_EQ(frm->xmapView()->model().outputLabel(1), QStringLiteral("Director"));
    // A single backup after two imports: the refused one kept none.
    ASSERT_EQ(backups().list().size(), 1u);
    EXPECT_EQ(backups().list().front().reason, Backups::Reason::Import);
    EXPECT_EQ(messages.back().title, QStringLiteral("Import Labels"));
    EXPECT_TRUE(messages.back().text.startsWith(QStringLiteral("good.csv imported: 2 stations changed.")));

    // Export, then import of the unchanged file: nothing changes, no backup.
    const QString exported = folder.file(QStringLiteral("exported.csv"));
    ASSERT_TRUE(transfer->exportTo(exported));
    const QByteArray now = readBytes(sys.m.ConfigDb->workingPath());
    ASSERT_TRUE(import(exported));
    // Comparing bytes asks more than comparing labels, as writing the same values again can still
    // alter an SQLite file, for example the change counter in its header.
    EXPECT_EQ(readBytes(sys.m.ConfigDb->workingPath()), now);
    EXPECT_EQ(backups().list().size(), 1u);
    EXPECT_TRUE(messages.back().text.contains(QStringLiteral("nothing was changed")));
}

// A huge file is refused at once, before it is read; a file with more wrong
// lines than the report lists shows the first hundred and the count of the
// rest, and the window goes on while the file is read.
TEST_F(ConfigurationCommands, ALabelImportIsBoundedInSizeAndInWhatItReports)
{
    LabelsTransfer* transfer = frm->alphasView()->transfer();
    QSignalSpy finished(transfer, &LabelsTransfer::importFinished);
    const QString huge = folder.file(QStringLiteral("huge.csv"));
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // resize sets the length without writing any text. The content plays no part, because the
        // size alone decides.
        ASSERT_TRUE(out.resize(100LL * 1024 * 1024));
    }
    // False together with a signal already sent means that the import ended within the call.
    EXPECT_FALSE(transfer->importFrom(huge));
    ASSERT_EQ(finished.size(), 1);  // at once, not after a read
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    EXPECT_EQ(messages.back().title, QStringLiteral("Import Labels"));
    // The first comparison ties the message to the shared text function, the next one to its
    // wording. 100 * 1024 * 1024 bytes read as 100.0 MB, so an MB here is 1024 * 1024 bytes.
    EXPECT_EQ(messages.back().text,
              LabelsTransfer::tooLargeText(QStringLiteral("huge.csv"), 100LL * 1024 * 1024));
    EXPECT_TRUE(messages.back().text.startsWith(
        QStringLiteral("huge.csv is 100.0 MB; a label file is at most 4.0 MB")));

    const QString bad = folder.file(QStringLiteral("many.csv"));
    {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray csv = "Station,Label,Input Label,Hidden,Notes\n";
        // Each line is wrong, and at 2 bytes a line the file comes to about 2.4 MB. That is below
        // the limit of 4.0 MB, so it is really read.
        for (int k = 0; k < 1234567; ++k) csv += "x\n";
        out.write(csv);
    }
    ASSERT_TRUE(transfer->importFrom(bad));
    // importFrom has returned while the reading goes on, which leaves time to try a second import.
    EXPECT_TRUE(transfer->importing());
    // The refused second call must not disturb the first, whose report is checked below.
    EXPECT_FALSE(transfer->importFrom(bad));  // one import at a time
    ASSERT_TRUE(finished.wait(20000));
    FrmImportReport* report = transfer->report();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->table()->rowCount(), 100);
    EXPECT_EQ(report->table()->item(99, 0)->text(), QStringLiteral("101"));
    // isVisibleTo asks whether the label would show along with its report, whatever the state of
    // the report's own window.
    EXPECT_TRUE(report->moreLabel()->isVisibleTo(report));
    const QChar nb(0x00A0);
    // 1234567 wrong lines less the 100 listed leave 1234467, with the thousands set apart by
    // no-break spaces.
    EXPECT_EQ(report->moreLabel()->text(),
              QStringLiteral("and 1") + nb + QStringLiteral("234") + nb + QStringLiteral("467 more"));
    EXPECT_TRUE(report->summaryLabel()->text().startsWith(
        QStringLiteral("Nothing was imported: 1") + nb + QStringLiteral("234") + nb +
        QStringLiteral("567 lines of many.csv are wrong.")));
    report->reject();
}

}  // namespace

namespace {

// A run that ended abnormally left its changes: the notice at the next start
// offers them back through the restore list, opened on that very backup.
TEST_F(FrmMainTest, TheNoticeOfADeadRunsChangesOpensTheRestoreListOnThem)
{
    // Uses the plain fixture, where the window has not started yet: the earlier run has to leave
    // its files before start() looks for them.
    const QString appPath = AppPathFor(folder.path());
    {
        // A System of its own keeps the dead run's state apart from that of the run under test.
        System dead;
        dead.m.AppPath = appPath;
        ConfigDatabase db(appPath);
        ASSERT_TRUE(OpenConfigDatabase(dead, db));
        // The change reaches only the working copy. The master copied below does not hold it, so
        // LOST can come from no other backup.
        storeStationField(*dead.m.StationsRs, 5, QStringLiteral("Label"), QStringLiteral("LOST"));
        db.close();  // the run dies: no copy-back
    }
    // A backup that sorts before it (a clock set ahead once), so that the
    // list would not start on the dead run's one by itself.
    const Backups backups = Backups::besideMaster(appPath + QStringLiteral("Tolk.mdb"));
    // No backup has been kept so far, so the folder may be missing, and QFile::copy does not
    // create folders.
    ASSERT_TRUE(QDir().mkpath(backups.folder()));
    ASSERT_TRUE(QFile::copy(appPath + QStringLiteral("Tolk.mdb"),
                            backups.folder() + QStringLiteral("Tolk-29990101-000000.mdb")));

    // With no sink the messages come up as real boxes instead of being collected, which is needed
    // here because a button of the notice has to be clicked.
    frm->messages().setMessageSink({});
    frm->start();
    ASSERT_NE(sys.m.ConfigDb, nullptr);
    QMessageBox* notice = nullptr;
    for (QMessageBox* box : frm->messages().boxes().boxes())
        if (box->windowTitle() == QStringLiteral("Unsaved Changes Kept")) notice = box;
    ASSERT_NE(notice, nullptr);
    auto* restore = notice->findChild<QPushButton*>(QStringLiteral("cmdRestoreBackup"));
    ASSERT_NE(restore, nullptr);
    // The path of the backup made from the working copy that was left. The notice must name this
    // file, and the list must open on it.
    const QString kept = ConfigDatabaseInUse(sys.m)->leftWorkingCopy().backup;
    EXPECT_TRUE(notice->text().contains(QFileInfo(kept).fileName()));

    restore->click();
    // The list need not be open when click() returns, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->configCommands()->restoreDialog() != nullptr; }, 5000));
    FrmRestore* dialog = frm->configCommands()->restoreDialog();
    ASSERT_EQ(dialog->list()->topLevelItemCount(), 2);
    ASSERT_NE(dialog->list()->currentItem(), nullptr);
    // The tooltip carries the full path and so identifies the entry beyond doubt. The current
    // entry must be the dead run's, although the one stamped 2999 stands first.
    EXPECT_EQ(dialog->list()->currentItem()->toolTip(0), kept);
    EXPECT_EQ(dialog->list()->currentItem()->text(1), QStringLiteral("Left by a run that ended abnormally"));

    // The restore itself is the one of the File menu: asked, then done.
    QSignalSpy reopened(frm.get(), &FrmMain::viewsReopened);
    dialog->restoreButton()->click();
    ASSERT_NE(dialog->confirmation(), nullptr);
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* b : dialog->confirmation()->buttons())
        if (b->text() == QStringLiteral("&Restore")) yes = b;
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.count() == 1; }, 5000));
    // Read from the working copy on disk, to show that the lost change is back in the
    // configuration in use and not just in a view.
    EXPECT_EQ(storedLabel(sys.m.ConfigDb->workingPath(), 5), QStringLiteral("LOST"));
    // With the sink off, the message about the finished restore is a real box too; closing them
    // all leaves none open after the test.
    frm->messages().boxes().closeAll();
}

}  // namespace
