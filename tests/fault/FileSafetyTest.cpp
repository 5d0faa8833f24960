// The configuration outlives whatever happens to the files under a running
// program, with the real binary: a working copy taken away at exit leaves
// the master as it was and the run's work in a backup; a folder where the
// lock cannot be written gets no run at all; the signals of a closed
// terminal or a quit key end the run in order; a lock file that holds
// nobody (empty, junk, another host's, a process that is no copy there) is
// taken over and the takeover recorded; a run whose display is lost leaves
// its work to the next start.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/mount.h>
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList backupsIn(const QString& folder)
{
    return QDir(folder + QStringLiteral("/backups")).entryList({QStringLiteral("Tolk-*.mdb")}, QDir::Files);
}

// A run on the demonstration switcher whose working copy holds the
// switcher's tables (station 1 is "Director" there, "Sta. 001" in the master).
void startWithEdits(ProgramRun& run, SimProcess& sim)
{
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    ASSERT_TRUE(sim.command(QStringLiteral("send config")).isEmpty());
    const QString working = run.file("WorkingDb.md$");
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 64, QStringLiteral("B1 Type")) == QLatin1String("254"); }, 20000));
    ASSERT_EQ(stationField(working, 1, QStringLiteral("Label")), QStringLiteral("Director"));
}

TEST(FileSafety, AWorkingCopyTakenAwayBeforeTheExitLeavesTheMasterAndKeepsTheRunsWork)
{
    const struct {
        const char* what;
        std::function<void(const QString& working)> takeAway;
        bool present;  // a file stands at the name afterwards
    } rows[] = {
        {"deleted", [](const QString& w) { ASSERT_TRUE(QFile::remove(w)); }, false},
        {"replaced by an empty file",
         [](const QString& w) { ASSERT_TRUE(QFile::remove(w) && writeFile(w, {})); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramRun run;
        SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(startWithEdits(run, sim));
        const QString master = run.file("Tolk.mdb");
        const QString working = run.file("WorkingDb.md$");
        const QByteArray masterAtStart = readBytes(master);
        ASSERT_NO_FATAL_FAILURE(row.takeAway(working));
        QTest::qWait(300);  // the labels view and the link go on meanwhile

        EXPECT_TRUE(run.terminate()) << run.log().toStdString();
        EXPECT_TRUE(readBytes(master) == masterAtStart);
        EXPECT_EQ(integrityCheck(master), QStringLiteral("ok"));
        EXPECT_EQ(QFile::exists(working), row.present);  // never made again
        if (row.present) {
            EXPECT_EQ(QFileInfo(working).size(), 0);
        }

        const QStringList kept = backupsIn(run.programFolder().path());
        ASSERT_EQ(kept.size(), 1) << run.log().toStdString();
        const QString backup = run.file("backups") + QLatin1Char('/') + kept.first();
        EXPECT_EQ(stationField(backup, 1, QStringLiteral("Label")), QStringLiteral("Director"));
        const QStringList told = run.messages();
        ASSERT_EQ(told.size(), 1) << run.log().toStdString();
        EXPECT_TRUE(told[0].startsWith(
            QStringLiteral("message: Database Error: The configuration was not saved to ")))
            << told[0].toStdString();
        EXPECT_TRUE(
            told[0].contains(QStringLiteral(" | Tolk.mdb was left as it was. |  | The configuration of "
                                            "this run was kept as the backup ")))
            << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(kept.first())) << told[0].toStdString();

        // The next start finds nothing of a run to keep (no file, or an
        // empty one, which goes) and says nothing.
        {
            ASSERT_TRUE(run.start());
            ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
            EXPECT_TRUE(run.terminate());
            EXPECT_TRUE(run.messages().isEmpty()) << run.log().toStdString();
            EXPECT_TRUE(readBytes(master) == masterAtStart);
            EXPECT_EQ(backupsIn(run.programFolder().path()), kept);
        }
    }
}

TEST(FileSafety, SighupAndSigquitRunTheNormalShutdown)
{
    for (int sig : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        ProgramRun run;
        SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(startWithEdits(run, sim));
        ASSERT_EQ(::kill(static_cast<pid_t>(run.pid()), sig), 0);
        ASSERT_TRUE(waitUntil([&] { return !run.running(); }, 20000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
        EXPECT_EQ(stationField(run.file("Tolk.mdb"), 1, QStringLiteral("Label")), QStringLiteral("Director"));
        EXPECT_FALSE(QFile::exists(run.file("WorkingDb.md$")));
        EXPECT_FALSE(QFile::exists(run.file("Orvtolk.lock")));
        EXPECT_TRUE(run.messages().isEmpty()) << run.log().toStdString();
    }
}

// Every file of a folder, to show that a refused start touched none.
QStringList listing(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& fi :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out << fi.fileName() + QLatin1Char(' ') + QString::number(fi.size());
    return out;
}

void expectRefusedStart(ProgramRun& run, const QString& folder, const QStringList& launcher, const char* why)
{
    const QStringList before = listing(folder);
    run.setArguments({QStringLiteral("--data"), folder});
    ASSERT_TRUE(run.start(launcher));
    ASSERT_TRUE(waitUntil([&] { return !run.running(); }, 20000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 1);
    const QStringList told = run.messages();
    ASSERT_EQ(told.size(), 1) << run.log().toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral(
        "message: Orv Intercom Control Software: Orv Intercom Control cannot lock the configuration in | ")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(
        QStringLiteral("The lock file Orvtolk.lock cannot be written: %1.").arg(QLatin1String(why))))
        << told[0].toStdString();
    EXPECT_FALSE(run.log().contains(QStringLiteral("status: "))) << run.log().toStdString();  // never started
    EXPECT_EQ(listing(folder), before);
}

TEST(FileSafety, ALockFileThatCannotBeWrittenGetsNoRun)
{
    const std::optional<QStringList> launcher = unprivilegedLauncher();
    if (!launcher) GTEST_SKIP() << "running as root without setpriv or runuser: root writes anywhere";
    // A lock left by another user, which this one may not take over: the
    // folder itself could be written.
    ProgramRun run;
    ASSERT_TRUE(run.copyProgram());
    const QString folder = run.homeFolder().file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(setMode(run.programFolder().path(), 0777));
    ASSERT_TRUE(setMode(run.homeFolder().path(), 0777));
    ASSERT_TRUE(setMode(folder, 0777));
    const QString lock = folder + QStringLiteral("/Orvtolk.lock");
    ASSERT_TRUE(writeFile(lock, "junk"));
    ASSERT_TRUE(setMode(lock, 0444));
    ASSERT_NO_FATAL_FAILURE(expectRefusedStart(run, folder, *launcher, "Permission denied"));
    EXPECT_EQ(readBytes(lock), QByteArray("junk"));
}

TEST(FileSafety, AFullDiskWhereTheLockGoesGetsNoRun)
{
    ProgramRun run;
    ASSERT_TRUE(run.copyProgram());
    const QString folder = run.homeFolder().file(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(folder));
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small file system to fill cannot be mounted here";
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(folder)};
    {
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
    }
    ASSERT_NO_FATAL_FAILURE(expectRefusedStart(run, folder, {}, "No space left on device"));
}

// The activity log of a run of `run` (the per-user data folder).
QString activityLog(ProgramRun& run)
{
    return QString::fromUtf8(readBytes(run.dataFolder() + QStringLiteral("/Tolkctl/activity.log")));
}

TEST(FileSafety, ALockFileThatHoldsNobodyIsTakenOverAndRecorded)
{
    // A copy running on another folder: its process is alive and an
    // orvtolk, but it does not hold this folder.
    ProgramRun other;
    SimProcess otherSim;
    ASSERT_TRUE(prepareWithDemoSwitcher(other, otherSim));
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(other.waitForCount(other.connected(), 1, 20000)) << other.log().toStdString();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();

    const struct {
        const char* what;
        QByteArray content;
        const char* recorded;
    } rows[] = {
        {"empty", QByteArray(), "it was empty"},
        {"junk", QByteArray(300, '\x07'), "it did not name a running copy of the program"},
        {"another host", "4242\norvtolk\nstudio-pc-2\n", "it was written on the host studio-pc-2"},
        {"a live orvtolk on another folder", QByteArray::number(other.pid()) + "\norvtolk\n" + host + '\n',
         "is not a copy of the program working in this folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramRun run;
        SimProcess sim;
        ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
        const QString lock = run.file("Orvtolk.lock");
        ASSERT_TRUE(writeFile(lock, row.content));
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
        EXPECT_TRUE(run.messages().isEmpty()) << run.log().toStdString();
        EXPECT_TRUE(readBytes(lock).startsWith(QByteArray::number(run.pid()) + '\n'));
        EXPECT_TRUE(run.terminate()) << run.log().toStdString();
        EXPECT_FALSE(QFile::exists(lock));
        const QString log = activityLog(run);
        EXPECT_TRUE(log.contains(QStringLiteral("The lock file %1 was taken over: ").arg(lock)))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(row.recorded))) << log.toStdString();
    }
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(other.terminate());
}

// An X server of the test's own on a display number nobody uses.
class OwnDisplay {
public:
    OwnDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        for (int n = 170; n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_proc.start(xvfb,
                         {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_proc.waitForStarted(5000)) return;
            if (waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 5000)) {
                m_display = QStringLiteral(":%1").arg(n);
                return;
            }
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    ~OwnDisplay() { lose(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    QString name() const { return m_display; }
    // The display goes away under its clients, as when the X server dies.
    void lose()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
        // A killed server leaves its lock and socket behind; without them
        // gone every later run would find the display numbers taken.
        const QString n = m_display.mid(1);
        if (!n.isEmpty()) {
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + n);
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(n));
        }
    }

private:
    QProcess m_proc;
    QString m_display;
};

TEST(FileSafety, ARunWhoseDisplayIsLostLeavesItsWorkToTheNextStart)
{
    OwnDisplay display;
    if (display.name().isEmpty()) GTEST_SKIP() << "no Xvfb to run the program on a display of its own";
    ProgramRun run;
    SimProcess sim;
    run.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setEnvironment(QStringLiteral("DISPLAY"), display.name());
    ASSERT_NO_FATAL_FAILURE(startWithEdits(run, sim));
    const QString master = run.file("Tolk.mdb");
    const QByteArray masterAtStart = readBytes(master);

    display.lose();
    ASSERT_TRUE(waitUntil([&] { return !run.running(); }, 20000));
    EXPECT_TRUE(run.log().contains(QStringLiteral("The X11 connection broke"))) << run.log().toStdString();
    EXPECT_TRUE(readBytes(master) == masterAtStart);

    // The next start (without a display of its own) keeps that work.
    run.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const QStringList kept = backupsIn(run.programFolder().path());
    ASSERT_EQ(kept.size(), 1) << run.log().toStdString();
    EXPECT_EQ(stationField(run.file("backups") + QLatin1Char('/') + kept.first(), 1, QStringLiteral("Label")),
              QStringLiteral("Director"));
    const QStringList told = run.messages();
    ASSERT_EQ(told.size(), 1) << run.log().toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("message: Unsaved Changes Kept: ")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(kept.first())) << told[0].toStdString();
    EXPECT_TRUE(run.terminate());
    EXPECT_TRUE(readBytes(master) == masterAtStart);
}

}  // namespace
