// The real service orvtolkd as systemd runs it, with neither a display nor
// QT_QPA_PLATFORM: it tells systemd it is ready (on a datagram socket of the
// test's, as NOTIFY_SOCKET), pings the watchdog, serves a panel whose take
// reaches the switcher on the simulator's pseudo-terminal, stores the
// switcher's tables, keeps its folder from a desktop start, and on SIGTERM
// (SIGINT, SIGHUP) tells systemd it stops, copies the work back and ends
// with status 0.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QDir>
#include <QProcess>
#include <QSocketNotifier>

#include <memory>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

namespace {

// The socket systemd listens on for sd_notify: a unix datagram socket.
class NotifySocket {
public:
    explicit NotifySocket(QString path) : m_path(std::move(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(m_path);
        if (m_fd < 0 || static_cast<size_t>(name.size()) >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        // Read as systemd does, whenever something comes: a socket whose
        // queue is full would hold the service's sd_notify.
        m_reader = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_reader.get(), &QSocketNotifier::activated, [this] { fields(); });
    }
    ~NotifySocket()
    {
        m_reader.reset();
        if (m_fd >= 0) ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool bound() const { return m_bound; }
    const QString& path() const { return m_path; }

    // Every line of every datagram received so far ("READY=1", "STATUS=...").
    const QStringList& fields()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(m_fd, buffer, sizeof(buffer), 0)) > 0)
            m_fields << QString::fromUtf8(buffer, static_cast<int>(n))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return m_fields;
    }
    int count(const QString& field) { return static_cast<int>(fields().count(field)); }
    bool waitFor(const QString& field, int n, int ms)
    {
        return waitUntil([&] { return count(field) >= n; }, ms);
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    std::unique_ptr<QSocketNotifier> m_reader;
    QStringList m_fields;
};

// orvtolkd in a folder of its own, in the environment systemd gives it.
class ServiceProcess {
public:
    ServiceProcess() : m_notify(m_home.file(QStringLiteral("notify"))) {}
    ~ServiceProcess()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    NotifySocket& notify() { return m_notify; }
    QString dataFolder() const { return m_home.file(QStringLiteral("data/")); }
    QString file(const char* name) const { return dataFolder() + QString::fromLatin1(name); }
    const TestFolder& home() const { return m_home; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ORVTOLK_SCREEN_LOG", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file(QStringLiteral("share")));
        env.insert(QStringLiteral("NOTIFY_SOCKET"), m_notify.path());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
        for (auto it = m_extraEnv.cbegin(); it != m_extraEnv.cend(); ++it) env.insert(it.key(), it.value());
        return env;
    }

    void setEnvironment(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }

    bool start(const QStringList& args)
    {
        m_proc.setProcessEnvironment(environment());
        m_proc.setWorkingDirectory(m_home.path());
        m_proc.start(QStringLiteral(ORVTOLKD_PATH),
                     QStringList{QStringLiteral("--data"), dataFolder()} + args);
        return m_proc.waitForStarted(5000);
    }

    QString log()
    {
        m_log += QString::fromUtf8(m_proc.readAllStandardError());
        return m_log;
    }
    bool waitForLine(const QString& start, int ms)
    {
        return waitUntil(
                   [&] {
                       return log().contains(QLatin1Char('\n') + start) || log().startsWith(start) ||
                              !running();
                   },
                   ms) &&
               (log().contains(QLatin1Char('\n') + start) || log().startsWith(start));
    }
    bool running() const { return m_proc.state() == QProcess::Running; }
    qint64 pid() const { return m_proc.processId(); }

    // Sends `sig`; true when the service then ended by itself with status 0.
    bool stopWith(int sig, int ms = 20000)
    {
        ::kill(static_cast<pid_t>(m_proc.processId()), sig);
        return endsCleanly(ms);
    }
    // True when the service ends (within `ms`) with status 0.
    bool endsCleanly(int ms = 20000)
    {
        if (!waitUntil([&] { return !running(); }, ms)) return false;
        log();
        return m_proc.exitStatus() == QProcess::NormalExit && m_proc.exitCode() == 0;
    }

private:
    TestFolder m_home;
    NotifySocket m_notify;
    QProcess m_proc;
    QString m_log;
    QMap<QString, QString> m_extraEnv;
};

// Another program run to its end in the environment of `service`.
struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString log;
};
Outcome runToEnd(const QString& program, const QStringList& args, QProcessEnvironment env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome out;
    out.finished = p.waitForStarted(5000) && p.waitForFinished(20000);
    if (!out.finished) p.kill();
    p.waitForFinished(5000);
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.log = QString::fromUtf8(p.readAllStandardError()) + QString::fromUtf8(p.readAllStandardOutput());
    return out;
}

// The labels of the switcher, as its "config labels" prints them, that are
// stored as they are (hidden ones travel marked and are left out).
QMap<int, QString> plainLabels(SimProcess& sim)
{
    QMap<int, QString> out;
    const QMap<int, QString> all = sim.table(QStringLiteral("labels"), "label");
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (!it.value().contains(QLatin1Char('{'))) out.insert(it.key(), it.value());
    return out;
}

QString storedLabel(const QString& file, int station)
{
    return QLatin1Char('"') + stationField(file, station, QStringLiteral("Label")) + QStringLiteral("\" \"") +
           stationField(file, station, QStringLiteral("InLabel")) + QLatin1Char('"');
}

TEST(ServiceRun, ReadyOnTheNotifySocketServesAPanelStoresTheTablesAndStopsInOrderOnSigterm)
{
    ServiceProcess service;
    ASSERT_TRUE(service.notify().bound());
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), service.home().file(QStringLiteral("switcher")),
                          {QStringLiteral("--demo")}));
    const int port = freePort();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(service.start(
        {QStringLiteral("--device"), sim.link(), QStringLiteral("--ip-port"), QString::number(port)}));

    // Ready once start-up is done; the watchdog pinged from the event loop.
    ASSERT_TRUE(service.notify().waitFor(QStringLiteral("READY=1"), 1, 20000)) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("<6>ready: "))) << service.log().toStdString();
    EXPECT_TRUE(service.notify().fields().contains(
        QStringLiteral("STATUS=") +
        service.log().section(QStringLiteral("<6>ready: "), 1).section(QLatin1Char('\n'), 0, 0)));
    ASSERT_TRUE(service.waitForLine(QStringLiteral("<6>status: Connected - COM 1 on ") + sim.link(), 20000))
        << service.log().toStdString();
    EXPECT_TRUE(service.notify().waitFor(QStringLiteral("WATCHDOG=1"), 3, 5000));

    // A panel's take reaches the switcher.
    const QStringList before =
        sim.command(QStringLiteral("state")).filter(QRegularExpression(QStringLiteral("^map 5 ")));
    ASSERT_FALSE(before.value(0).split(QLatin1Char(' ')).mid(4).contains(QStringLiteral("3")))
        << before.join(QLatin1Char('\n')).toStdString();
    const Outcome panel = runToEnd(QStringLiteral(PANEL_CLIENT_PATH),
                                   {QStringLiteral("--port"), QString::number(port), QStringLiteral("take"),
                                    QStringLiteral("listen-on"), QStringLiteral("3"), QStringLiteral("5")},
                                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(panel.exitCode, 0) << panel.log.toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList now =
                sim.command(QStringLiteral("state")).filter(QRegularExpression(QStringLiteral("^map 5 ")));
            return now.value(0).split(QLatin1Char(' ')).mid(4).contains(QStringLiteral("3"));
        },
        10000));

    // The switcher's tables are stored in the working copy.
    const QString working = service.file("WorkingDb.md$");
    const QMap<int, QString> labels = plainLabels(sim);
    ASSERT_GE(labels.size(), 8);
    const int station = labels.firstKey();
    ASSERT_NE(storedLabel(working, station), labels.first());  // the new database's labels before
    ASSERT_TRUE(sim.command(QStringLiteral("send config")).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 64, QStringLiteral("B1 Type")) == QLatin1String("254"); }, 20000));
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        EXPECT_EQ(storedLabel(working, it.key()), it.value());

    // A desktop program started on the same folder is refused and touches nothing.
    QProcessEnvironment desktopEnv = service.environment();
    desktopEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    desktopEnv.insert(QStringLiteral("ORVTOLK_SCREEN_LOG"), QStringLiteral("1"));
    const QByteArray ini = readBytes(service.file("Orvtolk.ini"));
    const Outcome desktop =
        runToEnd(QStringLiteral(ORVTOLK_PATH), {QStringLiteral("--data"), service.dataFolder()}, desktopEnv);
    ASSERT_TRUE(desktop.finished);
    EXPECT_TRUE(
        desktop.log.contains(QStringLiteral("message: Orv Intercom Control Software: The Orv Intercom "
                                            "Control service (orvtolkd) is running with the "
                                            "configuration in")))
        << desktop.log.toStdString();
    EXPECT_FALSE(desktop.log.contains(QStringLiteral("status: "))) << desktop.log.toStdString();
    EXPECT_EQ(readBytes(service.file("Orvtolk.ini")), ini);
    EXPECT_TRUE(service.running());

    // SIGTERM: stopping told, the work copied back, status 0.
    ASSERT_TRUE(service.stopWith(SIGTERM)) << service.log().toStdString();
    EXPECT_EQ(service.notify().count(QStringLiteral("STOPPING=1")), 1);
    EXPECT_TRUE(service.log().contains(QStringLiteral("<6>stopping (SIGTERM)")))
        << service.log().toStdString();
    EXPECT_FALSE(QFile::exists(working));
    const QString master = service.file("Tolk.mdb");
    EXPECT_EQ(integrityCheck(master), QStringLiteral("ok"));
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        EXPECT_EQ(storedLabel(master, it.key()), it.value());
    // The port of the command line was for that run only.
    IniFile written(service.file("Orvtolk.ini"));
    ASSERT_TRUE(written.load());
    EXPECT_EQ(written.value(QStringLiteral("CONFIGURATION"), QStringLiteral("IP Port")),
              QStringLiteral("1250"));
    // The run's activity log in its data folder, from start to end.
    const QString activity = QString::fromUtf8(readBytes(service.file("activity.log")));
    EXPECT_TRUE(activity.contains(QStringLiteral("\tProgram\tStarted, version "))) << activity.toStdString();
    EXPECT_TRUE(activity.contains(QStringLiteral("(the service orvtolkd)"))) << activity.toStdString();
    // The panel port on every address with no allowed hosts is said once, in
    // the journal and in the activity log: its protocol has no password.
    const QString open =
        QStringLiteral("The panel service listens on every address of this computer (port %1)").arg(port);
    EXPECT_EQ(activity.count(QStringLiteral("\tPanels\t") + open), 1) << activity.toStdString();
    EXPECT_EQ(service.log().count(QStringLiteral("\n<4>") + open), 1) << service.log().toStdString();
    EXPECT_TRUE(activity.trimmed().endsWith(QStringLiteral("\tProgram\tEnded"))) << activity.toStdString();
}

// A device missing at start is not waited for: the service is ready at
// once and says so in its status line, tries the device again, and brings
// the link up when it appears, with one activity record, without a restart.
TEST(ServiceRun, ADeviceThatAppearsAfterTheStartBringsTheLinkUpWithoutARestart)
{
    ServiceProcess service;
    ASSERT_TRUE(service.notify().bound());
    const QString device = service.home().file(QStringLiteral("switcher"));
    ASSERT_TRUE(service.start({QStringLiteral("--device"), device}));
    ASSERT_TRUE(service.notify().waitFor(QStringLiteral("READY=1"), 1, 20000)) << service.log().toStdString();
    const QString notOpen =
        QStringLiteral("STATUS=serial port %1 not open, tried again every 3 s; ").arg(device);
    EXPECT_FALSE(service.notify().fields().filter(notOpen).isEmpty())
        << service.notify().fields().join(QLatin1Char('\n')).toStdString();
    // The retry is armed before the device appears: its record says so.
    ASSERT_TRUE(waitUntil(
        [&] {
            return readBytes(service.file("activity.log"))
                .contains("\tLink\tPort not open: " + device.toUtf8());
        },
        20000));

    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), device, {QStringLiteral("--demo")}));
    ASSERT_TRUE(service.waitForLine(QStringLiteral("<6>status: Connected - COM 1 on ") + device, 20000))
        << service.log().toStdString();
    // The unit's status line follows: the link is up, the port open.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !service.notify()
                        .fields()
                        .filter(QStringLiteral("STATUS=Connected - COM 1 on ") + device)
                        .isEmpty();
        },
        10000))
        << service.notify().fields().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(service.running());

    ASSERT_TRUE(service.stopWith(SIGTERM)) << service.log().toStdString();
    const QByteArray activity = readBytes(service.file("activity.log"));
    EXPECT_EQ(activity.count("\tLink\tPort opened: " + device.toUtf8()), 1) << activity.toStdString();
    EXPECT_EQ(activity.count("\tLink\tPort not open: "), 1) << activity.toStdString();
}

// Every termination signal systemd or an operator sends stops the service
// the same way; errors go to the journal with their priority, and a second
// service on the same folder is refused.
TEST(ServiceRun, EachTerminationSignalStopsItInOrderAndASecondServiceIsRefused)
{
    for (const int sig : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGHUP");
        ServiceProcess service;
        ASSERT_TRUE(service.start(
            {QStringLiteral("--device"), service.home().file(QStringLiteral("no-such-device"))}));
        ASSERT_TRUE(service.notify().waitFor(QStringLiteral("READY=1"), 1, 20000))
            << service.log().toStdString();
        // The port that cannot be opened is a critical box on the desktop: an error here.
        EXPECT_TRUE(service.log().contains(QStringLiteral("\n<3>Comm Error: ")))
            << service.log().toStdString();
        EXPECT_TRUE(service.log().contains(
            QStringLiteral("\n<6>ready: serial port %1 not open, tried again every 3 s; no panel service; ")
                .arg(service.home().file(QStringLiteral("no-such-device")))))
            << service.log().toStdString();
        EXPECT_TRUE(QFile::exists(service.file("WorkingDb.md$")));

        const Outcome second =
            runToEnd(QStringLiteral(ORVTOLKD_PATH), {QStringLiteral("--data"), service.dataFolder()},
                     service.environment());
        ASSERT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_TRUE(second.log.startsWith(
            QStringLiteral("<3>orvtolkd: not started: Orv Intercom Control is already running")))
            << second.log.toStdString();
        EXPECT_TRUE(second.log.contains(QStringLiteral("(process %1)").arg(service.pid())))
            << second.log.toStdString();

        ASSERT_TRUE(service.stopWith(sig)) << service.log().toStdString();
        EXPECT_EQ(service.notify().count(QStringLiteral("STOPPING=1")), 1);
        EXPECT_FALSE(QFile::exists(service.file("WorkingDb.md$")));
        EXPECT_EQ(integrityCheck(service.file("Tolk.mdb")), QStringLiteral("ok"));
        EXPECT_TRUE(QFile::exists(service.file("Orvtolk.ini")));
        EXPECT_FALSE(QFile::exists(service.file("Orvtolk.lock")));
    }
}

// With the test hook on, the service runs a retrieve and a download from
// its command channel, as the command interfaces will, and quits in order.
TEST(ServiceRun, TheTestChannelRunsARetrieveAndADownloadAndStopsTheService)
{
    ServiceProcess service;
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), service.home().file(QStringLiteral("switcher")),
                          {QStringLiteral("--demo")}));
    const QString socket = service.home().file(QStringLiteral("commands"));
    service.setEnvironment(QStringLiteral("ORV_TEST_COMMANDS"), socket);
    ASSERT_TRUE(service.start({QStringLiteral("--device"), sim.link()}));
    ASSERT_TRUE(service.waitForLine(QStringLiteral("<6>status: Connected - COM 1 on ") + sim.link(), 20000))
        << service.log().toStdString();

    QLocalSocket commands;
    ASSERT_TRUE(connectCommands(commands, socket));
    QString heard;
    const auto hear = [&](const QString& start, int ms) {
        return waitUntil(
            [&] {
                heard += QString::fromUtf8(commands.readAll());
                return heard.contains(QLatin1Char('\n') + start) || heard.startsWith(start);
            },
            ms);
    };
    const auto say = [&](const char* line) {
        commands.write(line);
        return commands.waitForBytesWritten(2000);
    };

    const QMap<int, QString> labels = plainLabels(sim);
    ASSERT_FALSE(labels.isEmpty());
    ASSERT_TRUE(say("retrieve\n"));
    ASSERT_TRUE(hear(QStringLiteral("event retrieve-completed "), 30000))
        << heard.toStdString() << service.log().toStdString();
    const QString working = service.file("WorkingDb.md$");
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        EXPECT_EQ(storedLabel(working, it.key()), it.value());

    ASSERT_TRUE(say("download\n"));
    ASSERT_TRUE(hear(QStringLiteral("event download-finished "), 60000)) << heard.toStdString();
    EXPECT_FALSE(sim.command(QStringLiteral("config downloads")).value(0).isEmpty());

    ASSERT_TRUE(say("quit\n"));
    EXPECT_TRUE(service.endsCleanly()) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("<6>stopping (the test channel)")))
        << service.log().toStdString();
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_FALSE(service.log().contains(QStringLiteral("\n<3>"))) << service.log().toStdString();
}

}  // namespace
