// The bus as a face of the run, in this process against a real broker: its
// one client is the broker connection, which the Clients window lists and
// may close (recorded; the face connects again), and the run's shutdown
// closes it with offline published.
#include "app/ExitRisks.h"
#include "mqtt/MqttFace.h"
#include "net/FaceList.h"
#include "support/MosquittoBroker.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

TEST(MqttFace, ItsClientIsTheBrokerConnectionWhichTheOperatorMayCloseAndShutdownSaysOffline)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    TestSystem t{TestSystem::BeforeStartUp{}};
    QStringList notes;
    QObject::connect(&t.sys.live, &LiveState::noted, [&](const QString& category, const QString& text) {
        if (category == QLatin1String("MQTT")) notes << text;
    });
    auto* bus = dynamic_cast<MqttFace*>(t.rt->faces().find(Face::Mqtt));
    ASSERT_NE(bus, nullptr);
    EXPECT_FALSE(bus->listen());  // no "MQTT URL": off
    EXPECT_EQ(bus->statusText(), QStringLiteral("MQTT off"));

    t.sys.m.MqttUrl = broker.url();
    t.sys.m.MqttTopicPrefix = QStringLiteral("inproc");
    int changes = 0;
    QObject::connect(&t.rt->faces(), &FaceList::clientsChanged, [&] { ++changes; });
    ASSERT_TRUE(bus->listen());
    EXPECT_TRUE(bus->isListening());
    EXPECT_EQ(bus->listeningOn(), broker.url());
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.rt->faces().clientCount(Face::Mqtt) == 1; }, 10000));
    EXPECT_EQ(bus->statusText(), QStringLiteral("MQTT connected"));
    const FaceClient c = t.rt->faces().clients().front();
    EXPECT_EQ(c.face, Face::Mqtt);
    EXPECT_EQ(c.address, QStringLiteral("127.0.0.1:%1").arg(broker.port()));
    EXPECT_EQ(c.name, QStringLiteral("orvtolk-inproc"));
    EXPECT_TRUE(c.kind.contains(QLatin1String("MQTT 5")));
    EXPECT_GT(changes, 0);
    // The exit does not ask for the bus's own connection to the broker.
    const QStringList risks = ExitRisks(*t.rt);
    EXPECT_TRUE(risks.filter(QStringLiteral("connected")).isEmpty())
        << risks.join(QLatin1Char('\n')).toStdString();

    // The operator's Disconnect: recorded, and the face connects again.
    EXPECT_FALSE(t.rt->faces().disconnectClient(Face::Mqtt, c.id + 1, QStringLiteral("Clients window")));
    ASSERT_TRUE(t.rt->faces().disconnectClient(Face::Mqtt, c.id, QStringLiteral("Clients window")));
    EXPECT_EQ(t.rt->faces().clientCount(Face::Mqtt), 0);
    EXPECT_EQ(notes.filter(QStringLiteral("closed by Clients window")).size(), 1)
        << notes.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.rt->faces().clientCount(Face::Mqtt) == 1; }, 10000));
    EXPECT_NE(t.rt->faces().clients().front().id, c.id);

    MosquittoSub sub(broker, {QStringLiteral("inproc/status")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    ASSERT_TRUE(
        sub.waitForTopic(QStringLiteral("inproc/status"), [](const QByteArray& p) { return p == "online"; }));
    t.rt->faces().closeAll();
    EXPECT_FALSE(bus->isListening());
    EXPECT_EQ(t.rt->faces().clientCount(Face::Mqtt), 0);
    EXPECT_TRUE(sub.waitForTopic(QStringLiteral("inproc/status"),
                                 [](const QByteArray& p) { return p == "offline"; }));
    // A clean DISCONNECT: the broker did not send the will for it.
    EXPECT_TRUE(broker.waitForLog(QStringLiteral("Client orvtolk-inproc disconnected.")))
        << broker.log().toStdString();
}
