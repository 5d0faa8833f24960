// The service against a broker that means harm (HostileBroker.h): garbage, a
// PUBLISH of many MiB on the command topic it subscribed to, one announcing
// the largest length MQTT allows, a broker that never sends CONNACK and one
// that never acknowledges. orvtolkd runs as the real binary against the
// switcher simulator; while the broker does its worst, the service's memory
// stays bounded (its resident peak from /proc) and a panel's take still
// reaches the switcher.
#include "HostileBroker.h"

#include "core/IniFile.h"
#include "panel/PanelCodec.h"
#include "support/FreePort.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"), 0 when it is gone.
qint64 statusKiB(qint64 pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QRegularExpression re(QLatin1String(field) + QStringLiteral(":\\s+(\\d+)\\s+kB"));
    const auto m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// orvtolkd on the simulator with its panel port and its MQTT face on `url`,
// commands on (so it subscribes to its command topics).
class HostileRun {
public:
    ~HostileRun()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }

    bool start(const QString& url)
    {
        const QString data = m_home.file(QStringLiteral("data"));
        QDir().mkpath(data);
        IniFile ini(data + QStringLiteral("/Orvtolk.ini"));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("MQTT Commands"), QStringLiteral("Yes"));
        if (!ini.save()) return false;
        if (!m_sim.start(QStringLiteral(SWITCHER_SIM_PATH), m_home.file(QStringLiteral("switcher")),
                         {QStringLiteral("--demo")}))
            return false;
        m_panelPort = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "NOTIFY_SOCKET"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        m_proc.setProcessEnvironment(env);
        m_proc.start(
            QStringLiteral(ORVTOLKD_PATH),
            {QStringLiteral("--data"), data, QStringLiteral("--device"), m_sim.link(),
             QStringLiteral("--ip-port"), QString::number(m_panelPort), QStringLiteral("--mqtt-url"), url});
        return m_proc.waitForStarted(5000) &&
               QTest::qWaitFor(
                   [&] { return log().contains(QStringLiteral("<6>status: Connected - COM 1 on ")); }, 20000);
    }

    QString log()
    {
        m_log += QString::fromUtf8(m_proc.readAllStandardError());
        return m_log;
    }
    bool running() const { return m_proc.state() == QProcess::Running; }
    qint64 pid() const { return m_proc.processId(); }

    // Clears the resident peak so that VmHWM is the peak from now on (Linux
    // 4.0 and later); false where the kernel does not let this process.
    bool resetPeak() const
    {
        QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
        return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
    }

    // The inputs the switcher holds on `output` ("map OUT mode M inputs I ...").
    QStringList switcherInputs(int output)
    {
        for (const QString& l : m_sim.command(QStringLiteral("state")))
            if (l.startsWith(QStringLiteral("map %1 ").arg(output))) return l.split(QLatin1Char(' ')).mid(5);
        return {};
    }

    // A panel's listen-on take of `input` to `output`, confirmed when the
    // switcher holds it.
    bool panelTakeReachesTheSwitcher(int input, int output)
    {
        if (switcherInputs(output).contains(QString::number(input))) return false;  // the test is wrong
        QTcpSocket panel;
        panel.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_panelPort));
        if (!QTest::qWaitFor([&] { return panel.state() == QAbstractSocket::ConnectedState; }, 5000))
            return false;
        // The service asks who the panel is first.
        if (!QTest::qWaitFor([&] { return panel.bytesAvailable() > 0; }, 5000)) return false;
        panel.readAll();
        panel.write(PanelCodec::identifyAnswer(30));
        panel.write(PanelCodec::takeRequest(0x24, input - 1, output - 1));
        return QTest::qWaitFor([&] { return switcherInputs(output).contains(QString::number(input)); },
                               10000);
    }

    SimProcess& sim() { return m_sim; }

private:
    TestFolder m_home;
    SimProcess m_sim;
    QProcess m_proc;
    QString m_log;
    int m_panelPort = 0;
};

struct FloodCase {
    const char* name;
    HostileBroker::Mode mode;
};

class HostileFlood : public ::testing::TestWithParam<FloodCase> {};

// 200 MiB of garbage, of one PUBLISH on the command topic, or of one
// announcing 256 MiB: the service's resident peak grows by far less than
// what the broker sent, the serial link carries a panel's take meanwhile, and
// after the broker closes it connects again.
TEST_P(HostileFlood, MemoryStaysBoundedAndTheSwitcherIsStillServed)
{
    HostileBroker broker(GetParam().mode);
    broker.hugeBytes = 200 * kMiB;
    ASSERT_TRUE(broker.listen());
    HostileRun run;
    ASSERT_TRUE(run.start(broker.url())) << run.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.connections() >= 1; }, 20000)) << run.log().toStdString();
    if (GetParam().mode != HostileBroker::Mode::Garbage) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !broker.subscriptions().isEmpty(); }, 20000))
            << "the service subscribed to nothing: " << run.log().toStdString();
    }
    const qint64 before = statusKiB(run.pid(), "VmRSS");
    const bool peakReset = run.resetPeak();
    qint64 peak = before;
    const auto watch = [&] {
        peak = std::max(peak, statusKiB(run.pid(), peakReset ? "VmHWM" : "VmRSS"));
        return run.running();
    };

    // The flood goes on until the service has closed the connection or taken
    // all of it; a take meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !watch() || broker.bytesSent() > 8 * kMiB || broker.closedConnections() > 0; }, 30000));
    EXPECT_TRUE(run.panelTakeReachesTheSwitcher(3, 5)) << run.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !watch() || broker.hugeSent() || broker.closedConnections() > 0; }, 90000))
        << "sent " << broker.bytesSent() / kMiB << " MiB";
    ASSERT_TRUE(watch()) << run.log().toStdString();

    // After a connection the broker closed, it comes back for more, not in
    // a tight loop, and stays served. (A whole oversized message may leave
    // the connection standing.)
    if (GetParam().mode != HostileBroker::Mode::HugePublish) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watch() || broker.connections() >= 2; }, 40000))
            << run.log().toStdString();
    }
    EXPECT_TRUE(run.panelTakeReachesTheSwitcher(4, 6)) << run.log().toStdString();
    watch();
    EXPECT_LT(peak - before, 48 * 1024)
        << "the service's resident memory grew from " << before / 1024 << " MiB to " << peak / 1024
        << " MiB while the broker sent " << broker.bytesSent() / kMiB << " MiB";
    EXPECT_LE(broker.connections(), 10);
    EXPECT_TRUE(run.running());
}

INSTANTIATE_TEST_SUITE_P(
    Broker, HostileFlood,
    ::testing::Values(FloodCase{"Garbage", HostileBroker::Mode::Garbage},
                      FloodCase{"HugePublishOnTheCommandTopic", HostileBroker::Mode::HugePublish},
                      FloodCase{"HugeRemainingLength", HostileBroker::Mode::HugeLength}),
    [](const ::testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });

// A broker that accepts TCP and never answers the CONNECT: the service gives
// the attempt up and tries again, never holding more than one connection,
// and serves the switcher meanwhile.
TEST(HostileBroker, NoConnackIsGivenUpAndTriedAgainOneConnectionAtATime)
{
    HostileBroker broker(HostileBroker::Mode::Silent);
    ASSERT_TRUE(broker.listen());
    HostileRun run;
    ASSERT_TRUE(run.start(broker.url())) << run.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.connections() >= 1; }, 20000));
    EXPECT_TRUE(run.panelTakeReachesTheSwitcher(3, 5)) << run.log().toStdString();
    int mostOpen = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            mostOpen = std::max(mostOpen, broker.connections() - broker.closedConnections());
            return broker.connections() >= 2;
        },
        60000))
        << run.log().toStdString();
    EXPECT_EQ(mostOpen, 1);
    EXPECT_GE(broker.closedConnections(), 1);
    EXPECT_TRUE(run.running());
}

// A broker that takes every message and acknowledges none: what waits for
// its PUBACK stays capped however much the switcher changes, the service's
// memory stays bounded, and takes go on.
TEST(HostileBroker, NoPubackKeepsWhatIsInFlightCappedAndTheLinkServed)
{
    HostileBroker broker(HostileBroker::Mode::NoAck);
    ASSERT_TRUE(broker.listen());
    HostileRun run;
    ASSERT_TRUE(run.start(broker.url())) << run.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.publishesReceived() >= 1; }, 20000))
        << run.log().toStdString();
    const qint64 before = statusKiB(run.pid(), "VmRSS");

    // 400 changes the switcher makes on its own, each one a state message
    // and (for a take) an event the service would publish.
    for (int k = 0; k < 400; ++k) {
        const int output = 1 + k % 32;
        const int input = 33 + (k / 32) % 16;
        ASSERT_TRUE(run.sim()
                        .command(QStringLiteral("xpoint %1 %2 %3")
                                     .arg(output)
                                     .arg(input)
                                     .arg(QLatin1String(k % 2 == 0 ? "on" : "off")))
                        .isEmpty());
    }
    EXPECT_TRUE(run.panelTakeReachesTheSwitcher(3, 40)) << run.log().toStdString();
    const int published = broker.publishesReceived();
    EXPECT_LE(published, 64 + 8) << "messages sent without an acknowledgement";
    EXPECT_EQ(broker.connections(), 1);
    EXPECT_LT(statusKiB(run.pid(), "VmRSS") - before, 32 * 1024);
    EXPECT_TRUE(run.running());
}

// An MQTT 5 CONNACK whose property identifier MQTT 5 does not have:
// libmosquitto 2.0 would end the whole service on it (an assertion); the
// connection ends instead, and the service tries again and serves the
// switcher.
TEST(HostileBroker, AnUnknownMqtt5PropertyEndsTheConnectionNotTheService)
{
    HostileBroker broker(HostileBroker::Mode::BadProperty);
    ASSERT_TRUE(broker.listen());
    HostileRun run;
    ASSERT_TRUE(run.start(broker.url())) << run.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.running() || broker.connectsReceived() >= 2; }, 30000))
        << run.log().toStdString();
    EXPECT_TRUE(run.running()) << run.log().toStdString();
    EXPECT_TRUE(run.panelTakeReachesTheSwitcher(3, 5)) << run.log().toStdString();
}

}  // namespace
