// A master database crafted to hang or wreck the program that opens it: the
// real program checks it at start-up before anything copies or opens it,
// refuses it within the time limit, runs on without a database (the link
// comes up), offers the backups, and leaves the file as it was to the byte.
#include "ProgramRun.h"

#include "support/HostileConfigs.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// The program's own limit for a check of the master.
constexpr qint64 kTimeLimitMs = 5000;

TEST(CraftedMaster, EachIsRefusedAtStartUpWithinTheTimeLimitAndStaysByteIdentical)
{
    for (const HostileConfigs::Case& c : HostileConfigs::cases()) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        SimProcess sim;
        ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
        const QString master = run.file("Tolk.mdb");
        ASSERT_TRUE(HostileConfigs::write(master, c.kind));
        const QByteArray crafted = readBytes(master);

        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.start());
        const QString refusal = QStringLiteral("message: Database Error: ") + master +
                                QStringLiteral(" cannot be used as the configuration: ") +
                                QString::fromUtf8(c.refusal);
        ASSERT_TRUE(waitUntil([&] { return run.messages().size() >= 1 || !run.running(); }, 20000))
            << run.log().toStdString();
        EXPECT_LT(clock.elapsed(), kTimeLimitMs);
        const QStringList messages = run.messages();
        ASSERT_EQ(messages.size(), 1) << run.log().toStdString();
        EXPECT_TRUE(messages[0].startsWith(refusal)) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QStringLiteral("There is no backup to restore")));

        // Start-up went on without the database: the link comes up.
        EXPECT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
        EXPECT_FALSE(QFile::exists(run.file("WorkingDb.md$")));
        EXPECT_TRUE(run.terminate()) << run.log().toStdString();
        EXPECT_EQ(readBytes(master), crafted);
        EXPECT_FALSE(QFile::exists(run.file("WorkingDb.md$")));
    }
}

}  // namespace
