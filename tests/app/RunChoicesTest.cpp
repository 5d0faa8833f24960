// What a run is told before it starts and while it runs: the data folder,
// the command line, the device of --device, a device the user may not use,
// and the serial device and panel listener changed while the program runs.
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/Reconfigure.h"
#include "app/StartUp.h"
#include "app/Version.h"
#include "core/Settings.h"
#include "panel/PanelService.h"
#include "serial/SwitcherLink.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <grp.h>
#include <unistd.h>

namespace {

const QChar CR(13);

struct FolderCase {
    const char* name;
    bool writable;
    bool installedHere;  // the program folder is the install folder
    const char* explicitFolder;
    DataFolder::Kind kind;
    const char* path;  // relative to the test's root; "" = no folder
};

// The choice: the program folder while it can be written and is not where
// the program was installed; the per-user folder otherwise; --data above all.
TEST(DataFolderChoice, FollowsTheProgramFolderItsPermissionsAndData)
{
    const FolderCase cases[] = {
        {"writable program folder", true, false, "", DataFolder::Kind::ProgramFolder, "prog/"},
        {"read-only program folder", false, false, "", DataFolder::Kind::PerUser, "home/Tolkctl/"},
        {"installed, writable for root", true, true, "", DataFolder::Kind::PerUser, "home/Tolkctl/"},
        {"--data over a writable folder", true, false, "/elsewhere/x", DataFolder::Kind::Explicit,
         "/elsewhere/x/"},
        {"--data over a read-only folder", false, false, "/elsewhere/y/", DataFolder::Kind::Explicit,
         "/elsewhere/y/"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolderInputs in;
        in.programFolder = QStringLiteral("/root-of-test/prog");
        in.programFolderWritable = c.writable;
        in.installedFolder = c.installedHere ? in.programFolder : QStringLiteral("/usr/bin");
        in.explicitFolder = QString::fromLatin1(c.explicitFolder);
        in.userDataHome = QStringLiteral("/root-of-test/home");
        const DataFolder d = ChooseDataFolder(in);
        EXPECT_EQ(d.kind, c.kind);
        const QString want = QString::fromLatin1(c.path);
        EXPECT_EQ(d.path, want.startsWith(QLatin1Char('/')) ? want : QStringLiteral("/root-of-test/") + want);
        EXPECT_TRUE(d.error.isEmpty());
    }
    // Without any per-user folder there is nowhere to go, and it says so.
    DataFolderInputs none;
    none.programFolder = QStringLiteral("/usr/bin");
    const DataFolder d = ChooseDataFolder(none);
    EXPECT_TRUE(d.path.isEmpty());
    EXPECT_FALSE(d.error.isEmpty());
}

// The real folders: a writable program folder is used as it is; --data, a
// relative one too, is made absolute and created on the first start.
TEST(DataFolderChoice, TheChosenFolderIsCreatedOnTheFirstStart)
{
    TestFolder root;
    const DataFolder here = MakeDataFolder(root.path(), {});
    EXPECT_EQ(here.kind, DataFolder::Kind::ProgramFolder);
    EXPECT_EQ(here.path, root.path());
    EXPECT_EQ(here.reason(), QStringLiteral("the program folder"));

    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    const DataFolder given = MakeDataFolder(root.path(), QStringLiteral("a/b"));
    QDir::setCurrent(before);
    EXPECT_EQ(given.kind, DataFolder::Kind::Explicit);
    EXPECT_EQ(given.path, root.file(QStringLiteral("a/b/")));
    EXPECT_TRUE(QFileInfo(given.path).isDir());
    EXPECT_EQ(given.reason(), QStringLiteral("the folder given with --data"));

    // A --data that names a file cannot be made a folder.
    QFile file(root.file(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const DataFolder bad = MakeDataFolder(root.path(), root.file(QStringLiteral("plain")));
    EXPECT_TRUE(bad.path.isEmpty());
    EXPECT_TRUE(bad.error.contains(QStringLiteral("cannot be created"))) << bad.error.toStdString();
}

struct ArgsCase {
    const char* name;
    QStringList args;
    bool exitNow;
    int exitCode;
    const char* textHas;  // what the printed text holds
    const char* data;
    const char* device;
};

TEST(CommandLineParse, TakesItsFourOptionsAndRefusesTheRest)
{
    const QString o = QStringLiteral("orvtolk");
    const ArgsCase cases[] = {
        {"nothing", {o}, false, 0, "", "", ""},
        {"version", {o, QStringLiteral("--version")}, true, 0, "orvtolk ", "", ""},
        {"help", {o, QStringLiteral("--help")}, true, 0, "--device <path>", "", ""},
        {"data and device",
         {o, QStringLiteral("--data"), QStringLiteral("/tmp/d"), QStringLiteral("--device=/dev/ttyUSB1")},
         false,
         0,
         "",
         "/tmp/d",
         "/dev/ttyUSB1"},
        {"unknown option", {o, QStringLiteral("--colour")}, true, 1, "Unknown option 'colour'", "", ""},
        {"data without a folder",
         {o, QStringLiteral("--data")},
         true,
         1,
         "Missing value after '--data'",
         "",
         ""},
        {"empty device", {o, QStringLiteral("--device=")}, true, 1, "--device needs a device path", "", ""},
        {"a stray argument",
         {o, QStringLiteral("Tolk.mdb")},
         true,
         1,
         "unexpected argument 'Tolk.mdb'",
         "",
         ""},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.exitNow, c.exitNow);
        EXPECT_EQ(cl.exitCode, c.exitCode);
        EXPECT_TRUE(cl.text.contains(QLatin1String(c.textHas))) << cl.text.toStdString();
        EXPECT_EQ(cl.dataFolder, QLatin1String(c.data));
        EXPECT_EQ(cl.device, QLatin1String(c.device));
    }
    // The version is the project's.
    EXPECT_EQ(ParseCommandLine({o, QStringLiteral("--version")}).text,
              QStringLiteral("orvtolk %1\n").arg(QLatin1String(kOrvVersion)));
    EXPECT_FALSE(QString::fromLatin1(kOrvVersion).isEmpty());
}

using RunChoices = AppTest;

// --device takes the place of "COM Device" for the run: the port opens on
// it and the texts name it, but the file keeps its own device.
TEST_F(RunChoices, TheDeviceOfTheCommandLineServesTheRunAndLeavesTheFileAsItWas)
{
    writeIni({{"COM Device", QStringLiteral("/dev/ttyUSB0")}, {"Softpanel Support", QStringLiteral("No")}});
    sys.m.ComDeviceOverride = QStringLiteral("/dev/ttyACM3");
    StartUp(*rt, folder.path());
    EXPECT_EQ(port->openedDevice, QStringLiteral("/dev/ttyACM3"));
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 1 on /dev/ttyACM3"));
    rt->link().SetLinkStatus(true);
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Connected - COM 1 on /dev/ttyACM3  (57600, 8, N, 1)"));
    ShutDown(*rt);
    EXPECT_TRUE(readFile(folder.file(QStringLiteral("Orvtolk.ini")))
                    .contains(QStringLiteral("COM Device=/dev/ttyUSB0")));
    EXPECT_FALSE(readFile(folder.file(QStringLiteral("Orvtolk.ini"))).contains(QStringLiteral("ttyACM3")));
}

// A device the user may not use: the message says so and names the group
// that owns the device; one merely missing keeps the usual text, with the
// device named.
TEST_F(RunChoices, APortRefusedForLackOfPermissionNamesTheGroupToJoin)
{
    const QString device = folder.file(QStringLiteral("ttyFAKE0"));
    {
        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const group* g = ::getgrgid(::getegid());
    ASSERT_NE(g, nullptr);
    const QString owner = QString::fromLocal8Bit(g->gr_name);
    writeIni({{"COM Device", device}, {"Softpanel Support", QStringLiteral("No")}});
    port->refusePermission = true;
    StartUp(*rt, folder.path());
    ASSERT_EQ(ui.messages.size(), 1u) << messageLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Comm Error"));
    EXPECT_EQ(
        ui.messages[0].text,
        QStringLiteral("Comm: 1 on %1 cannot be opened: permission denied.").arg(device) + CR +
            QStringLiteral("The device belongs to the group \"%1\". Add your user to it (sudo adduser $USER "
                           "%1), log out and in again, then choose File > Serial Port or restart Orv "
                           "Intercom Control.")
                .arg(owner));

    port->refusePermission = false;
    port->refuseOpen = true;
    ui.messages.clear();
    EXPECT_FALSE(ChooseSerialDevice(*rt, QStringLiteral("/dev/ttyUSB9")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              QStringLiteral("Comm: 1 on /dev/ttyUSB9 is either in use by another program or unavailable.") +
                  CR + QStringLiteral("Please select another comm port and restart Orv Intercom Control"));
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Status"));
}

// A device chosen while the program runs: the link starts afresh on it,
// the choice replaces --device and is written as "COM Device" at exit.
TEST_F(RunChoices, AChosenDeviceReopensTheLinkAtOnceAndIsKeptInTheFile)
{
    writeIni({{"Softpanel Support", QStringLiteral("No")}});
    sys.m.ComDeviceOverride = QStringLiteral("/dev/ttyACM3");
    StartUp(*rt, folder.path());
    sys.m.MapComplete = true;
    sys.m.TallyReceived = true;
    rt->link().SetLinkStatus(true);
    port->takeWritten();

    ASSERT_TRUE(ChooseSerialDevice(*rt, QStringLiteral(" /dev/ttyUSB2 ")));
    EXPECT_EQ(port->openedDevice, QStringLiteral("/dev/ttyUSB2"));
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 1 on /dev/ttyUSB2"));
    EXPECT_EQ(sys.m.LinkState[0], 0);
    // The switcher on the new line is asked for its whole map first.
    rt->link().pollTick();
    EXPECT_EQ(port->takeWritten(), QByteArray(1, static_cast<char>(0xE5)));
    EXPECT_TRUE(ui.messages.empty());
    ShutDown(*rt);
    EXPECT_TRUE(readFile(folder.file(QStringLiteral("Orvtolk.ini")))
                    .contains(QStringLiteral("COM Device=/dev/ttyUSB2")));
}

// New panel settings take effect at once: the listener moves to the new
// port and address, the allow list holds, a panel already connected stays;
// a port another program holds gives the listening-port message.
TEST_F(RunChoices, NewPanelSettingsReopenTheListenerAtOnce)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 first = probe.serverPort();
    probe.close();
    writeIni({{"Softpanel Support", QStringLiteral("Yes")},
              {"IP Port", QString::number(first)},
              {"IP Bind Address", QStringLiteral("127.0.0.1")}});
    StartUp(*rt, folder.path());
    ASSERT_TRUE(rt->panel().isListening());
    QTcpSocket panel;
    panel.connectToHost(QHostAddress::LocalHost, first);
    ASSERT_TRUE(panel.waitForConnected(2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.PanelCount == 1; }, 2000));

    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 second = probe.serverPort();
    probe.close();
    PanelSettings s = CurrentPanelSettings(sys.m);
    s.ipPort = second;
    s.allowedHosts = QStringLiteral("127.0.0.1 , 10.0.0.9");
    EXPECT_TRUE(PanelSettingsProblem(s).isEmpty());
    ASSERT_TRUE(ApplyPanelSettings(*rt, s));
    EXPECT_EQ(rt->panel().serverPort(), second);
    EXPECT_EQ(sys.m.IpAllowedHosts, QStringLiteral("127.0.0.1,10.0.0.9"));
    QTcpSocket newcomer;
    newcomer.connectToHost(QHostAddress::LocalHost, second);
    EXPECT_TRUE(newcomer.waitForConnected(2000));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, first);
    EXPECT_FALSE(late.waitForConnected(500));
    EXPECT_EQ(panel.state(), QAbstractSocket::ConnectedState);

    // A port that is taken.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    s.ipPort = other.serverPort();
    EXPECT_FALSE(ApplyPanelSettings(*rt, s));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, StartUpText::ipPortUnavailable(other.serverPort()));

    // Off: nobody is listened for.
    s.softPanelSupport = false;
    EXPECT_TRUE(ApplyPanelSettings(*rt, s));
    EXPECT_FALSE(rt->panel().isListening());

    ShutDown(*rt);
    const QString ini = readFile(folder.file(QStringLiteral("Orvtolk.ini")));
    EXPECT_TRUE(ini.contains(QStringLiteral("IP Port=%1").arg(other.serverPort()))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("Softpanel Support=No")));
    EXPECT_TRUE(ini.contains(QStringLiteral("IP Allowed Hosts=127.0.0.1,10.0.0.9")));
}

TEST(PanelSettingsCheck, RefusesPortsAndAddressesThatCannotWork)
{
    const struct {
        int port;
        const char* bind;
        const char* hosts;
        const char* problem;
    } cases[] = {
        {1250, "", "", ""},
        {1250, "192.168.10.5", "10.0.0.1,::1", ""},
        {0, "", "", "between 1 and 65535"},
        {65536, "", "", "between 1 and 65535"},
        {1250, "studio-pc", "", "\"studio-pc\" is not an IP address."},
        {1250, "", "10.0.0.1, 10.0.0.300", "\"10.0.0.300\" is not an IP address."},
    };
    for (const auto& c : cases) {
        PanelSettings s;
        s.softPanelSupport = true;
        s.ipPort = c.port;
        s.bindAddress = QString::fromLatin1(c.bind);
        s.allowedHosts = QString::fromLatin1(c.hosts);
        const QString problem = PanelSettingsProblem(s);
        SCOPED_TRACE(c.problem);
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
    }
}

}  // namespace
