// One running program per data folder, with the real binary: a second start
// in the folder of a running copy touches no file there, tells the operator
// and ends, and the first copy's work is saved as if nothing had happened;
// the lock of a run that was killed is taken over by the next start.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Every file of the folder with its size, time and content. The switcher's
// line (a link to the simulator's pseudo-terminal) is left out: the running
// copy's polls change its time.
QStringList folderState(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& fi :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!fi.isFile()) continue;
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(fi.fileName())
                   .arg(fi.size())
                   .arg(fi.lastModified().toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(
                       QCryptographicHash::hash(readBytes(fi.absoluteFilePath()), QCryptographicHash::Sha1)
                           .toHex()));
    }
    return out;
}

QString lockOwner(const QString& lockFile)
{
    return QString::fromLatin1(readBytes(lockFile)).section(QLatin1Char('\n'), 0, 0);
}

TEST(SecondCopy, ASecondStartInTheSameFolderTouchesNothingAndTheFirstCopysEditsSurvive)
{
    ProgramRun run;
    SimProcess sim;
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const QString working = run.file("WorkingDb.md$");
    ASSERT_TRUE(sim.command(QStringLiteral("send config")).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 64, QStringLiteral("B1 Type")) == QLatin1String("254"); }, 20000));
    ASSERT_EQ(lockOwner(run.file("Orvtolk.lock")), QString::number(run.pid()));

    const QString folder = run.programFolder().path();
    const QStringList before = folderState(folder);
    const ProgramRun::Outcome second = run.runAgain();
    ASSERT_TRUE(second.finished) << second.log.toStdString();
    EXPECT_EQ(second.exitCode, 0);
    const QString expected =
        QStringLiteral(
            "message: Orv Intercom Control Software: Orv Intercom Control is already running with the "
            "configuration in | ") +
        QFileInfo(folder).canonicalFilePath() +
        QStringLiteral(
            " |  | Only one copy of the program can work on one configuration, so this copy closes. | "
            "The running copy has been brought to the front.\n");
    EXPECT_TRUE(second.log.contains(expected)) << second.log.toStdString();
    EXPECT_FALSE(second.log.contains(QStringLiteral("status: ")))
        << second.log.toStdString();  // it never started
    EXPECT_EQ(folderState(folder), before);

    // The first copy goes on undisturbed: it still stores what the switcher sends.
    ASSERT_TRUE(run.running());
    EXPECT_EQ(run.messages(), QStringList()) << run.log().toStdString();
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    const QString master = run.file("Tolk.mdb");
    EXPECT_EQ(stationField(master, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    EXPECT_EQ(stationField(master, 64, QStringLiteral("B1 Type")), QStringLiteral("254"));
    EXPECT_FALSE(QFile::exists(run.file("Orvtolk.lock")));
}

TEST(SecondCopy, TheLockOfAKilledRunIsTakenOverByTheNextStart)
{
    ProgramRun run;
    SimProcess sim;
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const qint64 killed = run.pid();
    run.killHard();
    const QString lock = run.file("Orvtolk.lock");
    ASSERT_EQ(lockOwner(lock), QString::number(killed));  // left behind

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    EXPECT_EQ(run.messages(), QStringList()) << run.log().toStdString();
    EXPECT_EQ(lockOwner(lock), QString::number(run.pid()));
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_FALSE(QFile::exists(lock));
}

}  // namespace
