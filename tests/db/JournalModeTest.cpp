// Databases in WAL mode or with logs beside them: the file alone must hold
// the configuration before it is copied, compared or kept. A master left in
// WAL mode by another tool is set back to the rollback journal (its log's
// changes played in), one that cannot be is refused with the reason, and a
// killed run's changes in its working copy's log are kept.
#include "core/System.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/JournalMode.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"
#include "support/StationStore.h"
#include "support/StoredLabel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Sets `path` to WAL mode and changes station 1's label to `label` in its
// log, then leaves the file and its log as a process killed at that moment
// leaves them: copied aside while the connection is still open and put back
// once it is closed.
bool leaveChangeInWal(const QString& path, const char* label)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    const QByteArray update = QByteArray("UPDATE Stations SET Label = '") + label + "' WHERE StationNum = 1";
    bool ok = exec(db, "PRAGMA journal_mode = WAL") && exec(db, "PRAGMA wal_autocheckpoint = 0") &&
              exec(db, update.constData());
    const QByteArray main = readBytes(path);
    const QByteArray wal = readBytes(path + QStringLiteral("-wal"));
    sqlite3_close(db);
    ok = ok && !wal.isEmpty() && writeBytes(path, main) && writeBytes(path + QStringLiteral("-wal"), wal);
    QFile::remove(path + QStringLiteral("-shm"));
    return ok;
}

// A master of the program's own, made by a first run.
void makeMaster(ProgramFolder& f)
{
    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    SaveConfigDatabase(f.sys, db);
}

TEST(JournalMode, AMasterLeftInWalModeIsSetBackWithItsLogsChangesBeforeItIsCopied)
{
    ProgramFolder f;
    ASSERT_NO_FATAL_FAILURE(makeMaster(f));
    ASSERT_TRUE(leaveChangeInWal(f.master(), "WAL LOG"));
    ASSERT_TRUE(JournalMode::isWal(f.master()));

    ConfigDatabase db(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    EXPECT_EQ(f.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("WAL LOG"));
    EXPECT_FALSE(JournalMode::isWal(f.master()));
    EXPECT_FALSE(JournalMode::isWal(f.working()));
    EXPECT_FALSE(QFile::exists(f.master() + QStringLiteral("-wal")));
    SaveConfigDatabase(f.sys, db);
    EXPECT_EQ(storedLabel(f.master(), 1), QStringLiteral("WAL LOG"));
}

TEST(JournalMode, AKilledRunsChangesInItsWorkingCopysLogAreKept)
{
    ProgramFolder f;
    ASSERT_NO_FATAL_FAILURE(makeMaster(f));
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        db.close();  // killed: the working copy stays
    }
    ASSERT_TRUE(leaveChangeInWal(f.working(), "WAL KILL"));

    ConfigDatabase again(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, again));
    const LeftWorkingCopy::Outcome& left = again.leftWorkingCopy();
    ASSERT_EQ(left.kind, LeftWorkingCopy::Outcome::Kind::Kept);
    EXPECT_FALSE(JournalMode::isWal(left.backup));
    EXPECT_EQ(storedLabel(left.backup, 1), QStringLiteral("WAL KILL"));
    EXPECT_EQ(f.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("Sta. 001"));
}

TEST(JournalMode, AMasterWithAPageSizeSqliteNeverWritesIsRefused)
{
    ProgramFolder f;
    ASSERT_NO_FATAL_FAILURE(makeMaster(f));
    QByteArray bytes = readBytes(f.master());
    bytes[16] = '\x03';  // 768
    bytes[17] = '\x00';
    ASSERT_TRUE(writeBytes(f.master(), bytes));
    ConfigDatabase db(f.sys.m.AppPath);
    DbError refused;
    EXPECT_FALSE(db.open(&refused));
    EXPECT_TRUE(refused.description.contains(QStringLiteral("page size of 768 bytes")))
        << refused.description.toStdString();
    EXPECT_EQ(readBytes(f.master()), bytes);
}

TEST(JournalMode, AWalMasterThatCannotBeSetBackIsRefusedWithTheReason)
{
    ProgramFolder f;
    ASSERT_NO_FATAL_FAILURE(makeMaster(f));
    // A folder of its own, read-only: for root a file system mounted so.
    const QString folder = f.dir.file(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray where = QFile::encodeName(folder);
    const bool root = ::geteuid() == 0;
    if (root && ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "a file system cannot be mounted read-only here";
    struct Unmount {
        QByteArray path;
        bool mounted;
        ~Unmount()
        {
            if (mounted) ::umount2(path.constData(), MNT_DETACH);
        }
    } unmount{where, root};
    const QString master = folder + QStringLiteral("/Tolk.mdb");
    ASSERT_TRUE(QFile::copy(f.master(), master));
    ASSERT_TRUE(leaveChangeInWal(master, "LOGGED"));
    const QByteArray before = readBytes(master);
    if (root) {
        ASSERT_EQ(::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    DbError error;
    EXPECT_FALSE(JournalMode::normalise(master, &error));
    EXPECT_TRUE(
        error.description.contains(QStringLiteral("Tolk.mdb uses a journal this program cannot bring back")))
        << error.description.toStdString();
    EXPECT_EQ(readBytes(master), before);

    System sys;
    sys.m.AppPath = folder + QLatin1Char('/');
    ConfigDatabase db(sys.m.AppPath);
    DbError refused;
    EXPECT_FALSE(db.open(&refused));
    EXPECT_TRUE(refused.description.contains(QStringLiteral("cannot bring back")))
        << refused.description.toStdString();
    if (!root)
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
