#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "support/ProgramFolder.h"
#include "support/StoredLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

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
    EXPECT_EQ(f.sys.m.StationsRs->intValue(QStringLiteral("StationNum")), 1);
    EXPECT_EQ(f.sys.m.DbInfoRs->intValue(QStringLiteral("ChannelCount")), 64);
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(WorkingCopy, EditsReachTheMasterOnlyAtShutdown)
{
    Fixture f;
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    TableCursor& rs = *f.sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(5));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("Label"), QStringLiteral("MIC A"));
    ASSERT_TRUE(rs.update());

    EXPECT_EQ(storedLabel(f.working(), 5), QStringLiteral("MIC A"));
    EXPECT_EQ(storedLabel(f.master(), 5), QStringLiteral("Sta. 005"));

    SaveConfigDatabase(f.sys, db);
    EXPECT_EQ(f.sys.m.StationsRs, nullptr);
    EXPECT_FALSE(QFile::exists(f.working()));
    EXPECT_EQ(storedLabel(f.master(), 5), QStringLiteral("MIC A"));
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(WorkingCopy, AStaleWorkingCopyIsReplacedByTheMaster)
{
    Fixture f;
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        ASSERT_TRUE(f.sys.m.StationsRs->edit());
        f.sys.m.StationsRs->setValue(QStringLiteral("Label"), QStringLiteral("CRASHED"));
        ASSERT_TRUE(f.sys.m.StationsRs->update());
        db.close();  // the run ends without the copy-back
    }
    ASSERT_TRUE(QFile::exists(f.working()));
    ConfigDatabase again(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, again));
    EXPECT_EQ(f.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("Sta. 001"));
}

TEST(WorkingCopy, AMasterThatIsNotADatabaseIsReported)
{
    Fixture f;
    {
        QFile bad(f.master());
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
    }
    ConfigDatabase db(f.sys.m.AppPath);
    EXPECT_FALSE(OpenConfigDatabase(f.sys, db));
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
        ConfigDatabase first(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, first));
        SaveConfigDatabase(f.sys, first);
    }
    ASSERT_TRUE(QFile::setPermissions(
        f.master(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));  // 0444
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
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
    db.close();
    QFile::setPermissions(f.master(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace
