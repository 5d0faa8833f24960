#pragma once

// A real MQTT broker for one test: Debian's mosquitto on free loopback ports,
// with its configuration, password file, access rules and TLS certificates
// in a folder of its own, and mosquitto_sub as a consumer. The test links
// Qt6::Test and Qt6::Network; every wait runs the event loop, so a service in
// the same process goes on while the broker starts, stops or is read.
//
//   MosquittoBroker broker;                 // anonymous, plain listener
//   ASSERT_TRUE(broker.start()) << broker.error();
//   MosquittoSub sub(broker, {"orvtolk/switcher/#"});
//   ASSERT_TRUE(sub.start()) << sub.error();
//   EXPECT_TRUE(sub.waitFor([](const MqttMessage& m) { return m.topic.endsWith("/status"); }));
#include "support/FreePort.h"
#include "support/TestFolder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

struct MosquittoOptions {
    // Clients without a user name are let in.
    bool allowAnonymous = true;
    // User names and passwords, written into a password file with
    // mosquitto_passwd.
    QList<std::pair<QString, QString>> users;
    // The text of an access rules file ("user NAME" / "topic read|write|readwrite T"
    // lines); none when empty.
    QString acl;
    // A TLS listener beside the plain one, with a CA and a server certificate
    // for 127.0.0.1 and localhost made by openssl in the broker's folder, and
    // a client certificate signed by the same CA.
    bool tls = false;
    // The TLS listener asks every client for a certificate signed by the CA.
    bool requireClientCertificate = false;
    // More lines of mosquitto.conf, appended as they are.
    QStringList extraConfig;
};

// A program the harness runs, found where Debian installs it.
inline QString MosquittoProgram(const QString& name)
{
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin"),
               QStringLiteral("/usr/local/bin")});
}

// Starts `child` so that it dies with the test: a test ended by a timeout
// leaves no broker or consumer behind.
inline void DieWithTest(QProcess& child)
{
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Runs a short helper program (openssl, mosquitto_passwd) to its end while
// the event loop runs; its output when it fails.
inline bool RunHelper(const QString& program, const QStringList& args, const QString& folder, QString* error)
{
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("a helper program is not installed (scripts/bootstrap installs it)");
        return false;
    }
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    DieWithTest(p);
    p.start(program, args);
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000);
    if (ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    if (!ended) {
        p.kill();
        p.waitForFinished(1000);
    }
    if (error)
        *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(p.readAll());
    return false;
}

class MosquittoBroker final {
public:
    explicit MosquittoBroker(MosquittoOptions options = {}) : m_options(std::move(options)) {}
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Writes the configuration (and the password file, the access rules and
    // the certificates it names) and starts the broker on free ports; true
    // once it answers an MQTT CONNECT on its plain port. Another test may
    // take a port between the probe and the broker's bind: the broker then
    // ends with "Address already in use" and is started again on others.
    bool start()
    {
        if (!prepare()) return false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            m_port = freePort();
            m_tlsPort = m_options.tls ? freePort() : 0;
            if (m_port == 0 || (m_options.tls && m_tlsPort == 0)) continue;
            if (launch()) return true;
            if (!m_lastRunLog.contains(QLatin1String("Address already in use"))) return false;
        }
        m_error = QStringLiteral("mosquitto found no free port: ") + m_lastRunLog;
        return false;
    }

    // Ends the broker with SIGTERM (a clean stop: it closes every client's
    // connection) and waits for its end.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning; }, 5000)) m_proc.kill();
        m_proc.waitForFinished(2000);
        collect();
    }

    // Ends the broker with SIGKILL: its clients' connections break as they
    // would when its machine goes.
    void kill()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
        collect();
    }

    // Starts it again on the same ports (a broker restart). The ports were
    // free a moment ago; the broker binds with SO_REUSEADDR, so the old
    // connections' TIME_WAIT does not keep it out.
    bool restart()
    {
        stop();
        if (m_port == 0) return start();
        return launch();
    }

    bool running() const { return m_proc.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    QString tlsUrl() const { return QStringLiteral("mqtts://127.0.0.1:%1").arg(m_tlsPort); }
    // With `tls`: the CA that signed the server's and the client's certificate.
    QString caFile() const { return m_folder.file(QStringLiteral("ca.crt")); }
    QString clientCertificate() const { return m_folder.file(QStringLiteral("client.crt")); }
    QString clientKey() const { return m_folder.file(QStringLiteral("client.key")); }
    // What mosquitto_sub and mosquitto_pub need beside their other arguments
    // to reach the TLS listener (a later -p takes the place of the first),
    // with the client's certificate when `withCertificate`.
    QStringList tlsClientArgs(bool withCertificate = false) const
    {
        QStringList a{QStringLiteral("-p"), QString::number(m_tlsPort), QStringLiteral("--cafile"), caFile()};
        if (withCertificate)
            a << QStringLiteral("--cert") << clientCertificate() << QStringLiteral("--key") << clientKey();
        return a;
    }
    // The broker's folder (configuration, password file, certificates).
    QString folder() const { return m_folder.path(); }
    QString configFile() const { return m_folder.file(QStringLiteral("mosquitto.conf")); }
    const QString& error() const { return m_error; }
    qint64 pid() const { return m_proc.processId(); }

    // What the broker has logged in this run ("New client connected from
    // 127.0.0.1:40312 as orvtolk-... (p2, c1, k30).", "Client x disconnected.").
    QString log()
    {
        collect();
        return m_log;
    }

    // Runs the event loop until the broker's log of this run holds `text`.
    bool waitForLog(const QString& text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }

    // An MQTT 3.1.1 CONNECT (clean session, keep-alive 10 s) with `clientId`.
    static QByteArray connectPacket(const QByteArray& clientId)
    {
        QByteArray body;
        body += QByteArray("\x00\x04MQTT\x04\x02\x00\x0a", 10);
        body += static_cast<char>(clientId.size() >> 8);
        body += static_cast<char>(clientId.size() & 0xff);
        body += clientId;
        QByteArray packet(1, '\x10');
        packet += static_cast<char>(body.size());  // below 128: one byte of length
        return packet + body;
    }

private:
    // The configuration's files, made once for the broker's life.
    bool prepare()
    {
        if (m_prepared) return true;
        if (!m_folder.valid()) return fail(QStringLiteral("no temporary folder"));
        m_program = MosquittoProgram(QStringLiteral("mosquitto"));
        if (m_program.isEmpty())
            return fail(QStringLiteral("mosquitto is not installed (scripts/bootstrap installs it)"));
        if (!m_options.users.isEmpty()) {
            const QString passwd = MosquittoProgram(QStringLiteral("mosquitto_passwd"));
            if (!writeFile(QStringLiteral("passwd"), {})) return false;
            for (const auto& [user, password] : m_options.users)
                if (!RunHelper(passwd, {QStringLiteral("-b"), QStringLiteral("passwd"), user, password},
                               m_folder.path(), &m_error))
                    return false;
        }
        if (!m_options.acl.isEmpty() && !writeFile(QStringLiteral("acl"), m_options.acl.toUtf8()))
            return false;
        if (m_options.tls && !makeCertificates()) return false;
        m_prepared = true;
        return true;
    }

    // A CA, the server's certificate (127.0.0.1 and localhost) and a client
    // certificate, on P-256 keys (quick to make), valid for two days.
    bool makeCertificates()
    {
        const QString openssl = MosquittoProgram(QStringLiteral("openssl"));
        const QString dir = m_folder.path();
        const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        if (!writeFile(QStringLiteral("server.ext"),
                       "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n") ||
            !writeFile(QStringLiteral("client.ext"), "extendedKeyUsage=clientAuth\n"))
            return false;
        if (!RunHelper(
                openssl,
                QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
                    QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=Orvtolk test CA")},
                dir, &m_error))
            return false;
        for (const QString& who : {QStringLiteral("server"), QStringLiteral("client")}) {
            const QString cn =
                who == QLatin1String("server") ? QStringLiteral("localhost") : QStringLiteral("client");
            if (!RunHelper(openssl,
                           QStringList{QStringLiteral("req")} + key +
                               QStringList{QStringLiteral("-keyout"), who + QStringLiteral(".key"),
                                           QStringLiteral("-out"), who + QStringLiteral(".csr"),
                                           QStringLiteral("-subj"), QStringLiteral("/CN=") + cn},
                           dir, &m_error) ||
                !RunHelper(
                    openssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     who + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), who + QStringLiteral(".crt"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), who + QStringLiteral(".ext")},
                    dir, &m_error))
                return false;
        }
        return true;
    }

    QByteArray config() const
    {
        QStringList c;
        // Started as root, mosquitto would become the user "mosquitto", who
        // cannot read the test's folder.
        if (::getuid() == 0) c << QStringLiteral("user root");
        // Every kind but debug, which would log each message sent to each
        // client (add "log_type debug" through extraConfig to see them).
        c << QStringLiteral("log_dest stderr");
        for (const char* type : {"error", "warning", "notice", "information", "subscribe", "unsubscribe"})
            c << QStringLiteral("log_type ") + QLatin1String(type);
        c << QStringLiteral("connection_messages true") << QStringLiteral("log_timestamp false")
          << QStringLiteral("persistence false") << QStringLiteral("per_listener_settings false")
          << QStringLiteral("set_tcp_nodelay true")
          << QStringLiteral("allow_anonymous %1")
                 .arg(QLatin1String(m_options.allowAnonymous ? "true" : "false"));
        if (!m_options.users.isEmpty())
            c << QStringLiteral("password_file ") + m_folder.file(QStringLiteral("passwd"));
        if (!m_options.acl.isEmpty()) c << QStringLiteral("acl_file ") + m_folder.file(QStringLiteral("acl"));
        c << QStringLiteral("listener %1 127.0.0.1").arg(m_port);
        if (m_options.tls) {
            c << QStringLiteral("listener %1 127.0.0.1").arg(m_tlsPort)
              << QStringLiteral("cafile ") + caFile()
              << QStringLiteral("certfile ") + m_folder.file(QStringLiteral("server.crt"))
              << QStringLiteral("keyfile ") + m_folder.file(QStringLiteral("server.key"))
              << QStringLiteral("require_certificate %1")
                     .arg(QLatin1String(m_options.requireClientCertificate ? "true" : "false"));
        }
        c << m_options.extraConfig;
        return c.join(QLatin1Char('\n')).toUtf8() + '\n';
    }

    // One start on the chosen ports: true once the broker has opened its
    // listeners (it says "running") and answers a CONNECT with a CONNACK.
    bool launch()
    {
        if (!writeFile(QStringLiteral("mosquitto.conf"), config())) return false;
        m_log.clear();
        m_lastRunLog.clear();
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        DieWithTest(m_proc);
        m_proc.start(m_program, {QStringLiteral("-c"), configFile()});
        const bool settled = QTest::qWaitFor(
            [&] {
                return m_proc.state() == QProcess::NotRunning || log().contains(QLatin1String(" running"));
            },
            15000);
        if (!settled || m_proc.state() != QProcess::Running) {
            if (m_proc.state() != QProcess::NotRunning) {
                m_proc.kill();
                m_proc.waitForFinished(2000);
            }
            collect();
            m_lastRunLog = m_log;
            return fail(QStringLiteral("mosquitto did not start: ") + m_log);
        }
        if (!answersConnect()) {
            m_lastRunLog = log();
            stop();
            return fail(QStringLiteral("mosquitto does not answer a CONNECT on %1: ").arg(m_port) +
                        m_lastRunLog);
        }
        m_error.clear();
        return true;
    }

    bool answersConnect()
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_port);
        QByteArray got;
        bool sent = false;
        // Whether it came is read from what came.
        (void)QTest::qWaitFor(
            [&] {
                if (!sent && s.state() == QAbstractSocket::ConnectedState) {
                    s.write(connectPacket("orv-harness-probe"));
                    sent = true;
                }
                got += s.readAll();
                return got.size() >= 4 || s.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        s.abort();
        // CONNACK: type 0x20, length 2; the return code may refuse an
        // anonymous probe, which still proves the broker is there.
        return got.size() >= 4 && got.at(0) == '\x20' && got.at(1) == '\x02';
    }

    void collect()
    {
        if (m_proc.state() != QProcess::NotRunning || m_proc.bytesAvailable() > 0)
            m_log += QString::fromLocal8Bit(m_proc.readAll());
    }

    bool writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_folder.file(name));
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) return true;
        return fail(QStringLiteral("cannot write ") + f.fileName());
    }

    bool fail(const QString& text)
    {
        m_error = text;
        return false;
    }

    MosquittoOptions m_options;
    TestFolder m_folder;
    QProcess m_proc;
    QString m_program;
    QString m_log;
    QString m_lastRunLog;
    QString m_error;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    bool m_prepared = false;
};

// One message as mosquitto_sub received it.
struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    int qos = 0;
};

// mosquitto_sub on the broker's plain port (or with `extraArgs` such as
// "-u", "-P", "--cafile", "-V", "mqttv5"), collecting what it receives.
class MosquittoSub final {
public:
    MosquittoSub(const MosquittoBroker& broker, QStringList topics, QStringList extraArgs = {})
        : m_port(broker.port()), m_topics(std::move(topics)), m_extraArgs(std::move(extraArgs))
    {
    }
    ~MosquittoSub() { stop(); }
    MosquittoSub(const MosquittoSub&) = delete;
    MosquittoSub& operator=(const MosquittoSub&) = delete;

    // Connects and subscribes; true once the broker has acknowledged the
    // subscription (SUBACK), so that nothing published after it is missed.
    bool start(int qos = 1)
    {
        const QString program = MosquittoProgram(QStringLiteral("mosquitto_sub"));
        if (program.isEmpty()) {
            m_error = QStringLiteral(
                "mosquitto_sub is not installed (scripts/bootstrap installs mosquitto-clients)");
            return false;
        }
        // -d shows the SUBACK; each message is one line: a mark, the retained
        // flag, the QoS, the payload in hex (any bytes) and the topic.
        // mosquitto_sub flushes its output after each message only, so its
        // debug lines (the SUBACK) are line-buffered through stdbuf.
        QStringList args{QStringLiteral("-oL"),
                         program,
                         QStringLiteral("-h"),
                         QStringLiteral("127.0.0.1"),
                         QStringLiteral("-p"),
                         QString::number(m_port),
                         QStringLiteral("-q"),
                         QString::number(qos),
                         QStringLiteral("-d"),
                         QStringLiteral("-F"),
                         QStringLiteral("#msg %r %q %x %t")};
        for (const QString& t : m_topics) args << QStringLiteral("-t") << t;
        args << m_extraArgs;
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        DieWithTest(m_proc);
        m_proc.start(QStringLiteral("stdbuf"), args);
        const bool subscribed = QTest::qWaitFor(
            [&] { return m_proc.state() == QProcess::NotRunning || (read(), m_subscribed); }, 10000);
        if (subscribed && m_subscribed) return true;
        read();
        m_error = QStringLiteral("mosquitto_sub did not subscribe: ") + m_debug +
                  QString::fromLocal8Bit(m_proc.readAllStandardError());
        return false;
    }

    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    // Every message received so far, oldest first.
    const QList<MqttMessage>& messages()
    {
        read();
        return m_messages;
    }

    // Runs the event loop until a message that `match` accepts has come (one
    // already received counts); that message, or none after `ms`.
    std::optional<MqttMessage> waitFor(const std::function<bool(const MqttMessage&)>& match, int ms = 10000)
    {
        std::optional<MqttMessage> found;
        // Whether it came is `found`.
        (void)QTest::qWaitFor(
            [&] {
                read();
                for (const MqttMessage& m : m_messages)
                    if (match(m)) {
                        found = m;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }

    // The last message on `topic` after the event loop has run until one
    // has come that `match` accepts.
    std::optional<MqttMessage> waitForTopic(const QString& topic,
                                            const std::function<bool(const QByteArray&)>& match,
                                            int ms = 10000)
    {
        return waitFor([&](const MqttMessage& m) { return m.topic == topic && match(m.payload); }, ms);
    }

    // Forgets what came so far (waitFor then waits for a new message).
    void clear()
    {
        read();
        m_messages.clear();
    }

    bool running() const { return m_proc.state() == QProcess::Running; }
    const QString& error() const { return m_error; }
    // mosquitto_sub's own lines (-d): CONNECT, CONNACK, SUBACK, PINGREQ...
    const QString& debugLines()
    {
        read();
        return m_debug;
    }
    qint64 pid() const { return m_proc.processId(); }

private:
    void read()
    {
        m_pending += m_proc.readAllStandardOutput();
        int nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            if (!line.startsWith("#msg ")) {
                if (line.contains("received SUBACK")) m_subscribed = true;
                m_debug += QString::fromLocal8Bit(line) + QLatin1Char('\n');
                continue;
            }
            const QList<QByteArray> parts = line.mid(5).split(' ');
            if (parts.size() < 4) continue;
            MqttMessage m;
            m.retained = parts.at(0) == "1";
            m.qos = parts.at(1).toInt();
            m.payload = QByteArray::fromHex(parts.at(2));
            m.topic = QString::fromUtf8(
                line.mid(5 + parts.at(0).size() + parts.at(1).size() + parts.at(2).size() + 3));
            m_messages << m;
        }
    }

    quint16 m_port;
    QStringList m_topics;
    QStringList m_extraArgs;
    QProcess m_proc;
    QByteArray m_pending;
    QList<MqttMessage> m_messages;
    QString m_debug;
    QString m_error;
    bool m_subscribed = false;
};

// Publishes one message with mosquitto_pub (-r: retained) and waits for its
// end while the event loop runs; its complaint when it fails.
inline QString MosquittoPub(const MosquittoBroker& broker, const QString& topic, const QByteArray& payload,
                            bool retained = false, QStringList extraArgs = {})
{
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(broker.port()),
                     QStringLiteral("-q"), QStringLiteral("1"),
                     QStringLiteral("-t"), topic,
                     QStringLiteral("-s")};
    if (retained) args << QStringLiteral("-r");
    args << extraArgs;
    const QString program = MosquittoProgram(QStringLiteral("mosquitto_pub"));
    if (program.isEmpty())
        return QStringLiteral("mosquitto_pub is not installed (scripts/bootstrap installs it)");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    DieWithTest(p);
    p.start(program, args);
    if (!p.waitForStarted(5000)) return QStringLiteral("mosquitto_pub did not start");
    p.write(payload);
    p.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        p.kill();
        p.waitForFinished(1000);
        return QStringLiteral("mosquitto_pub did not end");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("mosquitto_pub failed: ") + QString::fromLocal8Bit(p.readAll());
    return {};
}
