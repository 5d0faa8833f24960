// The event streams' and the page sessions' lifetimes on loopback: a
// refused handshake gives its place back, a revoked token or a signed-out
// session ends its streams, a sign-in comes only from the service's own
// page, one token's sign-ins never push out another token's session, and a
// peer that keeps guessing tokens is refused for a while.
#include "WebFixture.h"

#include "web/WebTokens.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>

#include <vector>

namespace {

// One request on a connection of its own with the fields `fields` (each
// ending in CRLF).
HttpReply send(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& fields,
               const QByteArray& body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) return {};
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                       "\r\nConnection: close\r\n" + fields;
    if (!body.isEmpty())
        bytes +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(bytes + "\r\n" + body);
    return readReply(socket);
}

// The session cookie a sign-in with `token` set ("orv_session=…").
QByteArray signIn(quint16 port, const QByteArray& token)
{
    const HttpReply r = send(port, "POST", "/api/v1/signin", {}, R"({"token":")" + token + R"("})");
    const qsizetype at = r.head.indexOf("Set-Cookie: ");
    if (r.status != 200 || at < 0) return {};
    const QByteArray set = r.head.mid(at + 12, r.head.indexOf('\r', at) - at - 12);
    return set.left(set.indexOf(';'));
}

// A stream followed to its end: its snapshot, its close code and reason.
struct Stream {
    QWebSocket* ws = nullptr;
    bool snapshot = false;
    bool closed = false;
    QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal;
    QString reason;
    QObject context;  // the stream's connections end with it
};

std::unique_ptr<Stream> follow(QWebSocket* ws)
{
    auto s = std::make_unique<Stream>();
    s->ws = ws;
    Stream* p = s.get();
    QObject::connect(ws, &QWebSocket::textMessageReceived, &p->context, [p](const QString& m) {
        if (m.contains(QLatin1String("\"type\":\"state\""))) p->snapshot = true;
    });
    QObject::connect(ws, &QWebSocket::disconnected, &p->context, [p] {
        p->closed = true;
        p->code = p->ws->closeCode();
        p->reason = p->ws->closeReason();
    });
    return s;
}

// The upgrade request of a good token whose handshake the WebSocket server
// refuses.
QByteArray refusedUpgrade(const QByteArray& token, bool noKey)
{
    QByteArray head =
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Authorization: Bearer " +
        token + "\r\n";
    head += noKey ? QByteArray("Sec-WebSocket-Version: 13\r\n")
                  : QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n");
    return head + "\r\n";
}

TEST_F(WebTest, EveryRefusedHandshakeGivesItsPlaceBack)
{
    // More refused handshakes than connections are allowed, some at a time.
    constexpr int kAttempts = 600;
    constexpr int kAtOnce = 20;
    const int cap = web->limits().maxConnections;
    ASSERT_LT(cap, kAttempts);
    int upgraded = 0;
    for (int done = 0; done < kAttempts; done += kAtOnce) {
        std::vector<std::unique_ptr<QTcpSocket>> batch;
        for (int i = 0; i < kAtOnce; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            ASSERT_TRUE(connectTo(*s)) << "attempt " << done + i;
            s->write(refusedUpgrade(monitor, (done + i) % 2 == 0));
            batch.push_back(std::move(s));
        }
        for (auto& s : batch) {
            // Refused with a reason or closed; never switched to a stream.
            const HttpReply r = readReply(*s);
            if (r.status == 101 || (r.status == 0 && !r.closed)) ++upgraded;
            s->abort();
        }
    }
    EXPECT_EQ(upgraded, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->connectionCount() == 0; }, 5000));
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200);
    QWebSocket* ws = openEvents(monitor);
    QStringList messages;
    QObject::connect(ws, &QWebSocket::textMessageReceived, [&](const QString& m) { messages << m; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
    EXPECT_TRUE(messages.first().contains(QLatin1String("\"type\":\"state\"")));
}

class WebStreamsTest : public WebTest {
protected:
    QWebSocket* openWithCookie(const QByteArray& cookie)
    {
        auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &owner);
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(web->serverPort())));
        req.setRawHeader("Cookie", cookie);
        ws->open(req);
        return ws;
    }
    // Waits for `s` to be closed; how long it took in ms (-1: not closed).
    static qint64 msUntilClosed(const Stream& s)
    {
        QElapsedTimer t;
        t.start();
        if (!QTest::qWaitFor([&] { return s.closed; }, 10000)) return -1;
        return t.elapsed();
    }
};

TEST_F(WebStreamsTest, ARevokedTokensStreamsCloseAtOnceAndOthersStay)
{
    const QByteArray cookie = signIn(web->serverPort(), monitor);
    ASSERT_FALSE(cookie.isEmpty());
    auto bearer = follow(openEvents(monitor));
    auto page = follow(openWithCookie(cookie));
    auto other = follow(openEvents(operatorToken));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bearer->snapshot && page->snapshot && other->snapshot; }, 5000));
    // As the command line does it: another process writes the token file.
    WebTokens commandLine(QFileInfo(web->tokens().path()).absolutePath());
    QString error;
    ASSERT_TRUE(commandLine.revoke(QStringLiteral("mon"), &error)) << error.toStdString();
    const qint64 ms = msUntilClosed(*bearer);
    ASSERT_GE(ms, 0) << "the revoked token's stream is still open";
    EXPECT_LT(ms, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->closed; }, 10000));
    for (const Stream* s : {bearer.get(), page.get()}) {
        EXPECT_EQ(s->code, QWebSocketProtocol::CloseCodePolicyViolated);
        EXPECT_EQ(s->reason, QStringLiteral("the token was revoked"));
    }
    EXPECT_FALSE(other->closed);
    EXPECT_EQ(send(web->serverPort(), "GET", "/api/v1/me", "Cookie: " + cookie + "\r\n").status, 401);
    EXPECT_EQ(webNotes.filter(QStringLiteral("token mon: event stream closed, the token was revoked")).size(),
              2);
}

TEST_F(WebStreamsTest, SigningOutClosesThatSessionsStreamsOnly)
{
    const QByteArray cookie = signIn(web->serverPort(), engineer);
    const QByteArray second = signIn(web->serverPort(), engineer);
    ASSERT_FALSE(cookie.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    auto page = follow(openWithCookie(cookie));
    auto otherTab = follow(openWithCookie(second));
    auto bearer = follow(openEvents(engineer));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->snapshot && otherTab->snapshot && bearer->snapshot; }, 5000));
    EXPECT_EQ(send(web->serverPort(), "DELETE", "/api/v1/signin", "Cookie: " + cookie + "\r\n").status, 200);
    const qint64 ms = msUntilClosed(*page);
    ASSERT_GE(ms, 0) << "the signed-out session's stream is still open";
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(page->code, QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(page->reason, QStringLiteral("signed out"));
    // The other tab's session and the token's own stream go on.
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200);
    EXPECT_FALSE(otherTab->closed);
    EXPECT_FALSE(bearer->closed);
    EXPECT_EQ(send(web->serverPort(), "GET", "/api/v1/me", "Cookie: " + second + "\r\n").status, 200);
    EXPECT_EQ(send(web->serverPort(), "GET", "/api/v1/me", "Cookie: " + cookie + "\r\n").status, 401);
}

TEST_F(WebStreamsTest, ASessionBelongsToItsTokenNotToItsName)
{
    QString error;
    const QByteArray eng2 = web->tokens().add(QStringLiteral("eng2"), WebRole::Engineer, &error).toLatin1();
    ASSERT_FALSE(eng2.isEmpty()) << error.toStdString();
    const QByteArray cookie = signIn(web->serverPort(), eng2);
    ASSERT_FALSE(cookie.isEmpty());
    const QByteArray withCookie = "Cookie: " + cookie + "\r\n";
    EXPECT_EQ(send(web->serverPort(), "GET", "/api/v1/me", withCookie).json().value(QStringLiteral("role")),
              QStringLiteral("engineer"));
    WebTokens commandLine(QFileInfo(web->tokens().path()).absolutePath());
    ASSERT_TRUE(commandLine.revoke(QStringLiteral("eng2"), &error));
    ASSERT_FALSE(commandLine.add(QStringLiteral("eng2"), WebRole::Monitor, &error).isEmpty());
    const HttpReply me = send(web->serverPort(), "GET", "/api/v1/me", withCookie);
    EXPECT_EQ(me.status, 401) << me.body.toStdString();
}

TEST_F(WebStreamsTest, SignInAndOutComeOnlyFromTheServicesOwnPage)
{
    const quint16 http = web->serverPort();
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(http);
    const QByteArray body = R"({"token":")" + engineer + R"("})";
    struct Case {
        QByteArray origin;
        int status;
    };
    const Case cases[] = {
        {{}, 200},
        {own, 200},
        {"https://127.0.0.1:" + QByteArray::number(http), 200},
        {"http://127.0.0.1:" + QByteArray::number(http + 1), 403},  // another http of the same host
        {"http://localhost:" + QByteArray::number(http), 403},
        {"null", 403},
    };
    for (const Case& c : cases) {
        const QByteArray fields = c.origin.isEmpty() ? QByteArray() : "Origin: " + c.origin + "\r\n";
        const HttpReply r = send(http, "POST", "/api/v1/signin", fields, body);
        EXPECT_EQ(r.status, c.status) << c.origin.toStdString();
        EXPECT_EQ(r.head.contains("Set-Cookie"), c.status == 200) << c.origin.toStdString();
    }
    EXPECT_EQ(webNotes.filter(QStringLiteral("sign-in refused (403)")).size(), 3);
    // Nor does another site's page sign the browser out.
    const QByteArray cookie = signIn(http, engineer);
    ASSERT_FALSE(cookie.isEmpty());
    const QByteArray withCookie = "Cookie: " + cookie + "\r\n";
    EXPECT_EQ(send(http, "DELETE", "/api/v1/signin",
                   withCookie + "Origin: http://127.0.0.1:" + QByteArray::number(http + 1) + "\r\n")
                  .status,
              403);
    EXPECT_EQ(send(http, "GET", "/api/v1/me", withCookie).status, 200);
    EXPECT_EQ(send(http, "DELETE", "/api/v1/signin", withCookie + "Origin: " + own + "\r\n").status, 200);
    EXPECT_EQ(send(http, "GET", "/api/v1/me", withCookie).status, 401);
}

TEST_F(WebStreamsTest, OneTokensSignInsPushOutOnlyItsOwnOldestSessions)
{
    const QByteArray engineerCookie = signIn(web->serverPort(), engineer);
    ASSERT_FALSE(engineerCookie.isEmpty());
    const QHostAddress peer(QHostAddress::LocalHost);
    const auto signInMonitor = [&] {
        HttpRequest r;
        r.method = "POST";
        r.path = QStringLiteral("/api/v1/signin");
        r.headers.insert("host", "127.0.0.1");
        r.body = R"({"token":")" + monitor + R"("})";
        const WebService::Response a = web->answer(r, peer);
        for (const auto& [name, value] : a.headers)
            if (name == "Set-Cookie") return value.left(value.indexOf(';'));
        return QByteArray();
    };
    // Each cookie is tried from a peer of its own: the ended ones are failed
    // tokens, and a peer with many of them is refused for a while.
    quint32 checker = QHostAddress(QStringLiteral("127.1.0.0")).toIPv4Address();
    const auto role = [&](const QByteArray& cookie) {
        HttpRequest r;
        r.method = "GET";
        r.path = QStringLiteral("/api/v1/me");
        r.headers.insert("host", "127.0.0.1");
        r.headers.insert("cookie", cookie);
        const WebService::Response a = web->answer(r, QHostAddress(++checker));
        return a.status == 200
                   ? QJsonDocument::fromJson(a.body).object().value(QStringLiteral("role")).toString()
                   : QString();
    };
    // More sign-ins of one token than the whole table ever held.
    QList<QByteArray> cookies;
    for (int i = 0; i < 2000; ++i) cookies << signInMonitor();
    ASSERT_FALSE(cookies.contains(QByteArray()));
    EXPECT_EQ(role(engineerCookie), QStringLiteral("engineer"));
    const int cap = web->limits().sessionsPerToken;
    QList<int> kept;
    for (int i = 0; i < cookies.size(); ++i)
        if (role(cookies[i]) == QLatin1String("monitor")) kept << i;
    // The newest of that token are kept, its oldest went first.
    ASSERT_EQ(kept.size(), cap);
    EXPECT_EQ(kept.first(), cookies.size() - cap);
    EXPECT_EQ(kept.last(), cookies.size() - 1);
}

// `count` requests for the state with `token` on one kept-alive connection;
// the statuses answered and the last answer.
std::pair<QList<int>, HttpReply> onOneConnection(quint16 http, const QByteArray& token, int count)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, http);
    if (!socket.waitForConnected(3000)) return {};
    QList<int> statuses;
    HttpReply last;
    for (int i = 0; i < count; ++i) {
        socket.write("GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                     "\r\n\r\n");
        last = readReply(socket);
        statuses << last.status;
    }
    return {statuses, last};
}

QByteArray retryAfter(const HttpReply& r)
{
    const qsizetype at = r.head.indexOf("Retry-After: ");
    return at < 0 ? QByteArray() : r.head.mid(at + 13, r.head.indexOf('\r', at) - at - 13);
}

TEST_F(WebStreamsTest, APeerThatGuessesTokensIsRefusedForTwiceAsLongEachTime)
{
    web->limits().firstBlockMs = 1000;
    web->limits().longestBlockMs = 2000;
    const quint16 http = web->serverPort();
    auto stream = follow(openEvents(monitor));
    QStringList refusals;  // the activity the stream was sent about refusals
    QObject::connect(stream->ws, &QWebSocket::textMessageReceived, &stream->context, [&](const QString& m) {
        if (m.contains(QLatin1String("\"type\":\"activity\"")) && m.contains(QLatin1String("refused")))
            refusals << m;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->snapshot; }, 5000));
    const int wrong = web->limits().failedTokens;
    const auto [statuses, blocked] = onOneConnection(http, "orv_guess", wrong + 1);
    EXPECT_EQ(statuses, QList<int>(wrong, 401) << 429);
    EXPECT_EQ(retryAfter(blocked), "1");
    // While refused, a good token from that peer is not looked at either,
    // nor a sign-in or an event stream; another peer is served.
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 429);
    EXPECT_EQ(send(http, "POST", "/api/v1/signin", {}, R"({"token":")" + monitor + R"("})").status, 429);
    QTcpSocket upgrade;
    ASSERT_TRUE(connectTo(upgrade));
    upgrade.write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
        monitor + "\r\n\r\n");
    EXPECT_EQ(readReply(upgrade).status, 429);
    HttpRequest state;
    state.method = "GET";
    state.path = QStringLiteral("/api/v1/state");
    state.headers.insert("authorization", "Bearer " + monitor);
    EXPECT_EQ(web->answer(state, QHostAddress(QStringLiteral("127.0.0.2"))).status, 200);
    // One record of the failures and one of the block, not one a request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refusals.filter(QStringLiteral("(429)")).isEmpty(); }, 5000));
    EXPECT_EQ(refusals.size(), 2) << refusals.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(webNotes.filter(QStringLiteral("127.0.0.1: GET /api/v1/state refused (401)")).size(), 1);
    EXPECT_EQ(webNotes
                  .filter(QStringLiteral("127.0.0.1: 10 failed tokens within 10 s; its tokens are "
                                         "refused (429) for 1 s"))
                  .size(),
              1);
    // Once the block is over the peer is served, and blocked twice as long
    // when it guesses again, up to the longest.
    for (const QByteArray& expected : {QByteArray("2"), QByteArray("2")}) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return request("GET", "/api/v1/state", monitor).status == 200; }, 10000));
        const auto [again, reply] = onOneConnection(http, "orv_guess", wrong + 1);
        EXPECT_EQ(again.last(), 429);
        EXPECT_EQ(retryAfter(reply), expected);
    }
}

}  // namespace

TEST_F(WebTest, AFloodWithoutATokenIsOneRecordAWindowWithItsPathCutAndEscaped)
{
    web->limits().refusalWindowMs = 300;
    QString why;
    WebSettings s;
    s.port = 0;
    ASSERT_TRUE(web->listen(s, &why)) << why.toStdString();
    QWebSocket* events = openEvents(monitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->state() == QAbstractSocket::ConnectedState; }, 5000));
    int activityEvents = 0;
    QObject::connect(events, &QWebSocket::textMessageReceived, &owner, [&](const QString& m) {
        if (m.contains(QLatin1String("\"type\":\"activity\""))) ++activityEvents;
    });

    // Keep-alive requests on one connection, each with a long path that
    // carries bytes a record must not carry.
    QTcpSocket http;
    ASSERT_TRUE(connectTo(http));
    const QByteArray path = "/api/v1/" + QByteArray(300, 'a') + "%c3%a9%20" + QByteArray(300, 'b');
    constexpr int kRequests = 400;
    int answered = 0;
    QElapsedTimer flood;
    flood.start();
    for (int k = 0; k < kRequests; ++k) {
        http.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (readReply(http).status == 401) ++answered;
    }
    EXPECT_EQ(answered, kRequests);
    const qint64 windows = flood.elapsed() / 300 + 1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !webNotes.filter(QStringLiteral(" more requests refused")).isEmpty(); }, 5000));
    const QStringList refused = webNotes.filter(QStringLiteral("refused (401)"));
    // The first of the window, then the count of the rest in one record
    // a window: a handful, not one a request.
    ASSERT_GE(refused.size(), 2);
    EXPECT_LE(refused.size(), 1 + windows + 1) << refused.join(QLatin1Char('\n')).toStdString();
    const QString& first = refused.front();
    EXPECT_TRUE(first.startsWith(QStringLiteral("127.0.0.1: GET /api/v1/aaa"))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("refused (401): no token"))) << first.toStdString();
    const QString shown = first.section(QLatin1Char(' '), 2, 2);
    EXPECT_EQ(shown.size(), WebService::kShownPathChars + 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // Every request is counted once the last window has closed.
    const auto counted = [&] {
        int n = 0;
        for (const QString& r :
             webNotes.filter(QStringLiteral(" more requests refused (401): no token in the last ")))
            n += r.section(QLatin1Char(' '), 1, 1).toInt();
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return counted() + 1 == kRequests; }, 5000)) << counted();
    // The streams hear the records, not each request.
    const qsizetype records = webNotes.filter(QStringLiteral("refused (401)")).size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activityEvents >= records; }, 5000));
    EXPECT_LE(activityEvents, records + 5);
    // What a record shows of a path: printable ASCII, the rest as %XX.
    EXPECT_EQ(ShownPath(QStringLiteral("/a b\n%\u00e9")), QStringLiteral("/a%20b%0A%25%C3%A9"));
}

TEST_F(WebTest, AConnectionWithoutAWholeRequestInTimeIsAnswered408)
{
    QTcpSocket slow;
    ASSERT_TRUE(connectTo(slow));
    slow.write("GET /api/v1/state HTTP/1.1\r\n");
    const HttpReply r = readReply(slow, 10000);
    EXPECT_EQ(r.status, 408);
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.json().contains(QStringLiteral("error")));
}

TEST_F(WebTest, IdleSocketsWithoutATokenCannotTakeThePlacesOfThoseWithOne)
{
    web->limits().maxConnections = 8;
    web->limits().headTimeoutMs = 60000;  // the idle ones would stay for a minute
    QString why;
    WebSettings s;
    s.port = 0;
    s.perPeer = 0;
    ASSERT_TRUE(web->listen(s, &why)) << why.toStdString();

    // A client that has authenticated keeps its connection.
    QTcpSocket kept;
    ASSERT_TRUE(connectTo(kept));
    const QByteArray get =
        "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + monitor + "\r\n\r\n";
    kept.write(get);
    ASSERT_EQ(readReply(kept).status, 200);

    // Twenty sockets that send nothing: more than the places of those
    // without a token (six of eight).
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int k = 0; k < 20; ++k) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, web->serverPort());
        ASSERT_TRUE(idle.back()->waitForConnected(3000));
    }
    const auto open = [&] {
        int n = 0;
        for (const auto& socket : idle) n += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return open() <= 6; }, 5000)) << open();
    // The oldest went, told why; the newest wait for their requests.
    EXPECT_EQ(readReply(*idle.front(), 2000).status, 408);
    EXPECT_EQ(idle.back()->state(), QAbstractSocket::ConnectedState);

    // The client with a token is still served on its connection, and a new
    // one with a token gets in.
    kept.write(get);
    EXPECT_EQ(readReply(kept).status, 200);
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200);
}

TEST_F(WebTest, AStreamOpenedAfterAChangeGetsTheStateWithIt)
{
    // The first snapshot of each stream, as its client reads it.
    const auto firstState = [this]() -> QJsonObject {
        QWebSocket* ws = openEvents(monitor);
        QJsonObject state;
        QObject::connect(ws, &QWebSocket::textMessageReceived, &owner, [&state](const QString& m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (state.isEmpty() && o.value(QStringLiteral("type")).toString() == QLatin1String("state"))
                state = o;
        });
        (void)QTest::qWaitFor([&] { return !state.isEmpty(); }, 5000);
        ws->disconnect(&owner);
        return state;
    };
    const auto outputOf = [](const QJsonObject& state, int n) {
        return state.value(QStringLiteral("outputs")).toArray().at(n - 1).toObject();
    };
    const QJsonObject before = firstState();
    ASSERT_FALSE(before.isEmpty());

    // A map change the switcher reports, then a lock: each new stream sees it.
    switcherShows(7, {12});
    ASSERT_TRUE(QTest::qWaitFor([this] { return sys.m.XpointMap.at(7, 12) == 1; }, 3000));
    const QJsonObject afterMap = firstState();
    EXPECT_FALSE(outputOf(before, 7).value(QStringLiteral("inputs")).toArray().contains(12));
    EXPECT_TRUE(outputOf(afterMap, 7).value(QStringLiteral("inputs")).toArray().contains(12));

    ASSERT_EQ(request("PUT", "/api/v1/outputs/9/lock", engineer, R"({"locked":true})").status, 200);
    const QJsonObject afterLock = firstState();
    EXPECT_TRUE(outputOf(afterLock, 9).value(QStringLiteral("locked")).toBool());
    EXPECT_FALSE(outputOf(afterMap, 9).value(QStringLiteral("locked")).toBool());
    EXPECT_GT(afterLock.value(QStringLiteral("activitySeq")).toInteger(),
              before.value(QStringLiteral("activitySeq")).toInteger());
}

TEST_F(WebTest, AStreamThatPingsAndNeverReadsIsClosedAtItsCap)
{
    QTcpSocket raw;
    raw.setReadBufferSize(1);  // takes nothing of what it is sent
    ASSERT_TRUE(connectTo(raw));
    raw.write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
        monitor + "\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->webSocketCount() == 1; }, 5000));
    // Masked pings of 125 bytes, each answered with a pong of the same.
    QByteArray ping;
    ping.append(static_cast<char>(0x89));
    ping.append(static_cast<char>(0x80 | 125));
    ping.append(QByteArray(4, '\0'));  // the mask: zero leaves the payload as it is
    ping.append(QByteArray(125, 'p'));
    QByteArray burst;
    for (int k = 0; k < 512; ++k) burst += ping;
    qint64 sent = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (raw.state() == QAbstractSocket::ConnectedState && raw.bytesToWrite() < (1 << 20)) {
                raw.write(burst);
                sent += burst.size();
            }
            return web->webSocketCount() == 0;
        },
        30000))
        << sent << " bytes of pings sent";
    EXPECT_EQ(
        webNotes.filter(QStringLiteral(": event stream closed, it does not take what it is sent (")).size(),
        1)
        << webNotes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebTest, AWholeStatePushedToEveryStreamArrivesWholeAndReadable)
{
    // Two streams; a configuration come into use sends the whole state,
    // a message of tens of kilobytes, to both as one frame.
    QWebSocket* first = openEvents(monitor);
    QWebSocket* second = openEvents(operatorToken);
    std::vector<QJsonObject> states[2];
    for (int k = 0; k < 2; ++k) {
        QWebSocket* ws = k == 0 ? first : second;
        QObject::connect(ws, &QWebSocket::textMessageReceived, &owner, [&states, k](const QString& m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("state")) states[k].push_back(o);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return states[0].size() == 1 && states[1].size() == 1; }, 5000));
    emit sys.changes.stationsChanged(1, sys.m.StationCount);
    ASSERT_TRUE(QTest::qWaitFor([&] { return states[0].size() == 2 && states[1].size() == 2; }, 5000));
    for (const auto& s : states) {
        EXPECT_EQ(s.back().value(QStringLiteral("outputs")).toArray().size(), 64);
        EXPECT_GT(QJsonDocument(s.back()).toJson(QJsonDocument::Compact).size(), 126);
    }
    // A small event after it still reads as its own message.
    switcherShows(3, {5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(3, 5) == 1; }, 3000));
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
}
