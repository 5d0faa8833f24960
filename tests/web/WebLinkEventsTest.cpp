// The link's state on the event stream: every change of it is one "link"
// event (down, up with the map being read again, up with the map whole, the
// port gone), and the last one always says what GET /api/v1/state says.
#include "WebFixture.h"

#include <QJsonArray>

// The link as one event or the state shows it.
struct WebLinkSeen {
    bool up = false;
    bool portOpen = false;
    bool mapComplete = false;
    bool operator==(const WebLinkSeen&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const WebLinkSeen& l)
    {
        return os << "{up:" << l.up << " portOpen:" << l.portOpen << " mapComplete:" << l.mapComplete << "}";
    }
    static WebLinkSeen in(const QJsonObject& link)
    {
        return {link.value(QStringLiteral("up")).toBool(), link.value(QStringLiteral("portOpen")).toBool(),
                link.value(QStringLiteral("mapComplete")).toBool()};
    }
};

class WebLinkEventsTest : public WebTest {
protected:
    // The link events the stream sent so far.
    QList<WebLinkSeen> linkEvents;

    void follow(QWebSocket* ws)
    {
        QObject::connect(ws, &QWebSocket::textMessageReceived, [this](const QString& m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            const QString type = o.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("state")) snapshots++;
            if (type == QLatin1String("crosspoint")) crosspoints << o.value(QStringLiteral("output")).toInt();
            if (type == QLatin1String("link"))
                linkEvents << WebLinkSeen::in(o.value(QStringLiteral("link")).toObject());
        });
    }

    // The switcher sends its whole map, output by output, as its answers to
    // the map request do.
    void wholeMapComes()
    {
        for (int output = 1; output <= 64; ++output) switcherShows(output, {output});
    }

    WebLinkSeen stateSays()
    {
        return WebLinkSeen::in(
            request("GET", "/api/v1/state", monitor).json().value(QStringLiteral("link")).toObject());
    }

    bool lastEventIs(const WebLinkSeen& want) const
    {
        return !linkEvents.isEmpty() && linkEvents.last() == want;
    }

    int snapshots = 0;
    QList<int> crosspoints;  // the outputs of the crosspoint events, in order
};

TEST_F(WebLinkEventsTest, ALossAndReturnEndWithTheMapWholeAgainOnTheStream)
{
    QWebSocket* ws = openEvents(monitor);
    follow(ws);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshots == 1; }, 3000));

    const WebLinkSeen reading{true, true, false};
    const WebLinkSeen whole{true, true, true};

    // First contact: up, then whole once the last output's frame came.
    rt->link().setLinkStatus(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastEventIs(reading); }, 3000)) << linkEvents.size();
    wholeMapComes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastEventIs(whole); }, 30000)) << linkEvents.last();
    EXPECT_EQ(stateSays(), whole);

    // Lost: the switcher stops answering the poll. Its map stays complete
    // as the last known state; the stream says the link is down.
    linkEvents.clear();
    rt->link().setLinkStatus(false);
    const WebLinkSeen lost{false, true, true};
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastEventIs(lost); }, 3000));
    EXPECT_EQ(stateSays(), lost);

    // Back: up with the map read again, then whole. A frame of the map that
    // is not its last output's leaves it incomplete and sends no event.
    rt->link().setLinkStatus(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastEventIs(reading); }, 3000));
    crosspoints.clear();
    switcherShows(3, {3, 4});
    ASSERT_TRUE(QTest::qWaitFor([&] { return crosspoints.contains(3); }, 30000));
    EXPECT_EQ(linkEvents.size(), 2);
    wholeMapComes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastEventIs(whole); }, 30000)) << linkEvents.last();
    EXPECT_EQ(linkEvents, (QList<WebLinkSeen>{lost, reading, whole}));
    EXPECT_EQ(stateSays(), whole);

    // The device goes away: the port closed is one more change.
    linkEvents.clear();
    port->loseDevice();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linkEvents.isEmpty() && !linkEvents.last().portOpen; }, 3000));
    EXPECT_FALSE(linkEvents.last().up);
    EXPECT_EQ(stateSays(), linkEvents.last());
}
