// Start-up: the order of its steps, its three failure messages and the
// values it leaves in the model whatever the files hold.
#include "AppFixture.h"
#include "support/FreePort.h"

#include "app/StartUp.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "db/SqlConnection.h"
#include "panel/PanelService.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "support/FileBytes.h"
#include "support/HostileConfigs.h"

#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

namespace {

using StartUpTest = AppTest;

const QChar kCR(13);

QString ipPortText(int port)
{
    return QStringLiteral("The IP Port: %1 is either in use by another program or unavailable.").arg(port) +
           kCR + QStringLiteral("Please select another IP port and restart Orv Intercom Control.") + kCR +
           QStringLiteral("Soft Panel support is not available.");
}

QString comPortText(int port)
{
    return QStringLiteral("Comm: %1 is either in use by another program or unavailable.").arg(port) + kCR +
           QStringLiteral("Please select another comm port and restart Orv Intercom Control");
}

void setDbInfo(const QString& master, const QString& assignments)
{
    DbError err;
    ASSERT_TRUE(CreateConfigDatabase(master, &err)) << err.description.toStdString();
    SqlConnection conn(master);
    ASSERT_TRUE(conn.open(&err));
    QSqlQuery q(conn.database());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE DbInfo SET ") + assignments));
}

TEST_F(StartUpTest, AFirstRunComesUpWithTheFixedValuesAndTheLinkNotConnected)
{
    writeIni({{"COM Port", QStringLiteral("2")},
              {"Download Interval", QStringLiteral("7")},
              {"COM Device", QStringLiteral("/dev/switcher-test")}});
    QString folderWithoutSlash = folder.path();
    folderWithoutSlash.chop(1);
    StartUp(*rt, folderWithoutSlash);

    const SystemModel& m = sys.m;
    EXPECT_EQ(m.AppPath, folder.path());
    EXPECT_TRUE(ui.messages.empty()) << messageLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.statusTexts, QStringList{QStringLiteral("Not Connected - COM 2 on /dev/switcher-test")});
    EXPECT_EQ(port.openedDevice, QStringLiteral("/dev/switcher-test"));
    EXPECT_TRUE(port.isOpen());

    EXPECT_EQ(m.StationCount, 64);
    EXPECT_EQ(m.ChannelCount, 64);
    EXPECT_EQ(m.LabelCount, 128);
    EXPECT_EQ(m.InCount, 64);
    EXPECT_EQ(m.OutCount, 64);
    EXPECT_EQ(m.ButtonCount, 32);
    EXPECT_EQ(m.ChkBoxCount, 64);
    EXPECT_EQ(m.RelayCount, 64);
    EXPECT_EQ(m.OptoCount, 64);
    EXPECT_EQ(m.DownloadInterval, 50);
    EXPECT_EQ(m.XpointMap.size(), 64);
    EXPECT_EQ(m.XpointModes.size(), 65u);
    for (int16_t g : m.GainMap) EXPECT_EQ(g, 64);
    for (bool t : m.KdtTally) EXPECT_FALSE(t);
    EXPECT_EQ(m.LinkState, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_FALSE(m.TxBusy || m.MapComplete || m.TallyReceived || m.RetrieveActive);
    ASSERT_NE(m.StationsRs, nullptr);
    EXPECT_EQ(m.StationsRs->intValue(QStringLiteral("StationNum")), 1);
    // The master of a first run is written on a thread of its own, after the
    // working copy: it is there a moment later.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(folder.file(QStringLiteral("Tolk.mdb"))); }, 5000));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    EXPECT_TRUE(rt->link().pollEnabled());
}

TEST_F(StartUpTest, EveryFailureIsReportedOnceInTheOrderOfStartUp)
{
    // Another program holds the IP port, the master is not a database, COM3
    // cannot be opened.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    writeIni({{"COM Port", QStringLiteral("3")},
              {"Softpanel Support", QStringLiteral("Yes")},
              {"IP Port", QString::number(other.serverPort())},
              {"IP Bind Address", QStringLiteral("127.0.0.1")}});
    {
        QFile junk(folder.file(QStringLiteral("Tolk.mdb")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }
    port.refuseOpen = true;
    StartUp(*rt, folder.path());

    ASSERT_EQ(ui.messages.size(), 3u) << messageLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Comm Error"));
    EXPECT_EQ(ui.messages[0].text, ipPortText(other.serverPort()));
    EXPECT_EQ(ui.messages[1].title, QStringLiteral("Database Error"));
    EXPECT_TRUE(ui.messages[1].text.startsWith(QStringLiteral("Error Opening Database File") + kCR + kCR +
                                               QStringLiteral("Error # ")));
    EXPECT_EQ(ui.messages[2].title, QStringLiteral("Comm Error"));
    EXPECT_EQ(ui.messages[2].text, comPortText(3));
    for (const auto& msg : ui.messages) EXPECT_EQ(msg.icon, Ui::Icon::Critical);

    // Panel 1 keeps its first text; the rest of start-up still ran.
    EXPECT_TRUE(ui.statusTexts.isEmpty());
    EXPECT_EQ(sys.m.SocketCount, 0);
    EXPECT_EQ(sys.m.PanelCount, 0);
    EXPECT_EQ(sys.m.StationCount, 0);
    EXPECT_EQ(sys.m.ChannelCount, 0);
    EXPECT_EQ(sys.m.XpointMap.size(), 0);
    EXPECT_EQ(sys.m.StationsRs, nullptr);
    EXPECT_EQ(sys.m.ButtonCount, 32);
    EXPECT_EQ(sys.m.DownloadInterval, 50);
    for (int16_t g : sys.m.GainMap) EXPECT_EQ(g, 64);
}

// A run of its own in a fresh folder, started on a free IP port and the
// given keys of "Orvtolk.ini".
struct ListenerRun {
    explicit ListenerRun(std::initializer_list<std::pair<const char*, QString>> keys)
    {
        s.ui = &screen;
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("IP Port"), QString::number(ipPort));
        for (const auto& [key, value] : keys)
            ini.setValue(QStringLiteral("CONFIGURATION"), QString::fromLatin1(key), value);
        EXPECT_TRUE(ini.save());
        StartUp(r, folder.path());
    }
    ~ListenerRun() { ShutDown(r); }

    TestFolder folder;
    RecordingUi screen;
    System s;
    Runtime r{s, std::make_unique<FakeSerialPort>()};
    const quint16 ipPort = freePort();
};

TEST_F(StartUpTest, TheListenerFollowsSoftPanelSupport)
{
    for (const char* setting : {"Yes", "No", "yes"}) {
        SCOPED_TRACE(setting);
        ListenerRun run({{"IP Bind Address", QStringLiteral("127.0.0.1")},
                         {"Softpanel Support", QString::fromLatin1(setting)}});
        const bool on = QLatin1String(setting) == QLatin1String("Yes");
        EXPECT_EQ(run.r.panel().isListening(), on);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, run.ipPort);
        EXPECT_EQ(client.waitForConnected(2000), on);
        EXPECT_TRUE(run.screen.messages.empty());
    }
}

// A listener that cannot be opened is reported for what is wrong: the
// bind address or the allowed hosts are named, and the port message is kept
// for a port that is taken. Entries of the allow list that are not
// addresses are named while the others are served; "::" serves IPv4 and
// IPv6 alike.
TEST_F(StartUpTest, EachListenerProblemIsReportedForWhatIsWrong)
{
    const struct {
        const char* bind;
        const char* hosts;
        bool listens;
        QString message;  // empty: none
    } cases[] = {
        {"studio-pc", "", false, StartUpText::bindAddressInvalid(QStringLiteral("studio-pc"))},
        {"192.0.2.1", "", false, StartUpText::bindAddressNotHere(QStringLiteral("192.0.2.1"))},
        {"127.0.0.1", "gallery, desk", false,
         StartUpText::allowedHostsInvalid(QStringLiteral("gallery, desk"))},
        {"127.0.0.1", "gallery, 127.0.0.1", true,
         StartUpText::allowedHostsLeftOut({QStringLiteral("gallery")}, QStringLiteral("127.0.0.1"))},
        {"::", "", true, QString()},
        {"0.0.0.0", "", true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bind) + " / " + c.hosts);
        ListenerRun run({{"IP Bind Address", QString::fromLatin1(c.bind)},
                         {"IP Allowed Hosts", QString::fromLatin1(c.hosts)},
                         {"Softpanel Support", QStringLiteral("Yes")}});
        EXPECT_EQ(run.r.panel().isListening(), c.listens);
        std::vector<QString> texts;
        for (const auto& m : run.screen.messages)
            if (m.title == QStringLiteral("Comm Error") && !m.text.startsWith(QStringLiteral("Comm:")))
                texts.push_back(m.text);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(texts.empty()) << texts.front().toStdString();
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.message);
            EXPECT_NE(texts[0], ipPortText(run.ipPort));
        }
        if (c.listens) {
            QTcpSocket v4;
            v4.connectToHost(QHostAddress::LocalHost, run.ipPort);
            EXPECT_TRUE(v4.waitForConnected(2000));
            if (QLatin1String(c.bind) == QLatin1String("::")) {
                QTcpSocket v6;
                v6.connectToHost(QHostAddress::LocalHostIPv6, run.ipPort);
                EXPECT_TRUE(v6.waitForConnected(2000)) << v6.errorString().toStdString();
            }
        }
    }
    EXPECT_TRUE(StartUpText::bindAddressInvalid(QStringLiteral("studio-pc"))
                    .startsWith(QStringLiteral("The IP Bind Address: \"studio-pc\" is not an IP address.")));
    EXPECT_TRUE(
        StartUpText::allowedHostsInvalid(QStringLiteral("gallery, desk"))
            .startsWith(QStringLiteral("The IP Allowed Hosts: \"gallery, desk\" hold no IP address")));
}

// DbInfo counts: buttons and station boxes are fixed whatever the row holds;
// counts the frames cannot carry are refused and the run goes on without
// the database, touching nothing of it.
TEST_F(StartUpTest, DbInfoCountsAreFixedOrRefused)
{
    struct Row {
        const char* dbInfo;
        bool usable;
        int channels;         // ChannelCount in force after start-up
        const char* problem;  // part of the refusal's text
    };
    const Row rows[] = {
        {"ButtonCount = 16, ChkBoxCount = 8", true, 64, ""},
        {"ChannelCount = 40", true, 40, ""},
        {"StationCount = 60", false, 0, "StationCount is 60"},
        {"ChannelCount = 72", false, 0, "ChannelCount is 72"},
        {"StationCount = -8", false, 0, "StationCount is -8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dbInfo);
        TestFolder run;
        RecordingUi screen;
        System s;
        s.ui = &screen;
        Runtime r(s, std::make_unique<FakeSerialPort>());
        const QString master = run.file(QStringLiteral("Tolk.mdb"));
        setDbInfo(master, QString::fromLatin1(row.dbInfo));
        const QByteArray before = readFile(master).toLatin1();
        StartUp(r, run.path());

        EXPECT_EQ(s.m.ButtonCount, 32);
        EXPECT_EQ(s.m.ChkBoxCount, 64);
        EXPECT_EQ(s.m.ChannelCount, row.channels);
        EXPECT_EQ(s.m.XpointMap.size(), row.channels);
        EXPECT_EQ(s.m.XpointModes.size(), static_cast<size_t>(row.channels) + 1);
        EXPECT_EQ(s.m.StationsRs != nullptr, row.usable);
        if (row.usable) {
            EXPECT_TRUE(screen.messages.empty());
        } else {
            ASSERT_EQ(screen.messages.size(), 1u);
            EXPECT_EQ(screen.messages[0].title, QStringLiteral("Database Error"));
            EXPECT_TRUE(screen.messages[0].text.contains(QLatin1String(row.problem)))
                << screen.messages[0].text.toStdString();
            EXPECT_EQ(s.m.StationCount, 0);
            EXPECT_EQ(s.m.LabelCount, 0);
        }
        // The serial port is opened either way.
        EXPECT_EQ(screen.lastStatus(), QStringLiteral("Not Connected - COM 1"));
        ShutDown(r);
        EXPECT_FALSE(QFile::exists(run.file(QStringLiteral("WorkingDb.md$"))));
        if (!row.usable) {
            EXPECT_EQ(readFile(master).toLatin1(), before);
        }
    }
}

}  // namespace

namespace {

// What start-up does with a master by what its check finds: a file SQLite
// does not take for a database goes on to the open, which reports it as
// ever; a database that is not a sound configuration, or one that carries
// something that would run, is not opened at all and stays as it is.
TEST_F(StartUpTest, TheMastersCheckDecidesWhetherItIsOpened)
{
    const QString master = folder.file(QStringLiteral("Tolk.mdb"));
    const struct {
        const char* name;
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {"not a database",
         [&] {
             QFile junk(master);
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             junk.write(QByteArray(4096, 'x'));
         },
         "Error Opening Database File"},
        {"a database without the tables",
         [&] {
             SqlConnection conn(master);
             DbError err;
             ASSERT_TRUE(conn.open(&err));
             QSqlQuery q(conn.database());
             ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Notes (Text TEXT)")));
         },
         "cannot be used as the configuration: it has no table DbInfo"},
        {"a trigger that deletes the stations",
         [&] { ASSERT_TRUE(HostileConfigs::write(master, HostileConfigs::Kind::Trigger)); },
         "cannot be used as the configuration: it holds a trigger, \"wipe\" on Stations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(master);
        QFile::remove(folder.file(QStringLiteral("WorkingDb.md$")));
        ASSERT_NO_FATAL_FAILURE(c.make());
        const QByteArray before = readBytes(master);
        ui.messages.clear();
        rt.reset();
        rt = std::make_unique<Runtime>(sys, std::make_unique<FakeSerialPort>());
        StartUp(*rt, folder.path());
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages[0].title, QStringLiteral("Database Error"));
        EXPECT_TRUE(ui.messages[0].text.contains(QString::fromUtf8(c.message)))
            << ui.messages[0].text.toStdString();
        EXPECT_EQ(sys.m.ConfigDb, nullptr);
        EXPECT_EQ(sys.m.ChannelCount, 0);
        EXPECT_EQ(sys.m.XpointMap.size(), 0);
        EXPECT_EQ(readBytes(master), before);
        ShutDown(*rt);
        EXPECT_EQ(readBytes(master), before);
    }
}

}  // namespace
