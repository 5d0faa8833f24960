// The service with its MQTT bus on a real mosquitto, read and commanded by
// mosquitto_sub and mosquitto_pub.
#include "MqttService.h"
#include "support/MosquittoBroker.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>
#include <sys/stat.h>

namespace {

const QString kPrefix = QStringLiteral("test/mqtt-run");

QString topicOf(const char* below) { return kPrefix + QLatin1Char('/') + QLatin1String(below); }

// A message on `topic` whose payload `match` accepts, from a consumer that
// subscribes now (a retained one counts).
std::optional<MqttMessage> retainedNow(const MosquittoBroker& broker, const QString& topic,
                                       const std::function<bool(const QByteArray&)>& match, int ms = 10000)
{
    MosquittoSub late(broker, {topic});
    if (!late.start()) return std::nullopt;
    return late.waitForTopic(topic, match, ms);
}

}  // namespace

TEST(MqttRun, ASwitcherChangeIsPublishedOnceAndRetainedForAConsumerThatComesLater)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttService service;
    ASSERT_TRUE(service.start(broker.url(), kPrefix)) << service.log().toStdString();

    MosquittoSub sub(broker, {kPrefix + QStringLiteral("/#")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    const auto online =
        sub.waitForTopic(topicOf("status"), [](const QByteArray& p) { return p == "online"; });
    ASSERT_TRUE(online);
    EXPECT_TRUE(online->retained);
    EXPECT_EQ(online->qos, 1);
    const auto link = sub.waitForTopic(topicOf("link"), [](const QByteArray& p) {
        return JsonOf(p).value(QStringLiteral("up")).toBool() &&
               JsonOf(p).value(QStringLiteral("mapComplete")).toBool();
    });
    ASSERT_TRUE(link);
    EXPECT_FALSE(JsonOf(link->payload).value(QStringLiteral("since")).toString().isEmpty());
    const auto input = sub.waitForTopic(topicOf("inputs/4"), [](const QByteArray&) { return true; });
    ASSERT_TRUE(input);
    EXPECT_EQ(JsonOf(input->payload).value(QStringLiteral("input")).toInt(), 4);

    ASSERT_FALSE(HearsInput(
        sub.waitForTopic(topicOf("outputs/3"), [](const QByteArray&) { return true; })->payload, 5));
    sub.clear();
    service.sim().command(QStringLiteral("xpoint 3 5 on"));
    const auto changed =
        sub.waitForTopic(topicOf("outputs/3"), [](const QByteArray& p) { return HearsInput(p, 5); });
    ASSERT_TRUE(changed) << service.log().toStdString();
    const QJsonObject o = JsonOf(changed->payload);
    EXPECT_EQ(o.value(QStringLiteral("output")).toInt(), 3);
    EXPECT_TRUE(o.value(QStringLiteral("lock")).isNull());
    EXPECT_TRUE(o.contains(QStringLiteral("label")));
    EXPECT_TRUE(o.contains(QStringLiteral("mode")));

    // Another output's change publishes that output alone.
    service.sim().command(QStringLiteral("xpoint 4 6 on"));
    ASSERT_TRUE(sub.waitForTopic(topicOf("outputs/4"), [](const QByteArray& p) { return HearsInput(p, 6); }));
    int onThree = 0;
    for (const MqttMessage& m : sub.messages())
        if (m.topic == topicOf("outputs/3")) ++onThree;
    EXPECT_EQ(onThree, 1);

    const auto later =
        retainedNow(broker, topicOf("outputs/3"), [](const QByteArray& p) { return HearsInput(p, 5); });
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->retained);

    // A clean stop says offline itself.
    sub.clear();
    ASSERT_TRUE(service.stop());
    EXPECT_TRUE(sub.waitForTopic(
        topicOf("status"), [](const QByteArray& p) { return p == "offline"; }, 5000));
    EXPECT_TRUE(service.activity().contains(QStringLiteral("MQTT\tconnected to ") + broker.url()));
}

// kill -9: the kernel closes the service's socket and the broker sends the
// will at once. A service that goes silent with its connection open (its
// machine stopped: SIGSTOP here) is found out by the keep-alive: the broker
// sends the will within one and a half keep-alives.
TEST(MqttRun, AServiceKilledOrSilentIsOfflineWithinTheKeepAlive)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "killed");
        MqttService service;
        ASSERT_TRUE(service.setSetting(QStringLiteral("MQTT Keep Alive"), QStringLiteral("5")));
        ASSERT_TRUE(service.start(broker.url(), kPrefix)) << service.log().toStdString();
        MosquittoSub sub(broker, {topicOf("status")});
        ASSERT_TRUE(sub.start()) << sub.error().toStdString();
        ASSERT_TRUE(sub.waitForTopic(topicOf("status"), [](const QByteArray& p) { return p == "online"; }));
        sub.clear();
        QElapsedTimer t;
        t.start();
        if (silent)
            ASSERT_EQ(::kill(static_cast<pid_t>(service.pid()), SIGSTOP), 0);
        else
            service.kill();
        // The broker gives the will once it has missed one and a half
        // keep-alives (7.5 s), or at once for a connection that ends; the
        // wait leaves room for a loaded machine.
        const auto offline = sub.waitForTopic(
            topicOf("status"), [](const QByteArray& p) { return p == "offline"; }, 30000);
        ASSERT_TRUE(offline) << broker.log().toStdString();
        if (silent) {
            EXPECT_GE(t.elapsed(), 4000);  // not before the keep-alive
        } else {
            EXPECT_LT(t.elapsed(), 4000);  // the ended connection, not the keep-alive
        }
        // The will is retained: a consumer that comes later reads it too.
        const auto later =
            retainedNow(broker, topicOf("status"), [](const QByteArray& p) { return p == "offline"; });
        ASSERT_TRUE(later);
        EXPECT_TRUE(later->retained);
        if (silent) ::kill(static_cast<pid_t>(service.pid()), SIGCONT);
    }
}

// The broker keeps nothing over a restart (persistence off): the service
// connects again and publishes every topic of its state anew.
TEST(MqttRun, ABrokerRestartIsFollowedByAReconnectThatPublishesEverythingAgain)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttService service;
    ASSERT_TRUE(service.start(broker.url(), kPrefix)) << service.log().toStdString();
    service.sim().command(QStringLiteral("xpoint 2 7 on"));
    ASSERT_TRUE(
        retainedNow(broker, topicOf("outputs/2"), [](const QByteArray& p) { return HearsInput(p, 7); }));

    ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    ASSERT_TRUE(service.waitForActivity(QStringLiteral("MQTT\tthe connection to ") + broker.url() +
                                        QStringLiteral(" lost")))
        << service.activity().toStdString();
    MosquittoSub sub(broker, {kPrefix + QStringLiteral("/#")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    // The first retry comes a second after the loss.
    ASSERT_TRUE(sub.waitForTopic(
        topicOf("outputs/2"), [](const QByteArray& p) { return HearsInput(p, 7); }, 15000))
        << service.activity().toStdString();
    EXPECT_TRUE(sub.waitForTopic(topicOf("status"), [](const QByteArray& p) { return p == "online"; }));
    EXPECT_TRUE(sub.waitForTopic(
        topicOf("link"), [](const QByteArray& p) { return JsonOf(p).value(QStringLiteral("up")).toBool(); }));
    // Every output and input of the switcher's map, once. They go out in no
    // particular order, so the wait is for all of them.
    const int channels = 64;
    QSet<QString> topics;
    (void)sub.waitFor(
        [&](const MqttMessage& m) {
            if (m.topic.startsWith(topicOf("outputs/")) || m.topic.startsWith(topicOf("inputs/")))
                topics.insert(m.topic);
            return topics.size() >= 2 * channels;
        },
        15000);
    for (int n = 1; n <= channels; ++n) {
        EXPECT_TRUE(topics.contains(kPrefix + QStringLiteral("/outputs/%1").arg(n))) << n;
        EXPECT_TRUE(topics.contains(kPrefix + QStringLiteral("/inputs/%1").arg(n))) << n;
    }
    EXPECT_EQ(service.activity().count(QStringLiteral("MQTT\tconnected to ")), 2);
}

// The bus's own preset: selected changes send nothing and are told on
// events/preset, one on a locked output is marked; the take sends the
// others as one recall, breaks first, told on events/take to its end.
TEST(MqttRun, ThePresetOfTheBusSendsNothingUntilItsTakeAndMarksALockedChange)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttService service;
    ASSERT_TRUE(service.setSetting(QStringLiteral("MQTT Commands"), QStringLiteral("Yes")));
    ASSERT_TRUE(
        service.writeData("output-locks.json",
                          R"({"locks":[{"output":2,"by":"eng","face":"web","at":"2027-01-05T10:00:00"}]})"));
    ASSERT_TRUE(service.start(broker.url(), kPrefix)) << service.log().toStdString();
    MosquittoSub sub(broker, {topicOf("events/preset"), topicOf("events/take")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    ASSERT_TRUE(retainedNow(broker, topicOf("link"), [](const QByteArray& p) {
        return JsonOf(p).value(QStringLiteral("mapComplete")).toBool();
    }));
    const QStringList before = service.simInputs(3);
    ASSERT_FALSE(before.contains(QStringLiteral("9")));
    ASSERT_EQ(
        MosquittoPub(broker, topicOf("command/preset"), R"({"output":3,"input":9,"action":"listen-on"})"),
        QString());
    ASSERT_EQ(
        MosquittoPub(broker, topicOf("command/preset"), R"({"output":2,"input":9,"action":"listen-on"})"),
        QString());
    ASSERT_EQ(
        MosquittoPub(broker, topicOf("command/preset"), R"({"output":3,"input":99,"action":"listen-on"})"),
        QString());
    const auto two = sub.waitFor([](const MqttMessage& m) {
        return m.topic == topicOf("events/preset") &&
               JsonOf(m.payload).value(QStringLiteral("count")).toInt() == 2;
    });
    ASSERT_TRUE(two);
    const QJsonArray changes = JsonOf(two->payload).value(QStringLiteral("changes")).toArray();
    ASSERT_EQ(changes.size(), 2);
    for (const QJsonValue& v : changes) {
        const QJsonObject c = v.toObject();
        // The locked output's change is kept, and marked with why.
        EXPECT_EQ(c.contains(QStringLiteral("refused")), c.value(QStringLiteral("output")).toInt() == 2)
            << QJsonDocument(c).toJson().toStdString();
    }
    const auto outOfRange = sub.waitFor([](const MqttMessage& m) {
        return m.topic == topicOf("events/take") &&
               JsonOf(m.payload).value(QStringLiteral("input")).toInt() == 99;
    });
    ASSERT_TRUE(outOfRange);
    EXPECT_EQ(JsonOf(outOfRange->payload).value(QStringLiteral("state")).toString(),
              QStringLiteral("refused"));
    EXPECT_EQ(service.simInputs(3), before);  // selected: nothing sent

    ASSERT_EQ(MosquittoPub(broker, topicOf("command/preset-take"), R"({"ref":"t"})"), QString());
    const auto finished = sub.waitFor([](const MqttMessage& m) {
        return m.topic == topicOf("events/take") &&
               JsonOf(m.payload).value(QStringLiteral("preset")).toBool() &&
               JsonOf(m.payload).value(QStringLiteral("state")).toString() == QLatin1String("finished");
    });
    ASSERT_TRUE(finished) << service.activity().toStdString();
    EXPECT_TRUE(service.simInputs(3).contains(QStringLiteral("9")));
    EXPECT_FALSE(service.simInputs(2).contains(QStringLiteral("9")));
    const auto started = sub.waitFor([](const MqttMessage& m) {
        return m.topic == topicOf("events/take") &&
               JsonOf(m.payload).value(QStringLiteral("ref")).toString() == QLatin1String("t");
    });
    ASSERT_TRUE(started);
    EXPECT_EQ(JsonOf(started->payload).value(QStringLiteral("state")).toString(), QStringLiteral("started"));
    // What was taken left the preset; the locked change stays, marked.
    const auto left = sub.waitFor([](const MqttMessage& m) {
        return m.topic == topicOf("events/preset") &&
               JsonOf(m.payload).value(QStringLiteral("count")).toInt() == 1;
    });
    ASSERT_TRUE(left);
    ASSERT_EQ(MosquittoPub(broker, topicOf("command/preset-clear"), "{}"), QString());
    EXPECT_TRUE(sub.waitFor([](const MqttMessage& m) {
        return m.topic == topicOf("events/preset") &&
               JsonOf(m.payload).value(QStringLiteral("count")).toInt() == 0;
    }));
}

// Commands go through the gate only with "MQTT Commands=Yes"; the answer of
// each is on events/take, with the actor the activity log names.
TEST(MqttRun, CommandsAreRefusedWhenOffRefusedOnALockedOutputAndConfirmedWhenTheSwitcherAnswers)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const auto answerTo = [](MosquittoSub& sub, const QString& ref) {
        return sub.waitFor([&](const MqttMessage& m) {
            return m.topic == topicOf("events/take") &&
                   JsonOf(m.payload).value(QStringLiteral("ref")).toString() == ref &&
                   JsonOf(m.payload).value(QStringLiteral("state")).toString() != QLatin1String("pending");
        });
    };
    {
        MqttService off;
        ASSERT_TRUE(off.start(broker.url(), kPrefix)) << off.log().toStdString();
        MosquittoSub sub(broker, {topicOf("events/take")});
        ASSERT_TRUE(sub.start()) << sub.error().toStdString();
        ASSERT_EQ(MosquittoPub(broker, topicOf("command/take"), R"({"output":3,"input":9,"ref":"a"})"),
                  QString());
        const auto answer = answerTo(sub, QStringLiteral("a"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(JsonOf(answer->payload).value(QStringLiteral("reason")).toString(),
                  QStringLiteral("commands off"));
        EXPECT_FALSE(off.simInputs(3).contains(QStringLiteral("9")));
    }

    MqttService service;
    ASSERT_TRUE(service.setSetting(QStringLiteral("MQTT Commands"), QStringLiteral("Yes")));
    ASSERT_TRUE(
        service.writeData("output-locks.json",
                          R"({"locks":[{"output":2,"by":"eng","face":"web","at":"2027-01-05T10:00:00"}]})"));
    ASSERT_TRUE(service.start(broker.url(), kPrefix)) << service.log().toStdString();
    MosquittoSub sub(broker, {topicOf("events/take")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    MosquittoSub warnings(broker, {topicOf("events/activity")});
    ASSERT_TRUE(warnings.start()) << warnings.error().toStdString();

    // The lock is part of the output's state.
    const auto locked = retainedNow(broker, topicOf("outputs/2"), [](const QByteArray& p) {
        return JsonOf(p).value(QStringLiteral("lock")).toObject().value(QStringLiteral("by")).toString() ==
               QLatin1String("eng");
    });
    ASSERT_TRUE(locked);

    ASSERT_EQ(
        MosquittoPub(broker, topicOf("command/take"), R"({"output":2,"input":9,"action":"take","ref":"b"})"),
        QString());
    const auto refused = answerTo(sub, QStringLiteral("b"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(JsonOf(refused->payload).value(QStringLiteral("state")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(JsonOf(refused->payload).value(QStringLiteral("reason")).toString(), QStringLiteral("locked"));

    ASSERT_EQ(MosquittoPub(broker, topicOf("command/take"),
                           R"({"output":3,"input":9,"action":"listen-on","ref":"c"})"),
              QString());
    const auto confirmed = answerTo(sub, QStringLiteral("c"));
    ASSERT_TRUE(confirmed) << service.activity().toStdString();
    const QJsonObject c = JsonOf(confirmed->payload);
    EXPECT_EQ(c.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(c.value(QStringLiteral("output")).toInt(), 3);
    EXPECT_EQ(c.value(QStringLiteral("input")).toInt(), 9);
    const QString actor = c.value(QStringLiteral("actor")).toString();
    EXPECT_TRUE(actor.startsWith(QStringLiteral("MQTT "))) << actor.toStdString();
    EXPECT_TRUE(sub.waitFor([](const MqttMessage& m) {
        return JsonOf(m.payload).value(QStringLiteral("ref")).toString() == QLatin1String("c") &&
               JsonOf(m.payload).value(QStringLiteral("state")).toString() == QLatin1String("pending");
    }));
    EXPECT_TRUE(service.simInputs(3).contains(QStringLiteral("9")));
    // The gate recorded both, by the actor.
    EXPECT_TRUE(service.waitForActivity(actor + QStringLiteral(": refused (locked by eng")))
        << service.activity().toStdString();
    EXPECT_TRUE(service.activity().contains(actor + QStringLiteral(": ")));
    // The refusal is a warning on events/activity; the take that went out is
    // below the default level.
    const auto warning =
        warnings.waitFor([](const MqttMessage& m) { return m.payload.contains("refused (locked by eng"); });
    ASSERT_TRUE(warning);
    EXPECT_EQ(JsonOf(warning->payload).value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    for (const MqttMessage& m : warnings.messages())
        EXPECT_FALSE(m.payload.contains("listen on")) << m.payload.data();

    // Malformed commands are answered, and recorded once in a minute.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray(R"({"output":"three","input":1})"),
                                  QByteArray(R"({"output":1,"input":1,"action":"explode"})")})
        ASSERT_EQ(MosquittoPub(broker, topicOf("command/take"), bad), QString());
    ASSERT_TRUE(sub.waitFor([&](const MqttMessage& m) { return m.payload.contains("unknown action"); }));
    ASSERT_TRUE(service.waitForActivity(QStringLiteral("MQTT\ta command refused (malformed)")));
    EXPECT_EQ(service.activity().count(QStringLiteral("MQTT\ta command refused (malformed)")), 1)
        << service.activity().toStdString();

    // A salvo that is not there is refused with the reason.
    ASSERT_EQ(MosquittoPub(broker, topicOf("command/salvo-recall"), R"({"name":"Nowhere/+#","ref":"d"})"),
              QString());
    const auto recall = answerTo(sub, QStringLiteral("d"));
    ASSERT_TRUE(recall);
    EXPECT_EQ(JsonOf(recall->payload).value(QStringLiteral("state")).toString(), QStringLiteral("refused"));
}

// One broker, two matrices: each service's state under its own prefix.
TEST(MqttRun, TwoServicesOnOneBrokerUnderTheirOwnPrefixesDoNotMix)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    MqttService a, b;
    // One on MQTT 3.1.1, the other on 5 (the broker logs them as p2 and p5).
    ASSERT_TRUE(b.setSetting(QStringLiteral("MQTT Protocol"), QStringLiteral("3.1.1")));
    ASSERT_TRUE(a.start(broker.url(), QStringLiteral("site/a"))) << a.log().toStdString();
    ASSERT_TRUE(b.start(broker.url(), QStringLiteral("site/b"))) << b.log().toStdString();
    MosquittoSub sub(broker, {QStringLiteral("site/#")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    ASSERT_TRUE(
        sub.waitForTopic(QStringLiteral("site/a/status"), [](const QByteArray& p) { return p == "online"; }));
    ASSERT_TRUE(
        sub.waitForTopic(QStringLiteral("site/b/status"), [](const QByteArray& p) { return p == "online"; }));

    a.sim().command(QStringLiteral("xpoint 2 6 on"));
    b.sim().command(QStringLiteral("xpoint 5 8 on"));
    ASSERT_TRUE(sub.waitForTopic(QStringLiteral("site/a/outputs/2"),
                                 [](const QByteArray& p) { return HearsInput(p, 6); }));
    ASSERT_TRUE(sub.waitForTopic(QStringLiteral("site/b/outputs/5"),
                                 [](const QByteArray& p) { return HearsInput(p, 8); }));
    for (const MqttMessage& m : sub.messages()) {
        if (m.topic == QStringLiteral("site/b/outputs/2")) {
            EXPECT_FALSE(HearsInput(m.payload, 6));
        }
        if (m.topic == QStringLiteral("site/a/outputs/5")) {
            EXPECT_FALSE(HearsInput(m.payload, 8));
        }
    }
    EXPECT_TRUE(broker.log().contains(QStringLiteral("as orvtolk-site-b (p2,")))
        << broker.log().toStdString();
    EXPECT_TRUE(broker.log().contains(QStringLiteral("as orvtolk-site-a (p5,")));
    // Each has its own session: neither took the other's place at the broker.
    EXPECT_EQ(a.activity().count(QStringLiteral("MQTT\tconnected to ")), 1);
    EXPECT_EQ(b.activity().count(QStringLiteral("MQTT\tconnected to ")), 1);
    EXPECT_FALSE(a.activity().contains(QStringLiteral(" lost")));
    EXPECT_FALSE(b.activity().contains(QStringLiteral(" lost")));
}

// TLS with the broker's CA, a client certificate the broker asks for, and a
// user whose password is in a file only the service may read; a password
// file others may read keeps the bus off and says why, and the broker's own
// refusal (a wrong password) is recorded with its reason.
TEST(MqttRun, TlsWithAClientCertificateAndAUserWhosePasswordFileOnlyTheServiceReads)
{
    MosquittoOptions options;
    options.tls = true;
    options.requireClientCertificate = true;
    options.allowAnonymous = false;
    options.users = {{QStringLiteral("matrix"), QStringLiteral("pass-of-matrix")}};
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();

    struct Case {
        const char* password;
        mode_t mode;
        const char* activity;  // what the activity log says
    } cases[] = {
        {"pass-of-matrix", 0640, "MQTT\tThe MQTT Password File"},
        {"wrong", 0600, "refused the connection: "},
        // No CA file: the system's CAs, which did not sign the broker's certificate.
        {"pass-of-matrix", 0600, "MQTT\tno connection to mqtts://127.0.0.1"},
        // By name: looked up off the event loop, and the certificate checked against it.
        {"pass-of-matrix", 0600, "MQTT\tconnected to mqtts://localhost"},
    };
    // A root without an entry for "localhost" (a bare chroot) cannot look it
    // up: there the connect goes to the address, which the certificate names too.
    const bool localhostKnown = !QHostInfo::fromName(QStringLiteral("localhost")).addresses().isEmpty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        const bool byName = QByteArray(c.activity).contains("localhost") && localhostKnown;
        QString activity = QString::fromLatin1(c.activity);
        if (!localhostKnown && activity.contains(QLatin1String("localhost"))) {
            std::cout << "[ NOTE     ] \"localhost\" has no address here: the connect goes to 127.0.0.1\n";
            activity.replace(QStringLiteral("localhost"), QStringLiteral("127.0.0.1"));
        }
        MqttService service;
        ASSERT_TRUE(service.writeData("mqtt-password", QByteArray(c.password) + "\n"));
        const QString passwordFile = service.dataFolder() + QStringLiteral("mqtt-password");
        ASSERT_EQ(::chmod(QFile::encodeName(passwordFile).constData(), c.mode), 0);
        for (const auto& [key, value] :
             {std::pair{QStringLiteral("MQTT CA File"),
                        QByteArray(c.activity).contains("no connection") ? QString() : broker.caFile()},
              std::pair{QStringLiteral("MQTT Certificate"), broker.clientCertificate()},
              std::pair{QStringLiteral("MQTT Key"), broker.clientKey()},
              std::pair{QStringLiteral("MQTT User"), QStringLiteral("matrix")},
              std::pair{QStringLiteral("MQTT Password File"), passwordFile}})
            ASSERT_TRUE(service.setSetting(key, value));
        QString url = broker.tlsUrl();
        if (byName) url.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        ASSERT_TRUE(service.start(url, kPrefix)) << service.log().toStdString();
        ASSERT_TRUE(service.waitForActivity(activity)) << service.activity().toStdString();
        // No password reaches the log or the journal.
        EXPECT_FALSE(service.activity().contains(QLatin1String(c.password)));
        EXPECT_FALSE(service.log().contains(QLatin1String(c.password)));
    }
    MosquittoSub sub(
        broker, {topicOf("status")},
        broker.tlsClientArgs(true) + QStringList{QStringLiteral("-u"), QStringLiteral("matrix"),
                                                 QStringLiteral("-P"), QStringLiteral("pass-of-matrix")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    // The last service is gone: its will, offline, came over TLS.
    EXPECT_TRUE(sub.waitForTopic(topicOf("status"), [](const QByteArray& p) { return p == "offline"; }));
}
