// HTTP as the service speaks it on the wire: HEAD answers what GET would
// without the body, a method a resource does not serve is 405 with the ones
// it does in Allow, the auth scheme is read without regard to case, a head
// with a bare LF or a NUL is refused, an expectation is answered, and every
// refusal's body is {"error": text}.
#include "WebFixture.h"

namespace {

QByteArray headerOf(const HttpReply& r, const QByteArray& name)
{
    for (const QByteArray& line : r.head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name) return line.mid(colon + 1).trimmed();
    }
    return {};
}

// An answer to HEAD: the head, and whatever came after it until the
// service closed the connection (nothing, when it is right).
HttpReply readHeadAnswer(QTcpSocket& socket)
{
    QByteArray data;
    (void)QTest::qWaitFor(
        [&] {
            data += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    data += socket.readAll();
    HttpReply r;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return r;
    r.head = data.left(end);
    r.body = data.mid(end + 4);
    r.status = r.head.mid(9, 3).toInt();
    r.closed = true;
    return r;
}

TEST_F(WebTest, HttpDetailsAsOneTable)
{
    struct Case {
        const char* what;
        QByteArray method, path, extra;  // extra: header lines, each ending in CR LF
        QByteArray body;
        int status;
        QByteArray allow;  // the Allow of a 405
    };
    const QByteArray bearer = "Authorization: Bearer " + engineer + "\r\n";
    const QList<Case> cases{
        {"HEAD of the state", "HEAD", "/api/v1/state", bearer, {}, 200, {}},
        {"HEAD of the page", "HEAD", "/", {}, {}, 200, {}},
        {"HEAD of the salvos", "HEAD", "/api/v1/salvos", bearer, {}, 200, {}},
        {"HEAD needs a token too", "HEAD", "/api/v1/me", {}, {}, 401, {}},
        {"scheme in lower case",
         "GET",
         "/api/v1/me",
         "Authorization: bearer " + engineer + "\r\n",
         {},
         200,
         {}},
        {"scheme in capitals",
         "GET",
         "/api/v1/me",
         "Authorization: BEARER " + engineer + "\r\n",
         {},
         200,
         {}},
        {"another scheme", "GET", "/api/v1/me", "Authorization: Basic " + engineer + "\r\n", {}, 401, {}},
        {"DELETE of the state", "DELETE", "/api/v1/state", bearer, {}, 405, "GET, HEAD"},
        {"GET of the crosspoints", "GET", "/api/v1/crosspoints", bearer, {}, 405, "POST"},
        {"POST of a gain", "POST", "/api/v1/inputs/1/gain", bearer, "{}", 405, "PUT"},
        {"PUT of the salvos", "PUT", "/api/v1/salvos", bearer, "{}", 405, "GET, HEAD, POST"},
        {"GET of a recall", "GET", "/api/v1/salvos/Show/recall", bearer, {}, 405, "POST, DELETE"},
        {"GET of the sign-in", "GET", "/api/v1/signin", {}, {}, 405, "POST, DELETE"},
        {"HEAD of the sign-in", "HEAD", "/api/v1/signin", {}, {}, 405, "POST, DELETE"},
        {"POST of the page", "POST", "/index.html", {}, "{}", 405, "GET, HEAD"},
        {"an unknown table", "POST", "/api/v1/sends", bearer, R"({"table":"nope"})", 400, {}},
        {"a station without its number", "POST", "/api/v1/sends", bearer, R"({"table":"station"})", 400, {}},
        {"a number without the station",
         "POST",
         "/api/v1/sends",
         bearer,
         R"({"table":"alphas","station":2})",
         400,
         {}},
        {"a crosspoint already as asked",
         "POST",
         "/api/v1/crosspoints",
         bearer,
         R"({"output":5,"input":3,"action":"listen-off"})",
         409,
         {}},
        {"no such resource", "GET", "/api/v1/nothing", bearer, {}, 404, {}},
        {"a role too low",
         "PUT",
         "/api/v1/outputs/1/lock",
         "Authorization: Bearer " + monitor + "\r\n",
         R"({"locked":true})",
         403,
         {}},
        {"NUL in a value", "GET", "/api/v1/me", QByteArray("X-A: a\0b\r\n", 10) + bearer, {}, 400, {}},
        {"an expectation not met",
         "POST",
         "/api/v1/salvos",
         "Expect: 200-ok\r\n" + bearer,
         R"({"name":"A"})",
         417,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket socket;
        ASSERT_TRUE(connectTo(socket));
        QByteArray bytes =
            c.method + ' ' + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + c.extra;
        if (!c.body.isEmpty()) bytes += "Content-Length: " + QByteArray::number(c.body.size()) + "\r\n";
        socket.write(bytes + "\r\n" + c.body);
        const HttpReply r = c.method == "HEAD" ? readHeadAnswer(socket) : readReply(socket);
        EXPECT_EQ(r.status, c.status) << r.head.toStdString() << r.body.toStdString();
        EXPECT_EQ(headerOf(r, "allow"), c.allow);
        if (c.method == "HEAD") {
            EXPECT_TRUE(r.body.isEmpty());
            // The length is the body GET has, the status and type are GET's.
            const HttpReply get = request("GET", c.path, c.extra.isEmpty() ? QByteArray() : engineer);
            EXPECT_EQ(get.status, r.status);
            EXPECT_EQ(headerOf(r, "content-length"), QByteArray::number(get.body.size()));
            EXPECT_EQ(headerOf(r, "content-type"), headerOf(get, "content-type"));
        } else if (c.status >= 400) {
            const QJsonObject o = r.json();
            EXPECT_EQ(o.keys(), QStringList{QStringLiteral("error")}) << r.body.toStdString();
            EXPECT_FALSE(o.value(QStringLiteral("error")).toString().isEmpty());
        }
    }
}

TEST_F(WebTest, BareLineFeedsAreRefusedAtOnceNotLeftToTheDeadline)
{
    QTcpSocket socket;
    ASSERT_TRUE(connectTo(socket));
    socket.write("GET /api/v1/me HTTP/1.1\nHost: 127.0.0.1\nAuthorization: Bearer " + engineer + "\n\n");
    // Well within the head's deadline (400 ms here): the refusal is the answer.
    const HttpReply r = readReply(socket, 300);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.json().keys(), QStringList{QStringLiteral("error")});
}

TEST_F(WebTest, AnExpectedContinueComesBeforeTheBodyIsSent)
{
    QTcpSocket socket;
    ASSERT_TRUE(connectTo(socket));
    const QByteArray body = R"({"output":5,"input":3,"action":"listen-on"})";
    socket.write(
        "POST /api/v1/crosspoints HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + operatorToken +
        "\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    QByteArray interim;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            interim += socket.readAll();
            return interim.contains("\r\n\r\n");
        },
        3000))
        << interim.toStdString();
    EXPECT_EQ(interim, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    socket.write(body);
    const HttpReply r = readReply(socket);
    EXPECT_EQ(r.status, 202) << r.body.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("state")).toString(), QStringLiteral("pending"));
}

}  // namespace
