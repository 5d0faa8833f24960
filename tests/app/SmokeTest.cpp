// The real orvtolk binary, started in a program folder of its own against the
// simulator and stopped with SIGTERM as a desktop session or a service
// manager would stop it.
#include "Bytes.h"
#include "support/SimProcess.h"

#include "core/IniFile.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#if defined(SWITCHER_SIM_PATH) && defined(ORVTOLK_PATH)

namespace {

TEST(Smoke, TheProgramComesUpOnTheLinkAndSigtermLeavesItsFilesBehind)
{
    TestFolder program;  // the executable's folder is the program folder
    TestFolder home;     // the per-user placement store, away from the real one
    const QString exe = program.file(QStringLiteral("orvtolk"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVTOLK_PATH), exe));

    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), program.file(QStringLiteral("switcher")), {},
                          /*quiet=*/false));
    {
        IniFile ini(program.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"), sim.link());
        ASSERT_TRUE(ini.save());
    }

    QProcess orvtolk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    orvtolk.setProcessEnvironment(env);
    orvtolk.setWorkingDirectory(home.path());  // not the program folder
    orvtolk.start(exe, {});
    ASSERT_TRUE(orvtolk.waitForStarted(5000));

    // The program asks for the tally only once it has decoded the whole map,
    // so the simulator seeing the request proves the link is up both ways.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.log().contains(QLatin1String("tally request")); }, 15000))
        << sim.log().toStdString();
    EXPECT_TRUE(QFile::exists(program.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_EQ(orvtolk.state(), QProcess::Running);

    orvtolk.terminate();  // SIGTERM
    ASSERT_TRUE(orvtolk.waitForFinished(15000));
    EXPECT_EQ(orvtolk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvtolk.exitCode(), 0) << orvtolk.readAllStandardError().toStdString();

    EXPECT_TRUE(QFile::exists(program.file(QStringLiteral("Tolk.mdb"))));
    EXPECT_FALSE(QFile::exists(program.file(QStringLiteral("WorkingDb.md$"))));
    QFile iniFile(program.file(QStringLiteral("Orvtolk.ini")));
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(iniFile.readAll())
                                  .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // Every key, in order; the device line the test wrote first keeps its place.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("[CONFIGURATION]"), QStringLiteral("COM Device=") + sim.link(),
                           QStringLiteral("COM Port=1"), QStringLiteral("App Path=") + program.path(),
                           QStringLiteral("Download Interval=50"), QStringLiteral("Demo Mode=0"),
                           QStringLiteral("IP Port=1250"), QStringLiteral("Softpanel Support=No")}));
    // The main window's placement went to the per-user store.
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Tolkctl/Tolkctl.conf"))));
}

}  // namespace

#endif
