// The broker the MQTT tests stand on: Debian's mosquitto started on free
// ports, mosquitto_sub and mosquitto_pub as the consumers, the password file,
// the access rules and TLS as the tests configure them. A fault here would
// make every MQTT test prove nothing, so the harness is tested on its own.
#include "support/MosquittoBroker.h"

#include <QTcpSocket>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool PortAnswers(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(2000);
}

bool IsTopic(const MqttMessage& m, const char* topic) { return m.topic == QLatin1String(topic); }

}  // namespace

TEST(MosquittoHarness, ALaterSubscriberGetsTheRetainedMessageWithItsBytesAsSent)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // Bytes a line-based reader would cut or change: a line break, spaces,
    // a zero, a byte above 0x7f.
    const QByteArray payload("{\"a\": 1,\n \"b\": \"x y\"}\0\xff", 24);
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("harness/state one"), payload, true), QString());

    MosquittoSub sub(broker, {QStringLiteral("harness/#")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    const auto got = sub.waitFor([](const MqttMessage& m) { return IsTopic(m, "harness/state one"); });
    ASSERT_TRUE(got.has_value()) << sub.debugLines().toStdString();
    EXPECT_EQ(got->payload, payload);
    EXPECT_TRUE(got->retained);
    EXPECT_EQ(got->qos, 1);

    // Once subscribed, a live message comes as it is published, not retained.
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("harness/event"), "take"), QString());
    const auto live = sub.waitFor([](const MqttMessage& m) { return IsTopic(m, "harness/event"); });
    ASSERT_TRUE(live.has_value());
    EXPECT_FALSE(live->retained);
    EXPECT_EQ(live->payload, QByteArray("take"));
}

TEST(MosquittoHarness, TheBrokerGoesAndComesBackOnItsPortWithoutItsRetainedMessages)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const quint16 port = broker.port();
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("harness/before"), "1", true), QString());

    broker.kill();
    EXPECT_FALSE(broker.running());
    EXPECT_FALSE(PortAnswers(port));

    ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    EXPECT_EQ(broker.port(), port);
    EXPECT_TRUE(broker.log().contains(QLatin1String(" running")));
    // Nothing is kept across a restart (no persistence): what a client sees
    // afterwards is what was published again.
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("harness/after"), "2", true), QString());
    MosquittoSub sub(broker, {QStringLiteral("harness/#")},
                     {QStringLiteral("-i"), QStringLiteral("harness-sub")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    ASSERT_TRUE(sub.waitFor([](const MqttMessage& m) { return IsTopic(m, "harness/after"); }).has_value());
    for (const MqttMessage& m : sub.messages()) EXPECT_NE(m.topic, QStringLiteral("harness/before"));

    // A clean stop ends the subscriber's connection; mosquitto_sub then
    // tries again, and finds the broker once it is back.
    broker.stop();
    EXPECT_FALSE(PortAnswers(port));
    ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    ASSERT_TRUE(broker.waitForLog(QStringLiteral(" as harness-sub "), 15000)) << broker.log().toStdString();
    EXPECT_TRUE(sub.running());
}

TEST(MosquittoHarness, BrokersStartedAtOnceEachGetTheirOwnPort)
{
    std::vector<std::unique_ptr<MosquittoBroker>> brokers;
    QList<quint16> ports;
    for (int i = 0; i < 6; ++i) {
        brokers.push_back(std::make_unique<MosquittoBroker>());
        ASSERT_TRUE(brokers.back()->start()) << brokers.back()->error().toStdString();
        EXPECT_FALSE(ports.contains(brokers.back()->port()));
        ports << brokers.back()->port();
    }
    for (const auto& b : brokers) EXPECT_TRUE(b->running());
}

TEST(MosquittoHarness, UsersAndAccessRulesAreTheBrokers)
{
    MosquittoOptions options;
    options.allowAnonymous = false;
    options.users = {{QStringLiteral("viewer"), QStringLiteral("look-only")},
                     {QStringLiteral("operator"), QStringLiteral("may-take")}};
    options.acl = QStringLiteral("user viewer\ntopic read site/#\n\nuser operator\ntopic readwrite site/#\n");
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();

    MosquittoSub anonymous(broker, {QStringLiteral("site/#")});
    EXPECT_FALSE(anonymous.start());
    MosquittoSub wrongPassword(
        broker, {QStringLiteral("site/#")},
        {QStringLiteral("-u"), QStringLiteral("viewer"), QStringLiteral("-P"), QStringLiteral("may-take")});
    EXPECT_FALSE(wrongPassword.start());

    const QStringList viewerLogin{QStringLiteral("-u"), QStringLiteral("viewer"), QStringLiteral("-P"),
                                  QStringLiteral("look-only")};
    const QStringList operatorLogin{QStringLiteral("-u"), QStringLiteral("operator"), QStringLiteral("-P"),
                                    QStringLiteral("may-take")};
    MosquittoSub viewer(broker, {QStringLiteral("site/#")}, viewerLogin);
    ASSERT_TRUE(viewer.start()) << viewer.error().toStdString();
    MosquittoSub operatorSub(broker, {QStringLiteral("site/#")}, operatorLogin);
    ASSERT_TRUE(operatorSub.start()) << operatorSub.error().toStdString();

    // The broker accepts the viewer's PUBLISH and drops it (QoS 1 is still
    // acknowledged); the operator's, published after it, arrives, so had the
    // viewer's been passed on it would have come first.
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("site/command"), "from viewer", false, viewerLogin),
              QString());
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("site/command"), "from operator", false, operatorLogin),
              QString());
    for (MosquittoSub* sub : {&viewer, &operatorSub}) {
        ASSERT_TRUE(
            sub->waitFor([](const MqttMessage& m) { return m.payload == "from operator"; }).has_value());
        for (const MqttMessage& m : sub->messages()) EXPECT_NE(m.payload, QByteArray("from viewer"));
    }
}

TEST(MosquittoHarness, TheTlsListenerTrustsItsCaAndAsksForAClientCertificateWhenTold)
{
    MosquittoOptions options;
    options.tls = true;
    options.requireClientCertificate = true;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_NE(broker.tlsPort(), 0);
    EXPECT_NE(broker.tlsPort(), broker.port());

    MosquittoSub withoutCertificate(broker, {QStringLiteral("secure/#")}, broker.tlsClientArgs());
    EXPECT_FALSE(withoutCertificate.start());

    MosquittoSub sub(broker, {QStringLiteral("secure/#")}, broker.tlsClientArgs(true));
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("secure/x"), "over tls", false, broker.tlsClientArgs(true)),
              QString());
    const auto got = sub.waitFor([](const MqttMessage& m) { return IsTopic(m, "secure/x"); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->payload, QByteArray("over tls"));
    // The plain listener still serves the same broker.
    ASSERT_EQ(MosquittoPub(broker, QStringLiteral("secure/y"), "plain"), QString());
    EXPECT_TRUE(sub.waitFor([](const MqttMessage& m) { return IsTopic(m, "secure/y"); }).has_value());
}
