// The check of a configuration file before anything opens it: whatever the
// file holds, the check ends within its limits, refuses what would run or
// is too large, and leaves the file as it was to the byte.
#include "db/ConfigurationCheck.h"
#include "db/ConfigurationCheckJob.h"
#include "db/Schema.h"
#include "support/FileBytes.h"
#include "support/HostileConfigs.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using ConfigurationCheck::Limits;
using ConfigurationCheck::Verdict;

// Runs the statements in order on one connection. After the first failure the && skips the rest,
// and the result is false.
bool exec(const QString& path, const QStringList& sql)
{
    bool ok = true;
    // A fresh name for each call, since Qt would replace an existing connection of the same name.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& s : sql) ok = ok && q.exec(s);
        db.close();
    }
    // The database and query objects must be gone before this, which is what the inner block is
    // for; otherwise Qt warns that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

TEST(ConfigurationCheck, ASoundConfigurationFitsWithTheShapeTheRunSizesItselfFrom)
{
    TestFolder dir;
    // The file is named to SQLite as a URI: characters that mean something there stay part of the name.
    const QString path = dir.file(QStringLiteral("Show 5 #2 ?100%.mdb"));
    DbError err;
    ASSERT_TRUE(CreateConfigDatabase(path, &err));
    const ConfigurationCheck::Outcome out = ConfigurationCheck::run(path, Limits{});
    ASSERT_TRUE(out.fits()) << out.problem.toStdString();
    EXPECT_EQ(out.shape.counts, (QList<int>{64, 64, 128, 64, 64, 32, 64}));
    ASSERT_EQ(out.shape.stations.size(), 128);
    EXPECT_EQ(out.shape.stations.front(), 1);
    EXPECT_EQ(out.shape.stations.back(), 128);
}

// Each case is checked twice, in place and through a copy, and both must give the same refusal.
// The folder's list of files and the file's bytes are taken before and compared after.
TEST(ConfigurationCheck, HostileFilesAreRefusedWithinTheTimeLimitAndStayByteIdentical)
{
    TestFolder dir;
    const Limits limits;
    for (const HostileConfigs::Case& c : HostileConfigs::cases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QStringLiteral("hostile.mdb"));
        ASSERT_TRUE(HostileConfigs::write(path, c.kind));
        const QByteArray before = readBytes(path);
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

        // On a thread of its own, as Open, Restore and the start-up run it;
        // and again through a copy, as Open and Restore do.
        QElapsedTimer clock;
        clock.start();
        // With an empty copy path the job checks the file where it lies.
        ConfigurationCheckJob job(path, {}, limits);
        const ConfigurationCheck::Outcome out = job.wait();
        EXPECT_LT(clock.elapsed(), limits.time.count());
        // Unsafe and not TooSlow: the file is refused for what it holds, not because the time ran
        // out.
        EXPECT_EQ(out.verdict, Verdict::Unsafe);
        EXPECT_TRUE(out.problem.startsWith(QString::fromUtf8(c.refusal))) << out.problem.toStdString();

        const QString copy = dir.file(QStringLiteral("copy.mdb"));
        const ConfigurationCheck::Outcome viaCopy = ConfigurationCheck::copyAndRun(path, copy, limits);
        // The same words by both routes, so the refusal must not depend on the path of the copy.
        EXPECT_EQ(viaCopy.problem, out.problem);
        // Has to go before the folder is listed again, or the copy itself would count as a file
        // left behind.
        QFile::remove(copy);

        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), filesBefore);  // no journal, no lock file
    }
}

TEST(ConfigurationCheck, FieldsBeyondWhatAConfigurationCarriesAreRefusedWithTheLimit)
{
    TestFolder dir;
    // The text rows are one character over their limit, 129 against 128 and 65 against 64, so they
    // fix the exact edge. SQLite's printf repeats a character as often as the precision says:
    // '%.65c' gives 65 of them.
    const struct {
        const char* name;
        QStringList sql;
        const char* refusal;
    } cases[] = {
        {"a note of 129 characters",
         {QStringLiteral("UPDATE Stations SET Notes = printf('%.129c', 'n') WHERE StationNum = 7")},
         "its field \"Notes\" holds 129 characters in row 7 of Stations, where at most 128 can be carried"},
        {"a flag string for 65 stations",
         {QStringLiteral("UPDATE Stations SET \"B4 Prog\" = printf('%.65c', '1') WHERE StationNum = 9")},
         "its field \"B4 Prog\" holds 65 characters in row 9 of Stations, where at most 64 can be carried"},
        {"a version text of 65 characters",
         {QStringLiteral("UPDATE DbInfo SET DbaseVer = printf('%.65c', 'v')")},
         "its field \"DbaseVer\" holds 65 characters in row 1 of DbInfo, where at most 64 can be carried"},
        {"text in a number field",
         {QStringLiteral("UPDATE Stations SET \"B3 Type\" = 'Talk' WHERE StationNum = 5")},
         "its field \"B3 Type\" holds something other than a whole number in row 5 of Stations"},
        {"a computed field",
         {QStringLiteral("ALTER TABLE Stations ADD COLUMN Extra TEXT AS (Label || Notes)")},
         "its field \"Extra\" of Stations is computed"},
        {"a virtual table",
         {QStringLiteral("CREATE VIRTUAL TABLE Words USING fts5(word)")},
         "its table \"Words\" is a virtual table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QStringLiteral("file.mdb"));
        DbError err;
        ASSERT_TRUE(CreateConfigDatabase(path, &err));
        ASSERT_TRUE(exec(path, QStringList{QStringLiteral("PRAGMA ignore_check_constraints = ON")} + c.sql));
        const ConfigurationCheck::Outcome out = ConfigurationCheck::run(path, Limits{});
        EXPECT_EQ(out.verdict, Verdict::Unsafe);
        EXPECT_TRUE(out.problem.startsWith(QString::fromUtf8(c.refusal))) << out.problem.toStdString();
    }
}

// The same large file passes with the usual limits and fails once one of them is lowered, first
// time, then memory. The file size limit is tried on a plain new configuration.
TEST(ConfigurationCheck, TheLimitsEndACheckThatWouldRunLongOrGrowLarge)
{
    TestFolder dir;
    const QString path = dir.file(QStringLiteral("large.mdb"));
    ASSERT_TRUE(HostileConfigs::writeLarge(path, 20000));
    // Within the usual limits it is a configuration (its extra rows are no
    // danger), so what refuses it below is the limit alone.
    EXPECT_TRUE(ConfigurationCheck::run(path, Limits{}).fits());

    Limits quick;
    // The refusal quotes the limit, so this number appears again in the expected text.
    quick.time = std::chrono::milliseconds(50);
    const ConfigurationCheck::Outcome slow = ConfigurationCheck::run(path, quick);
    EXPECT_EQ(slow.verdict, Verdict::TooSlow);
    EXPECT_EQ(slow.problem, QStringLiteral("it took too long to check (more than 50 ms); a configuration is "
                                           "checked in a fraction of that"));

    Limits small;
    // 1 << 20 is 1048576 bytes, which the message gives as 1 MB.
    small.memoryBytes = 1 << 20;
    const ConfigurationCheck::Outcome big = ConfigurationCheck::run(path, small);
    EXPECT_EQ(big.verdict, Verdict::TooMuchMemory) << big.problem.toStdString();
    EXPECT_EQ(big.problem, QStringLiteral("checking it needed more memory than any configuration does (more "
                                          "than 1 MB)"));
    DbError err;
    const QString sound = dir.file(QStringLiteral("sound.mdb"));
    ASSERT_TRUE(CreateConfigDatabase(sound, &err));
    // A plain configuration passes with the same 1 MB, so it is the content of the large file that
    // uses the memory up.
    EXPECT_TRUE(ConfigurationCheck::run(sound, small).fits());

    Limits tiny;
    // 100 << 10 is 102400 bytes, shown as 100 KB. A new configuration is already larger than that.
    tiny.fileBytes = 100 << 10;
    const ConfigurationCheck::Outcome large = ConfigurationCheck::run(sound, tiny);
    EXPECT_EQ(large.verdict, Verdict::Unsafe);
    // The message starts with the file's real size, which may change with the schema, so only its
    // end is compared.
    EXPECT_TRUE(
        large.problem.endsWith(QStringLiteral(" KB, far larger than any configuration (at most 100 KB)")))
        << large.problem.toStdString();
}

TEST(ConfigurationCheck, ACancelledCheckEndsAtOnce)
{
    TestFolder dir;
    const QString path = dir.file(QStringLiteral("large.mdb"));
    // Large enough that the check is still at work when the cancel arrives; a small file could be
    // finished first and give another verdict.
    ASSERT_TRUE(HostileConfigs::writeLarge(path, 20000));
    ConfigurationCheckJob job(path, dir.file(QStringLiteral("copy.mdb")), Limits{});
    // Set up before start(), so that the signal cannot be missed.
    QSignalSpy finished(&job, &ConfigurationCheckJob::finished);
    job.start();
    job.cancel();
    // Runs the event loop until the signal comes, and fails after five seconds without it.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(job.outcome().verdict, Verdict::Cancelled);
    EXPECT_EQ(job.outcome().problem, QStringLiteral("the check was cancelled"));
}

}  // namespace
