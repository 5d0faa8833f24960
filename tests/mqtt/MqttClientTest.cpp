// The client's outgoing bounds, in this process against a real broker:
// while the broker is away the events queue up to their cap (the oldest
// dropped) and the state is held as the latest payload of each topic; at
// the connect the state goes out once per topic and the newest events in
// their order.
#include "mqtt/MqttClient.h"
#include "support/MosquittoBroker.h"

#include <gtest/gtest.h>

TEST(MqttClient, WhileTheBrokerIsAwayEventsAreCappedOldestFirstAndStateIsTheLatestOfEachTopic)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const quint16 port = broker.port();
    broker.stop();  // away, on a port known

    MqttSettings s;
    s.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(port);
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.prefix = QStringLiteral("bounds");
    s.clientId = QStringLiteral("orvtolk-bounds-test");
    MqttClient client;
    client.setTimings(100, 5000);
    client.start(s, QStringLiteral("bounds/status"), "offline", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == MqttClient::State::Waiting; }, 5000));

    const int sent = MqttClient::kMaxEvents + 500;
    for (int i = 0; i < sent; ++i) {
        client.sendEvent(QStringLiteral("bounds/events"), QByteArray::number(i));
        client.setRetained(QStringLiteral("bounds/state"), "v" + QByteArray::number(i));
    }
    EXPECT_EQ(client.queuedEvents(), MqttClient::kMaxEvents);
    EXPECT_EQ(client.droppedEvents(), 500);
    // The 1000 events (17 bytes each) and one state payload.
    EXPECT_LT(client.queuedBytes(), 20 * 1024);

    ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
    MosquittoSub sub(broker, {QStringLiteral("bounds/#")});
    ASSERT_TRUE(sub.start()) << sub.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 10000));
    const QByteArray last = QByteArray::number(sent - 1);
    ASSERT_TRUE(
        sub.waitForTopic(QStringLiteral("bounds/events"), [&](const QByteArray& p) { return p == last; }));
    QList<QByteArray> events;
    QList<QByteArray> states;
    for (const MqttMessage& m : sub.messages()) {
        if (m.topic == QLatin1String("bounds/events")) events << m.payload;
        if (m.topic == QLatin1String("bounds/state")) states << m.payload;
    }
    ASSERT_EQ(events.size(), MqttClient::kMaxEvents);
    for (int i = 0; i < events.size(); ++i) ASSERT_EQ(events.at(i), QByteArray::number(500 + i));
    EXPECT_EQ(states, QList<QByteArray>{"v" + last});
    // Every message acknowledged in the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.inFlight() == 0; }, 5000)) << client.inFlight();
    client.stop(QStringLiteral("bounds/status"), "offline");
}
