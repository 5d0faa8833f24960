// The real program's command line where no operator sees a window: without
// a display it says what is missing and ends with status 1 (Qt would
// abort), --help-all prints and ends, and Qt's own options reach Qt.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct NoScreenCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;  // set on top of no display at all
    const char* says;
};

TEST(CommandLineRun, WithoutAWindowSystemTheProgramSaysWhyAndEndsWithStatusOne)
{
    const NoScreenCase cases[] = {
        {"no display variable at all", {}, "no display to open the windows on: neither DISPLAY nor"},
        {"xcb asked for without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, "the platform 'xcb' needs DISPLAY"},
        {"an X server that does not answer",
         {{"DISPLAY", ":7391"}},
         "the window system could not be started"},
    };
    for (const NoScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        ASSERT_TRUE(run.copyProgram());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            run.unsetEnvironment(QString::fromLatin1(name));
        for (const auto& [name, value] : c.env)
            run.setEnvironment(QString::fromLatin1(name), QString::fromLatin1(value));
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(waitUntil([&] { return !run.running(); }, 15000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log().toStdString();
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_TRUE(run.log().contains(QLatin1String(c.says))) << run.log().toStdString();
        EXPECT_TRUE(run.log().contains(QLatin1String("-platform offscreen"))) << run.log().toStdString();
        EXPECT_FALSE(run.log().contains(QLatin1String("Reinstalling"))) << run.log().toStdString();
        // Nothing in the folder was touched.
        EXPECT_EQ(QDir(run.programFolder().path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("orvtolk")});
    }
}

TEST(CommandLineRun, HelpAllPrintsTheProgramsAndQtsOptionsAndEnds)
{
    TestFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder.path());
    p.start(QStringLiteral(ORVTOLK_PATH), {QStringLiteral("--help-all")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QLatin1String("--device <path>"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("-platform <name>"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("-style <style>"))) << out.toStdString();
}

// -platform is Qt's option: the program passes it on and runs on it, with
// neither a display nor QT_QPA_PLATFORM in its environment.
TEST(CommandLineRun, QtsPlatformOptionChoosesTheWindowSystem)
{
    ProgramRun run;
    SimProcess sim;
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        run.unsetEnvironment(QString::fromLatin1(name));
    run.setArguments({QStringLiteral("-platform"), QStringLiteral("offscreen")});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
}

}  // namespace
