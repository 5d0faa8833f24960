// What a run is told before it starts and while it runs: the data folder,
// the command line, the device of --device, a device the user may not use,
// and the serial device and panel listener changed while the program runs.
#include "AppFixture.h"
#include "support/FreePort.h"

#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/DesktopPlatform.h"
#include "app/Reconfigure.h"
#include "app/StartUp.h"
#include "app/Version.h"
#include "core/Settings.h"
#include "panel/PanelService.h"
#include "platform/SerialDevices.h"
#include "serial/SwitcherLink.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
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

// Qt's window options are Qt's: the desktop program sets them aside (noting
// the platform and the display) and reads its own around them; the service
// has no windows and takes none of them.
TEST(CommandLineParse, QtsWindowOptionsGoToQtAndTheServiceHasItsOwn)
{
    const QString o = QStringLiteral("orvtolk");
    const QString d = QStringLiteral("orvtolkd");
    const CommandLine withQt =
        ParseCommandLine({o, QStringLiteral("-platform"), QStringLiteral("offscreen"),
                          QStringLiteral("--display"), QStringLiteral(":3"), QStringLiteral("-reverse"),
                          QStringLiteral("--data"), QStringLiteral("/tmp/d")});
    EXPECT_FALSE(withQt.exitNow) << withQt.text.toStdString();
    EXPECT_EQ(withQt.platform, QStringLiteral("offscreen"));
    EXPECT_EQ(withQt.display, QStringLiteral(":3"));
    EXPECT_EQ(withQt.dataFolder, QStringLiteral("/tmp/d"));

    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        const char* textHas;
        const char* textLacks;
    } cases[] = {
        {"help-all shows Qt's options",
         {o, QStringLiteral("--help-all")},
         0,
         "-platform <name>",
         "--ip-port"},
        {"help leaves them out", {o, QStringLiteral("--help")}, 0, "--help-all", "-platform <name>"},
        {"a Qt option without its value", {o, QStringLiteral("-platform")}, 1, "-platform needs a name", ""},
        {"the service's version", {d, QStringLiteral("--version")}, 0, "orvtolkd ", ""},
        {"the service's help", {d, QStringLiteral("--help")}, 0, "--ip-port <port>", "-platform <name>"},
        {"the service has no windows",
         {d, QStringLiteral("-platform"), QStringLiteral("x")},
         1,
         "Unknown option",
         ""},
        {"a port outside 1..65535", {d, QStringLiteral("--ip-port=70000")}, 1, "--ip-port needs a port", ""},
        {"the desktop takes no port",
         {o, QStringLiteral("--ip-port=1250")},
         1,
         "Unknown option 'ip-port'",
         ""},
        {"a setting for the run without its value",
         {d, QStringLiteral("--mqtt-url="), QStringLiteral("--mqtt-prefix=x")},
         1,
         "--mqtt-url needs a broker URL",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine cl =
            ParseCommandLine(c.args, c.args.first() == d ? Program::Service : Program::Desktop);
        EXPECT_TRUE(cl.exitNow);
        EXPECT_EQ(cl.exitCode, c.exitCode);
        EXPECT_TRUE(cl.text.contains(QLatin1String(c.textHas))) << cl.text.toStdString();
        if (*c.textLacks != 0) {
            EXPECT_FALSE(cl.text.contains(QLatin1String(c.textLacks))) << cl.text.toStdString();
        }
    }
    const CommandLine port =
        ParseCommandLine({d, QStringLiteral("--ip-port"), QStringLiteral("4711")}, Program::Service);
    EXPECT_FALSE(port.exitNow);
    EXPECT_EQ(port.ipPort, 4711);
    // The settings for one run, by their keys, on both programs.
    for (const QString& program : {o, d}) {
        const CommandLine run = ParseCommandLine(
            {program, QStringLiteral("--mqtt-url"), QStringLiteral(" mqtt://127.0.0.1:1884 "),
             QStringLiteral("--mqtt-prefix=studio/b")},
            program == d ? Program::Service : Program::Desktop);
        EXPECT_FALSE(run.exitNow) << run.text.toStdString();
        EXPECT_EQ(run.runSettings.value(QStringLiteral("MQTT URL")), QStringLiteral("mqtt://127.0.0.1:1884"));
        EXPECT_EQ(run.runSettings.value(QStringLiteral("MQTT Topic Prefix")), QStringLiteral("studio/b"));
    }
    EXPECT_TRUE(ParseCommandLine({d}, Program::Service).runSettings.isEmpty());
}

// Whether there is a window system, told before Qt would abort without one.
TEST(DesktopPlatformCheck, NamesWhatIsMissingAndTrustsWhatItCannotTell)
{
    const struct {
        const char* name;
        const char* platformOption;
        const char* displayOption;
        QMap<QString, QString> env;
        const char* problem;  // empty: usable
    } cases[] = {
        {"nothing at all", "", "", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"an X display", "", "", {{QStringLiteral("DISPLAY"), QStringLiteral(":0")}}, ""},
        {"a Wayland display", "", "", {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1")}}, ""},
        {"-display names the X server", "", ":2", {}, ""},
        {"-platform offscreen", "offscreen", "", {}, ""},
        {"QT_QPA_PLATFORM offscreen",
         "",
         "",
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
         ""},
        {"-platform before QT_QPA_PLATFORM",
         "xcb",
         "",
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
         "'xcb' needs DISPLAY"},
        {"wayland without its display",
         "",
         "",
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")}},
         "'wayland' needs WAYLAND_DISPLAY"},
        {"a list, the second usable",
         "",
         "",
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland;xcb")},
          {QStringLiteral("DISPLAY"), QStringLiteral(":0")}},
         ""},
        {"a platform with arguments", "vnc:size=800x600", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLine cl;
        cl.platform = QString::fromLatin1(c.platformOption);
        cl.display = QString::fromLatin1(c.displayOption);
        const QMap<QString, QString> env = c.env;
        const QString problem =
            DesktopPlatform::problem(cl, [&env](const char* n) { return env.value(QString::fromLatin1(n)); });
        if (*c.problem == 0) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        } else {
            EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
            EXPECT_TRUE(problem.endsWith(QLatin1Char('\n')));
        }
    }
}

using RunChoices = AppTest;

// --device takes the place of "COM Device" for the run: the port opens on
// it and the texts name it, but the file keeps its own device.
TEST_F(RunChoices, TheDeviceOfTheCommandLineServesTheRunAndLeavesTheFileAsItWas)
{
    writeIni({{"COM Device", QStringLiteral("/dev/ttyUSB0")}, {"Softpanel Support", QStringLiteral("No")}});
    sys.m.ComDeviceOverride = QStringLiteral("/dev/ttyACM3");
    StartUp(*rt, folder.path());
    EXPECT_EQ(port.openedDevice, QStringLiteral("/dev/ttyACM3"));
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 1 on /dev/ttyACM3"));
    rt->link().setLinkStatus(true);
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Connected - COM 1 on /dev/ttyACM3  (57600, 8, N, 1)"));
    ShutDown(*rt);
    EXPECT_TRUE(readFile(folder.file(QStringLiteral("Orvtolk.ini")))
                    .contains(QStringLiteral("COM Device=/dev/ttyUSB0")));
    EXPECT_FALSE(readFile(folder.file(QStringLiteral("Orvtolk.ini"))).contains(QStringLiteral("ttyACM3")));
}

// A device the user may not use: the message says so and names the remedy
// for the device as it is (here a file of group root, so a udev rule, with
// the user's own login name); a device merely missing, chosen later, says
// so in the system's words, and the stored device stays as it was.
TEST_F(RunChoices, APortRefusedForLackOfPermissionNamesTheRemedy)
{
    const QString device = folder.file(QStringLiteral("ttyFAKE0"));
    {
        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const DeviceAccess access = DeviceAccessOf(device);
    ASSERT_FALSE(access.user.isEmpty());
    writeIni({{"COM Device", device}, {"Softpanel Support", QStringLiteral("No")}});
    port.refusePermission = true;
    StartUp(*rt, folder.path());
    ASSERT_EQ(ui.messages.size(), 1u) << messageLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Comm Error"));
    const QString text = ui.messages[0].text;
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Comm: 1 on %1 cannot be opened: permission denied.").arg(device) + CR +
        QStringLiteral("The device belongs to %1:%2 with mode 0600: it is not meant "
                       "for ordinary users.")
            .arg(access.owner, access.group)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("KERNEL==\"ttyFAKE0\", GROUP=\"dialout\", MODE=\"0660\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("sudo adduser %1 dialout").arg(access.user)));
    EXPECT_FALSE(text.contains(QStringLiteral("$USER")));

    port.refusePermission = false;
    port.refuseOpen = true;
    ui.messages.clear();
    EXPECT_FALSE(ChooseSerialDevice(*rt, QStringLiteral("/dev/ttyUSB9")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(
        ui.messages[0].text,
        QStringLiteral("/dev/ttyUSB9 cannot be opened: No such file or directory.") + CR +
            QStringLiteral("There is no such device: check the name, or choose one of the devices listed "
                           "(plug the adapter in and choose Refresh).") +
            CR + CR + QStringLiteral("Nothing was changed: the program still uses COM 1 on %1.").arg(device));
    EXPECT_EQ(sys.m.ComDevice, device);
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
    rt->link().setLinkStatus(true);
    port.takeWritten();

    ASSERT_TRUE(ChooseSerialDevice(*rt, QStringLiteral(" /dev/ttyUSB2 ")));
    EXPECT_EQ(port.openedDevice, QStringLiteral("/dev/ttyUSB2"));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 1 on /dev/ttyUSB2"));
    EXPECT_EQ(sys.m.LinkState[0], 0);
    // The switcher on the new line is asked for its whole map first.
    rt->link().pollTick();
    EXPECT_EQ(port.takeWritten(), QByteArray(1, static_cast<char>(0xE5)));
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
    const quint16 first = freePort();
    ASSERT_GT(first, 0);
    writeIni({{"Softpanel Support", QStringLiteral("Yes")},
              {"IP Port", QString::number(first)},
              {"IP Bind Address", QStringLiteral("127.0.0.1")}});
    StartUp(*rt, folder.path());
    ASSERT_TRUE(rt->panel().isListening());
    QTcpSocket panel;
    panel.connectToHost(QHostAddress::LocalHost, first);
    ASSERT_TRUE(panel.waitForConnected(2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.PanelCount == 1; }, 2000));

    const quint16 second = freePort();
    ASSERT_GT(second, 0);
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

// The connection cap is one of the panel settings: applied at once, written
// to the file only when it is not 64, and a bind address that is no address
// of this computer is named, not taken for a port in use.
TEST_F(RunChoices, TheConnectionCapAndTheBindAddressAreAppliedAndReported)
{
    const quint16 ipPort = freePort();
    writeIni({{"Softpanel Support", QStringLiteral("Yes")},
              {"IP Port", QString::number(ipPort)},
              {"IP Bind Address", QStringLiteral("127.0.0.1")}});
    StartUp(*rt, folder.path());
    ASSERT_TRUE(rt->panel().isListening());
    EXPECT_EQ(rt->panel().maxConnections(), 64);
    PanelSettings s = CurrentPanelSettings(sys.m);
    EXPECT_EQ(s.maxConnections, 64);

    s.maxConnections = 2;
    ASSERT_TRUE(ApplyPanelSettings(*rt, s));
    EXPECT_EQ(rt->panel().maxConnections(), 2);
    QTcpSocket a, b, c;
    for (QTcpSocket* k : {&a, &b, &c}) k->connectToHost(QHostAddress::LocalHost, ipPort);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sys.m.PanelCount == 2; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            int closed = 0;
            for (QTcpSocket* k : {&a, &b, &c})
                if (k->state() == QAbstractSocket::UnconnectedState) ++closed;
            return closed == 1;
        },
        3000));

    s.bindAddress = QStringLiteral("192.0.2.1");
    EXPECT_FALSE(ApplyPanelSettings(*rt, s));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, StartUpText::bindAddressNotHere(QStringLiteral("192.0.2.1")));

    s.bindAddress = QStringLiteral("127.0.0.1");
    ASSERT_TRUE(ApplyPanelSettings(*rt, s));
    ShutDown(*rt);
    QString ini = readFile(folder.file(QStringLiteral("Orvtolk.ini")));
    EXPECT_FALSE(ini.contains(QStringLiteral("IP Allowed Hosts")));
    EXPECT_TRUE(ini.endsWith(QStringLiteral("IP Max Connections=2\r\n"))) << ini.toStdString();

    // Back to 64, and the allow list cleared: neither is left in the file.
    {
        IniFile file(folder.file(QStringLiteral("Orvtolk.ini")));
        ASSERT_TRUE(file.load());
        file.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("IP Allowed Hosts"),
                      QStringLiteral("10.0.0.9"));
        ASSERT_TRUE(file.save());
    }
    System again;
    again.ui = &ui;
    Runtime second(again, std::make_unique<FakeSerialPort>());
    StartUp(second, folder.path());
    EXPECT_EQ(second.panel().maxConnections(), 2);
    PanelSettings t = CurrentPanelSettings(again.m);
    t.maxConnections = 64;
    t.allowedHosts.clear();
    ASSERT_TRUE(ApplyPanelSettings(second, t));
    ShutDown(second);
    ini = readFile(folder.file(QStringLiteral("Orvtolk.ini")));
    EXPECT_FALSE(ini.contains(QStringLiteral("IP Max Connections"))) << ini.toStdString();
    EXPECT_FALSE(ini.contains(QStringLiteral("IP Allowed Hosts"))) << ini.toStdString();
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
        {-64, "", "", "The most connections must lie between 1 and 32767."},
    };
    for (const auto& c : cases) {
        PanelSettings s;
        s.softPanelSupport = true;
        s.ipPort = c.port;
        s.bindAddress = QString::fromLatin1(c.bind);
        s.allowedHosts = QString::fromLatin1(c.hosts);
        if (c.port < 0) {
            s.ipPort = 1250;
            s.maxConnections = 0;
        }
        const QString problem = PanelSettingsProblem(s);
        SCOPED_TRACE(c.problem);
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
    }
}

}  // namespace
