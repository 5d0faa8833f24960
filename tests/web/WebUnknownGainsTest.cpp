// The web API before the switcher has reported its gains: the state says
// null for each, and the stream tells each gain once it is reported.
#include "WebFixture.h"

#include "serial/FrameCodec.h"
#include "serial/Frames.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <vector>

namespace {

class WebUnknownGainsTest : public WebTest {
protected:
    QJsonValue gainInState(int input)
    {
        const QJsonArray inputs =
            request("GET", "/api/v1/state", monitor).json().value(QStringLiteral("inputs")).toArray();
        return inputs.at(input - 1).toObject().value(QStringLiteral("gain"));
    }
};

TEST_F(WebUnknownGainsTest, GainsAreNullUntilTheSwitcherReportsThem)
{
    QList<QJsonObject> gainEvents;
    bool snapshot = false;
    QWebSocket* ws = openEvents(monitor);
    QObject::connect(ws, &QWebSocket::textMessageReceived, &owner, [&](const QString& text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        if (m.value(QStringLiteral("type")) == QStringLiteral("gain")) gainEvents << m;
        if (m.value(QStringLiteral("type")) == QStringLiteral("state")) snapshot = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot; }, 3000));

    EXPECT_TRUE(gainInState(1).isNull());
    EXPECT_TRUE(gainInState(64).isNull());

    // The switcher's gains, its start-up 64 among them: every one is told.
    std::vector<int> gains(64, 64);
    gains[2] = 53;
    port->receive(BuildGainSettingsFrame({gains}, FrameCounts::of(sys.m)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gainEvents.size() == 64; }, 30000)) << gainEvents.size();
    EXPECT_EQ(gainInState(3), QJsonValue(53));
    EXPECT_EQ(gainInState(1), QJsonValue(64));
    for (const QJsonObject& e : gainEvents) EXPECT_TRUE(e.value(QStringLiteral("gain")).isDouble());
}

}  // namespace
