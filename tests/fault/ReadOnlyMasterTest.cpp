// The master database cannot be replaced at exit (the program folder has
// become read-only under the running program): the run's edits are kept in
// a recovery file in the per-user data folder and the operator is told its
// name. Root ignores file permissions, so the program runs as an
// unprivileged user.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// Lets the launched user (when the test runs as root) reach the program
// folder, the per-user folders and the simulator's line.
void openTo(const QStringList& launcher, ProgramRun& run, const SimProcess& sim)
{
    if (launcher.isEmpty()) return;
    const QString folder = run.programFolder().path();
    ASSERT_TRUE(setMode(folder, 0777));
    ASSERT_TRUE(setMode(run.homeFolder().path(), 0777));
    ASSERT_TRUE(setMode(QFileInfo(sim.link()).symLinkTarget(), 0666));
    ASSERT_TRUE(launchedUserCan(launcher, {QStringLiteral("-w"), folder}))
        << "the unprivileged user cannot reach " << folder.toStdString() << " (TMPDIR not open to others?)";
}

TEST(ReadOnlyMaster, TheEditsOfTheRunAreKeptInARecoveryFileAndItsNameIsShown)
{
    const std::optional<QStringList> launcher = unprivilegedLauncher();
    if (!launcher) {
        GTEST_SKIP() << "running as root, and neither setpriv nor runuser is there to run the program as "
                        "\"nobody\": root writes into a read-only folder, so the fault cannot be made";
    }

    ProgramRun run;
    const QString folder = run.programFolder().path();
    SimProcess sim;
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    ASSERT_NO_FATAL_FAILURE(openTo(*launcher, run, sim));
    struct Writable {  // whatever happens, the folder can be cleared away
        QString path;
        ~Writable() { ::chmod(QFile::encodeName(path).constData(), 0777); }
    } writable{folder};

    ASSERT_TRUE(run.start(*launcher));
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const QString master = run.file("Tolk.mdb");
    const QString working = run.file("WorkingDb.md$");
    const QByteArray masterAtStart = readBytes(master);
    ASSERT_FALSE(masterAtStart.isEmpty());

    // The run's edits: the switcher's tables, stored in the working copy up
    // to the last station's buttons.
    ASSERT_TRUE(sim.command(QStringLiteral("send config")).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 64, QStringLiteral("B1 Type")) == QLatin1String("254"); }, 20000));
    ASSERT_EQ(stationField(working, 1, QStringLiteral("Label")), QStringLiteral("Director"));

    const QByteArray settingsAtStart = readBytes(run.file("Orvtolk.ini"));
    ASSERT_TRUE(setMode(folder, 0555));
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();

    // Two messages: the database's, naming the master and the recovery file,
    // and the settings', which the folder cannot take either (the old file
    // stays).
    const QStringList messages = run.messages();
    ASSERT_EQ(messages.size(), 2) << run.log().toStdString();
    EXPECT_TRUE(
        messages[1].startsWith(QStringLiteral("message: Orvtolk: The settings could not be stored; "
                                              "Orvtolk.ini keeps those of the last run that stored them.")))
        << messages[1].toStdString();
    EXPECT_TRUE(messages[1].endsWith(QStringLiteral("Permission denied"))) << messages[1].toStdString();
    EXPECT_EQ(readBytes(run.file("Orvtolk.ini")), settingsAtStart);
    const QString head = QStringLiteral("message: Database Error: The configuration could not be saved to ") +
                         master + QStringLiteral(" |  | Error # ");
    EXPECT_TRUE(messages[0].startsWith(head)) << messages[0].toStdString();
    static const QRegularExpression keptIn(
        QStringLiteral(" \\|  \\| The changes of this run were kept in (.+)$"));
    const auto m = keptIn.match(messages[0]);
    ASSERT_TRUE(m.hasMatch()) << messages[0].toStdString();
    const QString recovery = m.captured(1);

    // In the per-user data folder, since the program folder takes no file.
    static const QRegularExpression name(QStringLiteral("^Tolk-unsaved-\\d{8}-\\d{6}\\.mdb$"));
    EXPECT_EQ(QFileInfo(recovery).absolutePath(), run.dataFolder() + QStringLiteral("/Tolkctl"));
    EXPECT_TRUE(name.match(QFileInfo(recovery).fileName()).hasMatch()) << recovery.toStdString();
    EXPECT_EQ(integrityCheck(recovery), QStringLiteral("ok"));
    EXPECT_EQ(stationField(recovery, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    EXPECT_EQ(stationField(recovery, 1, QStringLiteral("InLabel")), QStringLiteral("Dir Mic "));
    EXPECT_EQ(stationField(recovery, 64, QStringLiteral("B1 Type")), QStringLiteral("254"));

    // The master is as the run found it.
    EXPECT_EQ(readBytes(master), masterAtStart);
    EXPECT_EQ(integrityCheck(master), QStringLiteral("ok"));
    EXPECT_EQ(stationField(master, 1, QStringLiteral("Label")), QStringLiteral("Sta. 001"));
}

// A master of mode 0444 (the program folder itself writable): the working
// copy is the program's own and takes every table the switcher sends; the
// master is reported once, at the copy-back, and the run's work is in the
// recovery file beside it.
TEST(ReadOnlyMaster, AReadOnlyMasterFileStillGivesARunWhoseWorkIsKept)
{
    const std::optional<QStringList> launcher = unprivilegedLauncher();
    if (!launcher) {
        GTEST_SKIP() << "running as root, and neither setpriv nor runuser is there to run the program as "
                        "\"nobody\": root writes through mode bits, so the fault cannot be made";
    }
    ProgramRun run;
    const QString folder = run.programFolder().path();
    SimProcess sim;
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    ASSERT_NO_FATAL_FAILURE(openTo(*launcher, run, sim));
    if (!launcher->isEmpty()) {
        ASSERT_TRUE(setMode(run.file("Orvtolk.ini"), 0666));
    }
    // A master from an earlier run, made read-only.
    ASSERT_TRUE(run.start(*launcher));
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    ASSERT_TRUE(run.terminate()) << run.log().toStdString();
    const QString master = run.file("Tolk.mdb");
    ASSERT_TRUE(setMode(master, 0444));
    const QByteArray masterAtStart = readBytes(master);

    ASSERT_TRUE(run.start(*launcher));
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const QString working = run.file("WorkingDb.md$");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(working).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0200, 0200u) << "working copy mode " << std::oct << (st.st_mode & 0777);
    ASSERT_TRUE(sim.command(QStringLiteral("send config")).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 64, QStringLiteral("B1 Type")) == QLatin1String("254"); }, 20000))
        << run.log().toStdString();
    EXPECT_EQ(stationField(working, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();

    // Reported once, at the copy-back, with the run's work in the recovery file.
    const QStringList messages = run.messages();
    ASSERT_EQ(messages.size(), 1) << run.log().toStdString();
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("message: Database Error: The configuration could not be saved to ") + master))
        << messages[0].toStdString();
    static const QRegularExpression keptIn(
        QStringLiteral(" \\|  \\| The changes of this run were kept in (.+)$"));
    const auto m = keptIn.match(messages[0]);
    ASSERT_TRUE(m.hasMatch()) << messages[0].toStdString();
    const QString recovery = m.captured(1);
    EXPECT_EQ(QFileInfo(recovery).absolutePath() + QLatin1Char('/'), folder);
    EXPECT_EQ(stationField(recovery, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    EXPECT_EQ(stationField(recovery, 64, QStringLiteral("B1 Type")), QStringLiteral("254"));
    EXPECT_EQ(readBytes(master), masterAtStart);
    setMode(master, 0644);
}

}  // namespace
