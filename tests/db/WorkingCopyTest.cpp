/*
 * Follows the working copy through a run: opening copies the master, Tolk.mdb, to a working file,
 * edits go to that file, and SaveConfigDatabase() copies it back and removes it. A bare close()
 * leaves the working file behind, which is how the tests stand in for a run that died. The files
 * are real ones in a temporary program folder and are read back apart from the open cursor, so
 * what reached the disk is what counts. Where saving fails, the tests expect an untouched master
 * or a recovery file, and a single message that says where the edits went.
 */
#include "core/System.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"
#include "support/StationStore.h"
#include "support/StoredLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <functional>

#include <gtest/gtest.h>

namespace {

using Fixture = ProgramFolder;

TEST(WorkingCopy, FirstRunCreatesTheMasterAndOpensACopy)
{
    Fixture f;
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    EXPECT_TRUE(QFile::exists(f.master()));
    EXPECT_TRUE(QFile::exists(f.working()));
    ASSERT_NE(f.sys.m.StationsRs, nullptr);
    // Opening leaves the cursor on station 1; the stale copy test below reads a label without a
    // seek and depends on it.
    EXPECT_EQ(f.sys.m.StationsRs->intValue(QStringLiteral("StationNum")), 1);
    EXPECT_EQ(f.sys.m.DbInfoRs->intValue(QStringLiteral("ChannelCount")), 64);
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(WorkingCopy, EditsReachTheMasterOnlyAtShutdown)
{
    Fixture f;
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    // The reference is good until SaveConfigDatabase(), which takes the cursor away and sets
    // StationsRs to null.
    TableCursor& rs = *f.sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(5));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("Label"), QStringLiteral("MIC A"));
    ASSERT_TRUE(rs.update());

    // Both files are read after the update and before the save: the edit is on disk in the working
    // copy while the master still has its default label.
    EXPECT_EQ(storedLabel(f.working(), 5), QStringLiteral("MIC A"));
    EXPECT_EQ(storedLabel(f.master(), 5), QStringLiteral("Sta. 005"));

    SaveConfigDatabase(f.sys, db);
    EXPECT_EQ(f.sys.m.StationsRs, nullptr);
    EXPECT_FALSE(QFile::exists(f.working()));
    EXPECT_EQ(storedLabel(f.master(), 5), QStringLiteral("MIC A"));
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(WorkingCopy, AStaleWorkingCopyIsKeptAsABackupAndReplacedByTheMaster)
{
    Fixture f;
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        storeStationField(*f.sys.m.StationsRs, 1, QStringLiteral("Label"), QStringLiteral("CRASHED"));
        db.close();  // the run ends without the copy-back
    }
    ASSERT_TRUE(QFile::exists(f.working()));
    // Taken before the next open, which moves the working copy away; the backup is dated by this
    // time and not by the time it was made.
    const QDateTime changed = QFileInfo(f.working()).lastModified();
    const QByteArray master = readBytes(f.master());
    ConfigDatabase again(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, again));
    EXPECT_EQ(f.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("Sta. 001"));
    EXPECT_EQ(readBytes(f.master()), master);

    // The dead run's edits are a backup, named after their last change.
    const LeftWorkingCopy::Outcome& left = again.leftWorkingCopy();
    ASSERT_EQ(left.kind, LeftWorkingCopy::Outcome::Kind::Kept);
    const std::vector<Backups::Entry> list = Backups::besideMaster(f.master()).list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, left.backup);
    EXPECT_EQ(list[0].reason, Backups::Reason::AbnormalEnd);
    EXPECT_EQ(Backups::reasonText(list[0].reason), QStringLiteral("Left by a run that ended abnormally"));
    // The backup's time has whole seconds, so the milliseconds are taken off the file's time
    // first: 10:15:30.250 becomes 10:15:30.000.
    EXPECT_EQ(list[0].made, changed.addMSecs(-changed.time().msec()));
    EXPECT_EQ(storedLabel(left.backup, 1), QStringLiteral("CRASHED"));
    EXPECT_TRUE(LeftWorkingCopy::noticeText(left).contains(list[0].fileName));

    // A run that dies again with the same change leaves no second backup.
    storeStationField(*f.sys.m.StationsRs, 1, QStringLiteral("Label"), QStringLiteral("CRASHED"));
    again.close();
    {
        ConfigDatabase fourth(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, fourth));
        EXPECT_EQ(fourth.leftWorkingCopy().kind, LeftWorkingCopy::Outcome::Kind::Kept);
        EXPECT_EQ(fourth.leftWorkingCopy().backup, left.backup);
        EXPECT_EQ(Backups::besideMaster(f.master()).list().size(), 1u);
    }

    // One that holds nothing the master does not goes without a backup.
    ConfigDatabase third(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, third));
    EXPECT_EQ(third.leftWorkingCopy().kind, LeftWorkingCopy::Outcome::Kind::Removed);
    EXPECT_TRUE(LeftWorkingCopy::noticeText(third.leftWorkingCopy()).isEmpty());
    EXPECT_EQ(Backups::besideMaster(f.master()).list().size(), 1u);
}

// What can stand at the working copy's name at exit instead of the run's
// own sound copy; the master is never written from it.
TEST(WorkingCopy, OnlyTheRunsOwnSoundWorkingCopyIsCopiedBack)
{
    struct Row {
        const char* fault;
        // Brings about the fault while the run's connection is still open. The paths serve the
        // rows that tamper with the file from outside, db the one that changes it through the run
        // itself.
        std::function<void(const QString& working, const QString& master, ConfigDatabase& db)> make;
        bool runsLabelKept;  // the run's own edit is in the backup made
        bool fileLeftAlone;  // whatever stands there is not the run's, and stays
        const char* refusal;
    };
    const Row rows[] = {
        {"deleted", [](const QString& w, const QString&, ConfigDatabase&) { ASSERT_TRUE(QFile::remove(w)); },
         true, true, "is gone"},
        {"replaced by an empty file",
         [](const QString& w, const QString&, ConfigDatabase&) {
             // Removing the file and making a new one gives another file under the same name, so
             // this row tests whether the file is the run's own, whatever it contains.
             ASSERT_TRUE(QFile::remove(w));
             QFile e(w);
             ASSERT_TRUE(e.open(QIODevice::WriteOnly));
         },
         true, true, "is not the working copy this run made"},
        {"replaced by a copy of the master",
         [](const QString& w, const QString& m, ConfigDatabase&) {
             // QFile::copy() does not overwrite, so the old file has to go first. The result is a
             // sound configuration, and it is still refused because this run did not make it.
             ASSERT_TRUE(QFile::remove(w));
             ASSERT_TRUE(QFile::copy(m, w));
         },
         true, true, "is not the working copy this run made"},
        {"overwritten in place by the master",
         [](const QString& w, const QString& m, ConfigDatabase&) {
             // Truncating keeps the same file and changes what is in it, so a test of the file's
             // identity passes and the contents have to give it away. The run's edit is
             // overwritten too, which is why runsLabelKept is false here.
             QFile out(w);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
             out.write(readBytes(m));
         },
         false, true, "no longer holds the configuration this run opened"},
        {"a station row lost",
         [](const QString&, const QString&, ConfigDatabase& db) {
             // Deleted through the run's own connection, so the file is still the run's and just
             // the number of rows, 127 for 128, is wrong. This is the row where the working copy
             // is removed after it has been kept as a backup.
             QSqlQuery q(db.connection());
             ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum = 100")));
         },
         true, false, "no longer holds the 128 station rows it was opened with"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        Fixture f;
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        storeStationField(*f.sys.m.StationsRs, 5, QStringLiteral("Label"), QStringLiteral("MIC A"));
        const QByteArray master = readBytes(f.master());
        // An ASSERT inside the lambda leaves the lambda alone; this wrapper ends the test as well,
        // so the save is not judged on a fault that was never set up.
        ASSERT_NO_FATAL_FAILURE(row.make(f.working(), f.master(), db));
        // Recorded after the fault and before the save, to compare with what stands there
        // afterwards. In the "deleted" row nothing does, and the save must not make the file
        // again.
        const bool existed = QFile::exists(f.working());
        const QByteArray standing = readBytes(f.working());

        SaveConfigDatabase(f.sys, db);
        EXPECT_EQ(readBytes(f.master()), master);
        ASSERT_EQ(f.ui.messages.size(), 1u);
        EXPECT_EQ(f.ui.messages[0].title, QStringLiteral("Database Error"));
        const QString& text = f.ui.messages[0].text;
        EXPECT_TRUE(text.contains(QLatin1String(row.refusal))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\rTolk.mdb was left as it was.\r"))) << text.toStdString();
        const std::vector<Backups::Entry> list = Backups::besideMaster(f.master()).list();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].reason, Backups::Reason::Unsaved);
        EXPECT_TRUE(text.contains(list[0].fileName)) << text.toStdString();
        if (row.runsLabelKept) {
            // In the first three rows the working copy's name no longer leads to this edit, yet
            // the backup has to hold it.
            EXPECT_EQ(storedLabel(list[0].path, 5), QStringLiteral("MIC A"));
        }
        if (row.fileLeftAlone) {
            EXPECT_EQ(QFile::exists(f.working()), existed);  // never made again, never deleted
            EXPECT_EQ(readBytes(f.working()), standing);
        } else {
            EXPECT_FALSE(QFile::exists(f.working()));  // the run's own, kept among the backups
        }
    }
}

TEST(WorkingCopy, AGoneWorkingCopysChangesGoBesideTheMasterWhenTheBackupsCannotTakeThem)
{
    Fixture f;
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    storeStationField(*f.sys.m.StationsRs, 5, QStringLiteral("Label"), QStringLiteral("MIC A"));
    ASSERT_TRUE(QFile::remove(f.working()));
    {
        // A plain file takes the name of the backup folder, so the folder cannot be made. With the
        // working copy gone as well, the edit has to go to the last resort, a Tolk-unsaved file
        // beside the master.
        QFile notAFolder(f.dir.file(QStringLiteral("backups")));  // no backup can go in there
        ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    }
    SaveConfigDatabase(f.sys, db);
    const QStringList found =
        QDir(f.dir.path()).entryList({QStringLiteral("Tolk-unsaved-*.mdb")}, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(storedLabel(f.dir.file(found[0]), 5), QStringLiteral("MIC A"));
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_TRUE(f.ui.messages[0].text.endsWith(
        QStringLiteral("The configuration of this run was kept in %1; Open Configuration can use it.")
            .arg(f.dir.file(found[0]))))
        << f.ui.messages[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(f.working()));
}

TEST(WorkingCopy, TheLabelsGridsConnectionNeverMakesADatabase)
{
    Fixture f;
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    DbError err;
    // This first success shows that a second connection can be had, so the null pointer below
    // comes from the missing file.
    ASSERT_NE(db.openSecondConnection(&err), nullptr);

    ASSERT_TRUE(QFile::remove(f.working()));
    // SQLite makes a missing file when it opens one in its usual mode. Here that would put an
    // empty database at the working copy's name, so the call has to fail and leave nothing there.
    EXPECT_EQ(db.openSecondConnection(&err), nullptr);
    EXPECT_TRUE(err.description.contains(QStringLiteral("is gone"))) << err.description.toStdString();
    EXPECT_FALSE(QFile::exists(f.working()));

    // Nor does a connection that may only open an existing file.
    SqlConnection existing(f.working(), SqlConnection::Mode::ExistingOnly);
    EXPECT_FALSE(existing.open(&err));
    EXPECT_FALSE(QFile::exists(f.working()));
}

TEST(WorkingCopy, AMasterThatIsNotADatabaseIsReported)
{
    Fixture f;
    {
        QFile bad(f.master());
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' lack the header of an SQLite file. Copying them works, so the failure
        // comes when the copy is opened, with SQLite's code 26, "file is not a database".
        bad.write(QByteArray(4096, 'x'));
    }
    ConfigDatabase db(f.sys.m.AppPath);
    EXPECT_FALSE(OpenConfigDatabase(f.sys, db));
    // After a failed open neither the cursor nor the database pointer may be left set, as code
    // that tests them for null would take the configuration for open.
    EXPECT_EQ(f.sys.m.StationsRs, nullptr);
    EXPECT_EQ(f.sys.m.ConfigDb, nullptr);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].title, QStringLiteral("Database Error"));
    EXPECT_EQ(f.ui.messages[0].icon, Ui::Icon::Critical);
    EXPECT_TRUE(
        f.ui.messages[0].text.startsWith(QStringLiteral("Error Opening Database File\r\rError #  26 - ")))
        << f.ui.messages[0].text.toStdString();
    EXPECT_TRUE(QFile::exists(f.working()));  // the copy itself succeeded
}

}  // namespace

namespace {

// When the master cannot be replaced, the working copy is the only copy of
// the run's edits: they must survive under a recovery name the operator is told.
TEST(WorkingCopy, EditsSurviveInARecoveryFileWhenTheMasterCannotBeReplaced)
{
    Fixture f;
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    ASSERT_TRUE(f.sys.m.StationsRs->seek(2));
    ASSERT_TRUE(f.sys.m.StationsRs->edit());
    f.sys.m.StationsRs->setValue(QStringLiteral("Label"), QStringLiteral("KEEP ME"));
    ASSERT_TRUE(f.sys.m.StationsRs->update());
    // A directory where the master was: no file can be renamed over it.
    ASSERT_TRUE(QFile::remove(f.master()));
    // Here the working copy is sound and the last step, putting it in the master's place, is what
    // fails. The edit therefore has to turn up in the recovery file, and the message has to give
    // that file's full path.
    ASSERT_TRUE(QDir().mkdir(f.master()));

    SaveConfigDatabase(f.sys, db);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].title, QStringLiteral("Database Error"));
    const QStringList found =
        QDir(f.dir.path()).entryList({QStringLiteral("Tolk-unsaved-*.mdb")}, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(f.ui.messages[0].text.contains(f.dir.file(found[0]))) << f.ui.messages[0].text.toStdString();
    EXPECT_EQ(storedLabel(f.dir.file(found[0]), 2), QStringLiteral("KEEP ME"));
}

}  // namespace

namespace {

// A read-only master (as installed or protected by an administrator) still
// gives a working copy the program can write: its mode bits are checked, as
// a test run by root writes through them anyway. (Root's copies come out
// writable whatever the master's mode; the fault test ReadOnlyMaster runs
// the program as an unprivileged user, where the fault shows.)
TEST(WorkingCopy, AReadOnlyMasterGivesAWritableWorkingCopy)
{
    ProgramFolder f;
    {
        // A whole run, opened and saved, leaves a master and no working copy, so the open below
        // has to make a new copy from the read-only file.
        ConfigDatabase first(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, first));
        SaveConfigDatabase(f.sys, first);
    }
    ASSERT_TRUE(QFile::setPermissions(
        f.master(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));  // 0444
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    // A plain file copy takes the permissions of its source along, which would make the working
    // copy read-only too; the owner's write bit has to be set on the copy.
    const QFileDevice::Permissions mode = QFileInfo(f.working()).permissions();
    EXPECT_TRUE(mode.testFlag(QFileDevice::WriteOwner));
    EXPECT_TRUE(mode.testFlag(QFileDevice::ReadOwner));
    TableCursor& rs = *f.sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(7));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("Label"), QStringLiteral("WRITTEN"));
    ASSERT_TRUE(rs.update());
    EXPECT_EQ(storedLabel(f.working(), 7), QStringLiteral("WRITTEN"));
    // The master itself keeps its mode.
    EXPECT_FALSE(QFileInfo(f.master()).permissions().testFlag(QFileDevice::WriteOwner));
    // close() and not a save: the master is not replaced, so the test says nothing about saving
    // over a read-only one. The master is then made writable again, as some platforms refuse to
    // delete a read-only file.
    db.close();
    QFile::setPermissions(f.master(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace
