// The real program choosing where its files go: from a program folder it
// may not write (an installed program) it keeps them in the per-user data
// folder, created on the first start; --data names the folder outright;
// --device serves the run without entering the file. Root ignores folder
// permissions, so the read-only case runs as an unprivileged user.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <gtest/gtest.h>

namespace {

// The tests run the program with different folders and arguments, end it, and then read what it
// left on disk: the database, the ini file and the list of files in the program folder. Folders,
// environment and process are held by ProgramRun, and a SimProcess plays the switcher where a link
// is needed. Permissions, ini contents and arguments have to be in place before start(), and the
// files are examined after the program has ended. iniValue() loads the file afresh on each call,
// so it shows what was saved.
QString iniValue(const QString& file, const char* key)
{
    IniFile ini(file);
    ini.load();
    return ini.value(QStringLiteral("CONFIGURATION"), QString::fromLatin1(key));
}

TEST(DataFolderRun, AReadOnlyProgramFolderSendsTheFilesToThePerUserFolder)
{
    // Three outcomes: no value means there is no way to drop root's rights, an empty list means
    // the program can be run directly, and a filled list is the command that starts it as another
    // user.
    const std::optional<QStringList> launcher = unprivilegedLauncher();
    if (!launcher) {
        GTEST_SKIP() << "running as root, and neither setpriv nor runuser is there to run the program as "
                        "\"nobody\": root writes into a read-only folder";
    }
    ProgramRun run;
    const QString folder = run.programFolder().path();
    SimProcess sim;
    // The simulator's link goes into the home folder, because the program folder is about to
    // become read-only and must hold nothing but the program at the end.
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH),
                          run.homeFolder().file(QStringLiteral("switcher")), {QStringLiteral("--demo")}));
    ASSERT_TRUE(run.copyProgram());
    if (!launcher->isEmpty()) {
        // The other user has to create the data folder in this home and open the simulator's
        // device. The mode is set on the target of the link, which is the device itself.
        ASSERT_TRUE(setMode(run.homeFolder().path(), 0777));
        ASSERT_TRUE(setMode(QFileInfo(sim.link()).symLinkTarget(), 0666));
    }
    // Read and execute stay, so the program can still be started from here. The copy above has to
    // come first, as nothing can be added afterwards.
    ASSERT_TRUE(setMode(folder, 0555));
    // Gives write permission back when the test ends, also when an ASSERT returns early. It is
    // declared after `run` and so destroyed before it, while the folder still exists; without
    // write permission an ordinary user could not empty the folder.
    struct Writable {
        QString path;
        ~Writable() { ::chmod(QFile::encodeName(path).constData(), 0777); }
    } writable{folder};
    if (!launcher->isEmpty()) {
        // Proves the premise for the launched user: if it could write here, the program would have
        // no reason to go to the per-user folder.
        ASSERT_FALSE(launchedUserCan(*launcher, {QStringLiteral("-w"), folder}));
    }

    // No file tells it the device: the command line does.
    run.setArguments({QStringLiteral("--device"), sim.link()});
    run.expectDevice(sim.link());
    ASSERT_TRUE(run.start(*launcher));
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_TRUE(run.messages().isEmpty()) << run.log().toStdString();

    const QString data = run.dataFolder() + QStringLiteral("/Tolkctl/");
    EXPECT_EQ(integrityCheck(data + QStringLiteral("Tolk.mdb")), QStringLiteral("ok"));
    // The working copy must be gone once the program has ended normally.
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("WorkingDb.md$")));
    const QString ini = data + QStringLiteral("Orvtolk.ini");
    EXPECT_EQ(iniValue(ini, "App Path"), data);
    EXPECT_EQ(iniValue(ini, "COM Device"), QString());  // --device was for that run only
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("orvtolk")});
}

TEST(DataFolderRun, DataNamesTheFolderAndDeviceOverridesTheFileForTheRun)
{
    ProgramRun run;
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH),
                          run.homeFolder().file(QStringLiteral("switcher")), {QStringLiteral("--demo")}));
    ASSERT_TRUE(run.copyProgram());
    const QString data = run.homeFolder().file(QStringLiteral("studio/a/"));
    ASSERT_TRUE(QDir().mkpath(data));
    {
        IniFile ini(data + QStringLiteral("Orvtolk.ini"));
        // The file names a device that is not there, so the link can come up only through
        // --device. The same value is looked for afterwards to show that the override was not
        // saved.
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"),
                     QStringLiteral("/dev/orv-absent"));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ASSERT_TRUE(ini.save());
    }
    // The two options use both spellings, --data=value and --device value. `data` ends in a slash,
    // and App Path is compared with it in that form.
    run.setArguments({QStringLiteral("--data=") + data, QStringLiteral("--device"), sim.link()});
    run.expectDevice(sim.link());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_TRUE(run.messages().isEmpty()) << run.log().toStdString();

    EXPECT_EQ(integrityCheck(data + QStringLiteral("Tolk.mdb")), QStringLiteral("ok"));
    EXPECT_EQ(iniValue(data + QStringLiteral("Orvtolk.ini"), "COM Device"),
              QStringLiteral("/dev/orv-absent"));
    EXPECT_EQ(iniValue(data + QStringLiteral("Orvtolk.ini"), "App Path"), data);
    // The writable program folder was left alone, and so was the per-user folder.
    EXPECT_FALSE(QFile::exists(run.file("Tolk.mdb")));
    EXPECT_FALSE(QFile::exists(run.file("Orvtolk.ini")));
    // This is the folder the program falls back to in the test above; with --data it must not even
    // be created.
    EXPECT_FALSE(QFile::exists(run.dataFolder() + QStringLiteral("/Tolkctl")));
}

// Needs no simulator, since the program has to end by itself with status 1 before it gets as far
// as a link. The folder listing then shows that neither an ini file nor a database was made.
TEST(DataFolderRun, AMistakeOnTheCommandLineStopsBeforeAnyFileIsTouched)
{
    ProgramRun run;
    ASSERT_TRUE(run.copyProgram());
    run.setArguments({QStringLiteral("--colour")});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(waitUntil([&] { return !run.running(); }, 10000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_TRUE(run.log().contains(QStringLiteral("Unknown option 'colour'"))) << run.log().toStdString();
    EXPECT_EQ(QDir(run.programFolder().path()).entryList(QDir::Files),
              QStringList{QStringLiteral("orvtolk")});
}

}  // namespace
