// Open and Restore check the file on a thread of their own before it
// replaces anything: the window goes on meanwhile, with the check's progress
// and Cancel; a hostile file is refused within the time limit and stays as
// it was. A master refused at start-up leaves the run without a database,
// and Restore then brings a backup back all the same.
#include "FrmMainFixture.h"

#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/ConfigurationCheckJob.h"
#include "db/Schema.h"
#include "support/FileBytes.h"
#include "support/HostileConfigs.h"
#include "support/StoredLabel.h"
#include "views/dialogs/CheckProgressDialog.h"
#include "views/dialogs/FrmRestore.h"
#include "views/labels/AlphasColumns.h"
#include "views/labels/AlphasModel.h"
#include "views/labels/FrmAlphas.h"
#include "views/main/ConfigCommands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

namespace {

// A backup as the program names it, in the backups folder beside the master.
QString backupPath(const TestFolder& folder, const char* stamp)
{
    // mkpath also succeeds when the folder is already there, so a test may ask for several backups
    // one after another. The caller still has to write the file itself.
    QDir().mkpath(folder.file(QStringLiteral("backups")));
    return folder.file(QStringLiteral("backups/Tolk-%1.mdb").arg(QLatin1String(stamp)));
}

// Changes a configuration file directly, through a connection of its own and without the program.
// The label goes into the SQL text as it stands, so it must hold no single quote. An UPDATE that
// matches no row still counts as done, so the station has to exist.
void setStoredLabel(const QString& path, int station, const QString& label)
{
    // Qt keeps connections by name, and adding one under a name in use replaces the earlier one. A
    // fresh UUID keeps this connection clear of those the program may have open.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block ends the life of db and q before removeDatabase below. Qt wants no
        // database or query object left on a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = '%1' WHERE StationNum = %2")
                               .arg(label)
                               .arg(station)));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Does not start the window by itself: each test calls start() when its files are in place, which
// the start-up test needs in order to put its own master there first.
class ConfigurationChecks : public FrmMainTest {
protected:
    // Runs Open or Restore of `path` to its end; false when it did not end.
    bool replace(bool restore, const QString& path, qint64* elapsedMs = nullptr)
    {
        // The spy must exist before the command starts. Its wait() counts only signals that arrive
        // while it runs, so the end has to come through the event loop, after openFrom or
        // restoreFrom has returned.
        QSignalSpy finished(frm->configCommands(), &ConfigCommands::replaceFinished);
        QElapsedTimer clock;
        clock.start();
        const bool started =
            restore ? frm->configCommands()->restoreFrom(path) : frm->configCommands()->openFrom(path);
        // True says only that the command ended, not that it replaced anything; a refusal is an
        // end too, and the tests read the outcome from the messages. When it returns false,
        // elapsedMs is left unwritten.
        if (!started || !finished.wait(20000)) return false;
        if (elapsedMs) *elapsedMs = clock.elapsed();
        return true;
    }
    // Finds the row by position: station 4 is row 3. That holds only while the grid is sorted by
    // station, ascending. The text for a missing view makes a failed comparison say what was
    // wrong.
    QString shownLabel(int station) const
    {
        FrmAlphas* alphas = frm->alphasView();
        return alphas && alphas->model()
                   ? alphas->model()->index(station - 1, AlphasColumns::StationLabel).data().toString()
                   : QStringLiteral("<no view>");
    }
};

TEST_F(ConfigurationChecks, OpenAndRestoreRefuseEveryHostileFileWithinTheTimeLimitAndChangeNothing)
{
    frm->start();
    ASSERT_NE(sys.m.ConfigDb, nullptr);
    const QString working = sys.m.ConfigDb->workingPath();
    const QByteArray workingBefore = readBytes(working);
    QMdiSubWindow* alphasWindow = frm->childWindow(QStringLiteral("frmAlphas"));
    // Taken from the run's own settings instead of a number written here, so the test follows the
    // limit in force.
    const qint64 limit = rt->checkLimits().time.count();
    for (const HostileConfigs::Case& c : HostileConfigs::cases()) {
        for (const bool restore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restore ? " at Restore" : " at Open"));
            // Restore gets its file under a backup's name in the backups folder, Open an ordinary
            // file outside it.
            const QString path =
                restore ? backupPath(folder, "20240102-030405") : folder.file(QStringLiteral("x.mdb"));
            ASSERT_TRUE(HostileConfigs::write(path, c.kind));
            // Read after the file is written and before the command sees it, so that the
            // comparison at the end of the pass shows any write by the check.
            const QByteArray before = readBytes(path);
            // The messages add up over the passes; without this the count of one below would hold
            // only for the first.
            messages.clear();
            qint64 elapsed = 0;
            ASSERT_TRUE(replace(restore, path, &elapsed));
            // The clock covers the whole command, from the call to its finished signal, and so is
            // a stricter measure than the check alone.
            EXPECT_LT(elapsed, limit);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, restore ? QStringLiteral("Restore Configuration")
                                                 : QStringLiteral("Open Configuration"));
            EXPECT_TRUE(messages[0].text.startsWith(QDir::toNativeSeparators(path) +
                                                    QStringLiteral(" cannot be used as the configuration: ") +
                                                    QString::fromUtf8(c.refusal)))
                << messages[0].text.toStdString();
            EXPECT_EQ(readBytes(path), before);
            // The Restore cases lie in the backups folder. Left there, they would be counted in
            // the list that must be empty at the end of the test.
            QFile::remove(path);
        }
    }
    EXPECT_EQ(readBytes(working), workingBefore);
    EXPECT_EQ(frm->childWindow(QStringLiteral("frmAlphas")), alphasWindow);  // the views were left be
    // A replacement keeps what it replaced as a backup, so an empty list is a further sign that
    // none took place.
    EXPECT_EQ(Backups::besideMaster(sys.m.ConfigDb->masterPath()).list().size(), 0u);
}

TEST_F(ConfigurationChecks, ALongCheckShowsItsProgressTheWindowGoesOnAndCancelEndsIt)
{
    frm->start();
    const QString large = folder.file(QStringLiteral("large.mdb"));
    // The file must be large enough for its check to outlast the wait for the dialog, the first
    // progress and six timer ticks; otherwise Cancel would have nothing to end.
    ASSERT_TRUE(HostileConfigs::writeLarge(large, 150000));
    const QByteArray workingBefore = readBytes(sys.m.ConfigDb->workingPath());

    // The event loop turns while the check runs: a timer keeps firing.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    QSignalSpy finished(frm->configCommands(), &ConfigCommands::replaceFinished);
    ASSERT_TRUE(frm->configCommands()->openFrom(large));
    // The modal state holds as soon as openFrom returns, while the dialog itself may come up later
    // and is waited for next.
    EXPECT_TRUE(frm->dialogs().modalOpen());
    // The dialog may not exist yet or may still be hidden, so both are asked on each turn of the
    // event loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return frm->configCommands()->checkDialog() && frm->configCommands()->checkDialog()->isVisible();
        },
        5000));
    CheckProgressDialog* dialog = frm->configCommands()->checkDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->progressBar()->value() > 0; }, 5000));
    // A loaded machine fires the timer late, not never: the ticks go on
    // while the check has not ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 5 || !finished.isEmpty(); }, 5000));
    EXPECT_GT(ticks, 5);
    // Makes sure that Cancel meets a running check. Had the check ended by now, the steps below
    // would prove nothing about cancelling.
    EXPECT_TRUE(finished.isEmpty());

    dialog->cancelButton()->click();
    ASSERT_TRUE(finished.wait(2000));
    // The signal's first argument tells whether the configuration was replaced.
    EXPECT_FALSE(finished.front().front().toBool());
    // A cancelled check is reported in the status bar only, with no message box.
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(frm->statusBar()->currentMessage().contains(QStringLiteral("was cancelled")));
    EXPECT_EQ(readBytes(sys.m.ConfigDb->workingPath()), workingBefore);
    // The modal state may outlast the finished signal by a moment, and the next Open should not
    // start before it is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->dialogs().modalOpen(); }, 2000));

    // The time limit ends the same check with a message that says so.
    rt->checkLimits().time = std::chrono::milliseconds(100);
    // The same file kept its check going for more than five ticks of 20 ms above, so a limit of
    // 100 ms runs out first.
    ASSERT_TRUE(replace(false, large));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(
        QStringLiteral("cannot be used as the configuration: it took too long to check (more than 100 ms)")))
        << messages[0].text.toStdString();
    EXPECT_EQ(readBytes(sys.m.ConfigDb->workingPath()), workingBefore);
}

TEST_F(ConfigurationChecks, AMasterRefusedAtStartUpLeavesItAsItIsAndRestoreWorksWithoutADatabase)
{
    const QString master = folder.file(QStringLiteral("Tolk.mdb"));
    // The master is in place before start(), so the program meets it as its configuration at
    // start-up.
    ASSERT_TRUE(HostileConfigs::write(master, HostileConfigs::Kind::Trigger));
    const QByteArray crafted = readBytes(master);
    const QString backup = backupPath(folder, "20240102-030405");
    DbError err;
    ASSERT_TRUE(CreateConfigDatabase(backup, &err));
    // An ASSERT inside the helper leaves only the helper. This wrapper ends the test as well, so
    // it cannot go on with a backup that lacks its label.
    ASSERT_NO_FATAL_FAILURE(setStoredLabel(backup, 4, QStringLiteral("BACKUP")));

    frm->start();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Database Error"));
    EXPECT_TRUE(
        messages[0].text.startsWith(master + QStringLiteral(" cannot be used as the configuration: it holds "
                                                            "a trigger, \"wipe\" on Stations")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral(
        "Restore Configuration in the File menu can bring back the backup of the configuration.")));
    EXPECT_EQ(sys.m.ConfigDb, nullptr);
    EXPECT_EQ(sys.m.StationCount, 0);
    // The refusal comes without a working copy being left in the folder.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_EQ(readBytes(master), crafted);

    // The restore list is there without a database.
    frm->runCommand(QString::fromLatin1(ConfigCommands::kRestore));
    FrmRestore* list = frm->configCommands()->restoreDialog();
    ASSERT_NE(list, nullptr);
    // The one entry is the backup made above; the refused master is not offered.
    EXPECT_EQ(list->list()->topLevelItemCount(), 1);
    EXPECT_TRUE(
        list->intro()->text().startsWith(QStringLiteral("The program runs without its configuration")));
    list->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->dialogs().modalOpen(); }, 2000));

    // With nothing in use to fit, a backup's own counts must be ones the switcher can have.
    const QString odd = backupPath(folder, "20240101-000000");
    ASSERT_TRUE(CreateConfigDatabase(odd, &err));
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(odd);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // 60 lies between 8 and 64 but is no multiple of 8 (7 * 8 = 56, 8 * 8 = 64), so it is
            // the step and not the range that refuses it.
            ASSERT_TRUE(q.exec(QStringLiteral("UPDATE DbInfo SET StationCount = 60")));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    messages.clear();
    ASSERT_TRUE(replace(true, odd));
    ASSERT_EQ(messages.size(), 1u);
    // The whole text is compared because its last sentence differs from the usual one: there is no
    // configuration in use that could be said to be unchanged.
    EXPECT_EQ(messages[0].text,
              QDir::toNativeSeparators(odd) +
                  QStringLiteral(" cannot be used as the configuration: StationCount is 60; it "
                                 "must be a multiple of 8 from 8 to 64.\r\rNothing was changed; "
                                 "the program still runs without its configuration database."));
    EXPECT_EQ(sys.m.ConfigDb, nullptr);
    EXPECT_EQ(readBytes(master), crafted);
    // Taken away so that the list at the end holds just the good backup and the kept master.
    QFile::remove(odd);

    messages.clear();
    QSignalSpy reopened(frm.get(), &FrmMain::viewsReopened);
    ASSERT_TRUE(replace(true, backup));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Restore Configuration"));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("has been restored.")))
        << messages[0].text.toStdString();
    ASSERT_NE(sys.m.ConfigDb, nullptr);
    EXPECT_EQ(sys.m.StationCount, 64);
    EXPECT_EQ(sys.m.ChannelCount, 64);
    EXPECT_EQ(sys.m.XpointMap.size(), 64);
    // The count is polled instead of using the spy's wait(), so it does not matter whether the
    // views reopened before or after replace() returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.count() == 1; }, 5000));
    EXPECT_EQ(shownLabel(4), QStringLiteral("BACKUP"));
    // Read from the master itself: the restore must reach the file on disk and not only the views.
    EXPECT_EQ(storedLabel(master, 4), QStringLiteral("BACKUP"));

    // The refused master is kept among the backups as it was.
    const std::vector<Backups::Entry> backups = Backups::besideMaster(master).list();
    // The two are the backup that was restored and the master it replaced. The list starts with
    // the newest name, so the replaced master, kept just now, comes before the one stamped 2024.
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(backups.front().reason, Backups::Reason::Restore);
    EXPECT_EQ(readBytes(backups.front().path), crafted);
}

}  // namespace
