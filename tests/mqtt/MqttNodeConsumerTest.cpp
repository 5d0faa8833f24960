// A consumer that others wrote, the npm mqtt client, on the bus of the real
// service: it comes after the state was published and gets it retained, and
// follows a salvo (its topic named safely whatever its name) as the live
// map leaves it and a recall over the bus brings it back.
#include "MqttService.h"
#include "support/FreePort.h"
#include "support/MosquittoBroker.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// node consumer.mjs on the broker: each message as a JSON line.
class NodeConsumer {
public:
    NodeConsumer(const QString& url, const QString& filter)
    {
        DieWithTest(m_proc);
        m_proc.start(QStringLiteral(NODE_PATH), {QStringLiteral(MQTT_NODE_CONSUMER), url, filter});
    }
    ~NodeConsumer()
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(3000)) m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    NodeConsumer(const NodeConsumer&) = delete;
    NodeConsumer& operator=(const NodeConsumer&) = delete;

    bool subscribed()
    {
        return QTest::qWaitFor(
                   [&] { return (read(), m_subscribed) || m_proc.state() == QProcess::NotRunning; }, 15000) &&
               m_subscribed;
    }
    // The newest message on `topic` once one that `match` accepts has come.
    std::optional<QJsonObject> waitFor(const QString& topic,
                                       const std::function<bool(const QJsonObject&)>& match)
    {
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor(
            [&] {
                read();
                for (const QJsonObject& m : m_messages)
                    if (m.value(QStringLiteral("topic")).toString() == topic && match(m)) {
                        found = m;
                        return true;
                    }
                return false;
            },
            15000);
        return found;
    }
    QString errors() { return QString::fromUtf8(m_proc.readAllStandardError()); }

private:
    void read()
    {
        m_pending += m_proc.readAllStandardOutput();
        int nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            if (line == "subscribed")
                m_subscribed = true;
            else
                m_messages << QJsonDocument::fromJson(line).object();
        }
    }

    QProcess m_proc;
    QByteArray m_pending;
    QList<QJsonObject> m_messages;
    bool m_subscribed = false;
};

QJsonObject payloadOf(const QJsonObject& message)
{
    return JsonOf(message.value(QStringLiteral("payload")).toString().toUtf8());
}

int postToWeb(int port, const QByteArray& token, const QByteArray& path, const QByteArray& body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return 0;
    socket.write("POST " + path +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QByteArray data;
    while (socket.waitForReadyRead(3000)) data += socket.readAll();
    return data.mid(9, 3).toInt();
}

}  // namespace

TEST(MqttNodeConsumer, ALaterConsumerGetsTheStateAndFollowsASalvoAwayFromTheMapAndBackThroughARecall)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttService service;
    ASSERT_TRUE(service.setSetting(QStringLiteral("MQTT Commands"), QStringLiteral("Yes")));
    // An operator's web token, to save the live map as a salvo.
    QDir().mkpath(service.dataFolder());
    QProcess add;
    add.start(QStringLiteral(ORVTOLKD_PATH),
              {QStringLiteral("--data"), service.dataFolder(), QStringLiteral("--add-token"),
               QStringLiteral("web"), QStringLiteral("operator")});
    ASSERT_TRUE(add.waitForFinished(10000) && add.exitCode() == 0);
    const QByteArray token = add.readAllStandardOutput().trimmed();
    const quint16 webPort = freePort();
    const QString prefix = QStringLiteral("site/node");
    ASSERT_TRUE(
        service.start(broker.url(), prefix, {QStringLiteral("--http-port"), QString::number(webPort)}))
        << service.log().toStdString();
    service.sim().command(QStringLiteral("xpoint 6 2 on"));
    ASSERT_TRUE(service.waitForActivity(QStringLiteral("output 6")));

    // A name that would be two wildcards and a broken escape as it is.
    ASSERT_EQ(postToWeb(webPort, token, "/api/v1/salvos", R"({"name":"News #2+ 100%","outputs":[6]})"), 201);
    const QString salvoTopic = prefix + QStringLiteral("/salvos/News %232%2B 100%25");

    NodeConsumer consumer(broker.url(), prefix + QStringLiteral("/#"));
    ASSERT_TRUE(consumer.subscribed()) << consumer.errors().toStdString();
    const auto output = consumer.waitFor(prefix + QStringLiteral("/outputs/6"), [](const QJsonObject& m) {
        return payloadOf(m).value(QStringLiteral("inputs")).toArray().contains(2);
    });
    ASSERT_TRUE(output) << consumer.errors().toStdString();
    EXPECT_TRUE(output->value(QStringLiteral("retain")).toBool());
    const auto live = consumer.waitFor(
        salvoTopic, [](const QJsonObject& m) { return payloadOf(m).value(QStringLiteral("live")).toBool(); });
    ASSERT_TRUE(live) << consumer.errors().toStdString();
    EXPECT_EQ(payloadOf(*live).value(QStringLiteral("name")).toString(), QStringLiteral("News #2+ 100%"));
    EXPECT_EQ(payloadOf(*live).value(QStringLiteral("differs")).toInt(), 0);

    // The map leaves the salvo...
    service.sim().command(QStringLiteral("xpoint 6 2 off"));
    const auto away = consumer.waitFor(salvoTopic, [](const QJsonObject& m) {
        return !payloadOf(m).value(QStringLiteral("live")).toBool() &&
               payloadOf(m).value(QStringLiteral("differs")).toInt() == 1;
    });
    ASSERT_TRUE(away);
    // ...and a recall over the bus brings it back.
    ASSERT_EQ(
        MosquittoPub(broker, prefix + QStringLiteral("/command/salvo-recall"), R"({"name":"News #2+ 100%"})"),
        QString());
    const auto started = consumer.waitFor(prefix + QStringLiteral("/events/take"), [](const QJsonObject& m) {
        return payloadOf(m).value(QStringLiteral("state")).toString() == QLatin1String("started");
    });
    ASSERT_TRUE(started);
    // Live again, as it was when the consumer came (then retained, now told as it happens).
    const auto back = consumer.waitFor(salvoTopic, [&](const QJsonObject& m) {
        return payloadOf(m).value(QStringLiteral("live")).toBool() &&
               !m.value(QStringLiteral("retain")).toBool();
    });
    ASSERT_TRUE(back);
    const auto finished = consumer.waitFor(prefix + QStringLiteral("/events/take"), [](const QJsonObject& m) {
        return payloadOf(m).value(QStringLiteral("state")).toString() == QLatin1String("finished");
    });
    ASSERT_TRUE(finished);
    EXPECT_TRUE(service.simInputs(6).contains(QStringLiteral("2")));

    // Every take is told with whoever took it: the recall's as the salvo's
    // on behalf of the bus, a take of the web as the token's.
    const auto takeOf = [&](int out, const char* state) {
        return consumer.waitFor(prefix + QStringLiteral("/events/take"), [=](const QJsonObject& m) {
            const QJsonObject p = payloadOf(m);
            return p.value(QStringLiteral("output")).toInt() == out &&
                   p.value(QStringLiteral("state")).toString() == QLatin1String(state);
        });
    };
    const auto recalled = takeOf(6, "confirmed");
    ASSERT_TRUE(recalled);
    EXPECT_TRUE(payloadOf(*recalled)
                    .value(QStringLiteral("actor"))
                    .toString()
                    .startsWith(QStringLiteral("Salvo \"News #2+ 100%\" (MQTT ")))
        << payloadOf(*recalled).value(QStringLiteral("actor")).toString().toStdString();
    ASSERT_EQ(
        postToWeb(webPort, token, "/api/v1/crosspoints", R"({"output":7,"input":3,"action":"listen-on"})"),
        202);
    for (const char* state : {"pending", "confirmed"}) {
        SCOPED_TRACE(state);
        const auto web = takeOf(7, state);
        ASSERT_TRUE(web);
        const QJsonObject p = payloadOf(*web);
        EXPECT_TRUE(p.value(QStringLiteral("actor")).toString().contains(QStringLiteral("token web")))
            << p.value(QStringLiteral("actor")).toString().toStdString();
        EXPECT_EQ(p.value(QStringLiteral("action")).toString(), QStringLiteral("listen-on"));
        EXPECT_EQ(p.value(QStringLiteral("input")).toInt(), 3);
    }
}
