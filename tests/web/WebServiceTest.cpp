// The web service on loopback against a run on a fake serial port: tokens
// and roles, a take from the API to the take frame on the line and to
// confirmed after the switcher's map frame (not confirmed without it),
// strict bodies, locks, the caps on requests and connections, and the
// WebSocket's snapshot, push and slow clients.
#include "WebFixture.h"

#include "control/OutputLocks.h"
#include "control/TakeTracker.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
#include "web/WebTokens.h"

#include <QFileInfo>
#include <QJsonArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Expected line bytes for one take, built from on-screen numbers. The tests pair mode 0x02 with
// the action "listen-on" and 0x86 with "call-on", so takeFrame(0x02, 5, 3) stands for listen-on of
// input 3 at output 5.
QByteArray takeFrame(int mode, int output, int input)
{
    return BuildTakeFrame({mode, output, input});  // numbers as on screen; the frame carries them 0-based
}

TEST_F(WebTest, NoTokenIs401AMonitorsTakeIs403AndBothAreRecorded)
{
    EXPECT_EQ(request("GET", "/api/v1/state").status, 401);
    // A token the service does not know gets the same 401 as no token at all; 403 is kept for a
    // known token whose role is too low.
    EXPECT_EQ(request("GET", "/api/v1/state", "orv_not-a-token").status, 401);
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200);
    const HttpReply refused =
        request("POST", "/api/v1/crosspoints", monitor, R"({"output":5,"input":3,"action":"listen-on"})");
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(refused.json().value(QStringLiteral("error")).toString().contains(QLatin1String("operator")));
    // The refusal has to come before anything reaches the switcher: a 403 with a frame on the line
    // would still have switched the crosspoint.
    EXPECT_TRUE(port->takeWritten().isEmpty());
    // Locking needs more than the operator role; the same request succeeds with the engineer token
    // in the lock tests.
    EXPECT_EQ(request("PUT", "/api/v1/outputs/5/lock", operatorToken, R"({"locked":true})").status, 403);
    const QStringList log = webNotes;
    // The filter matches part of a note, so the text after "(401)" may differ between the missing
    // and the unknown token. Both notes carry just the address, while a known token is also named
    // with its role.
    EXPECT_TRUE(log.filter(QStringLiteral("127.0.0.1: GET /api/v1/state refused (401)")).size() == 2);
    EXPECT_EQ(
        log.filter(QStringLiteral("127.0.0.1 token mon (monitor): POST /api/v1/crosspoints refused (403)"))
            .size(),
        1);
}

TEST_F(WebTest, ATakeGoesOutAsItsFrameAndIsConfirmedByTheMapFrame)
{
    const HttpReply sent = request("POST", "/api/v1/crosspoints", operatorToken,
                                   R"({"output":5,"input":3,"action":"listen-on"})");
    // 202 and not 200: the frame has gone out, but whether the crosspoint switched is known only
    // from the switcher's map. The id in the reply is what the later polls ask about, hence
    // ASSERT.
    ASSERT_EQ(sent.status, 202) << sent.body.toStdString();
    const QString id = sent.json().value(QStringLiteral("id")).toString();
    EXPECT_EQ(sent.json().value(QStringLiteral("state")).toString(), QStringLiteral("pending"));
    // takeWritten hands over what was written and empties it, so the later check for output 6 sees
    // that take's frame alone.
    EXPECT_EQ(port->takeWritten(), takeFrame(0x02, 5, 3));
    EXPECT_EQ(
        request("GET", "/api/v1/commands/" + id.toLatin1(), monitor).json().value(QStringLiteral("state")),
        QStringLiteral("pending"));
    switcherShows(5, {3});
    // The map frame is handled in the event loop. Waiting until the model shows 5/3 makes sure the
    // next poll asks after the frame was taken in, not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(5, 3) == 1; }, 2000));
    EXPECT_EQ(
        request("GET", "/api/v1/commands/" + id.toLatin1(), monitor).json().value(QStringLiteral("state")),
        QStringLiteral("confirmed"));

    // A take the switcher never answers is not confirmed once its time is up.
    const HttpReply unanswered =
        request("POST", "/api/v1/crosspoints", operatorToken, R"({"output":6,"input":4,"action":"call-on"})");
    ASSERT_EQ(unanswered.status, 202);
    EXPECT_EQ(port->takeWritten(), takeFrame(0x86, 6, 4));
    const QByteArray path =
        "/api/v1/commands/" + unanswered.json().value(QStringLiteral("id")).toString().toLatin1();
    // No map frame is sent for output 6, so the state must change through time alone. qWaitFor
    // keeps the event loop running between polls, and the 2000 ms on top of the tracker's timeout
    // is slack for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return request("GET", path, monitor).json().value(QStringLiteral("state")) ==
                   QStringLiteral("not-confirmed");
        },
        TakeTracker::kDefaultTimeoutMs + 2000));
    EXPECT_EQ(request("GET", "/api/v1/commands/nosuch", monitor).status, 404);
}

TEST_F(WebTest, BodiesAreReadStrictly)
{
    struct Case {
        QByteArray body;
        int status;
    };
    // 400 stands for a body that is not of the agreed form: an extra field, a number as text, a
    // fraction, a missing field, an unknown action, an array, cut-off JSON. 409 stands for a
    // well-formed take that cannot be done: output 99 lies beyond the 64 outputs, and listen-off
    // finds no crosspoint to open.
    const QList<Case> cases{
        {R"({"output":5,"input":3,"action":"listen-on","extra":1})", 400},
        {R"({"output":"5","input":3,"action":"listen-on"})", 400},
        {R"({"output":5.5,"input":3,"action":"listen-on"})", 400},
        {R"({"output":5,"action":"listen-on"})", 400},
        {R"({"output":5,"input":3,"action":"jump"})", 400},
        {R"([5,3])", 400},
        {R"({"output":5,)", 400},
        {R"({"output":99,"input":3,"action":"listen-on"})", 409},
        {R"({"output":5,"input":3,"action":"listen-off"})", 409},
    };
    for (const Case& c : cases) {
        const HttpReply r = request("POST", "/api/v1/crosspoints", operatorToken, c.body);
        EXPECT_EQ(r.status, c.status) << c.body.toStdString();
        // A refusal must say why, but the field depends on its kind: either "error" or "text" will
        // do, and the check fails only when both are missing or empty.
        EXPECT_FALSE(r.json().value(QStringLiteral("error")).toString().isEmpty() &&
                     r.json().value(QStringLiteral("text")).toString().isEmpty())
            << c.body.toStdString();
    }
    EXPECT_TRUE(port->takeWritten().isEmpty());
    EXPECT_EQ(request("PUT", "/api/v1/inputs/3/gain", operatorToken, R"({"gain":200})").status, 400);
    EXPECT_EQ(request("PUT", "/api/v1/inputs/3/gain", operatorToken, R"({"gain":true})").status, 400);
    // Here the number 99 is part of the path, so it names something that does not exist and gives
    // 404; the output 99 in a take's body above gives 409.
    EXPECT_EQ(request("PUT", "/api/v1/inputs/99/gain", operatorToken, R"({"gain":20})").status, 404);
    EXPECT_EQ(request("GET", "/api/v1/activity?since=x", monitor).status, 400);
    // A known path with the wrong method is 405, an unknown path 404. The engineer token keeps a
    // missing role from being the cause.
    EXPECT_EQ(request("DELETE", "/api/v1/state", engineer).status, 405);
    EXPECT_EQ(request("GET", "/api/v1/nothing", engineer).status, 404);
    // A gain goes out once the switcher answers.
    port->receive(QByteArray(1, static_cast<char>(0xEB)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return sys.m.LinkState[0] == 1; }, 3000));
    // Drops whatever was written to the line so far, so that the comparison below sees the gain
    // frame and nothing before it.
    port->takeWritten();
    const HttpReply gain = request("PUT", "/api/v1/inputs/3/gain", operatorToken, R"({"gain":20})");
    EXPECT_EQ(gain.status, 200) << gain.body.toStdString();
    // BuildGainCommandFrame takes the input 0-based, so input 3 of the path is 2 here;
    // BuildTakeFrame, in contrast, is given the on-screen numbers.
    EXPECT_EQ(port->takeWritten(), BuildGainCommandFrame({2, 20}));
}

TEST_F(WebTest, ALockedOutputRefusesTakesAndTheLockOutlivesTheRun)
{
    const HttpReply locked = request("PUT", "/api/v1/outputs/5/lock", engineer, R"({"locked":true})");
    ASSERT_EQ(locked.status, 200) << locked.body.toStdString();
    // The lock is held in the name of the token, not of its role; the refusal text and the stored
    // lock below carry the same name.
    EXPECT_EQ(locked.json().value(QStringLiteral("by")).toString(), QStringLiteral("eng"));
    const HttpReply refused = request("POST", "/api/v1/crosspoints", operatorToken,
                                      R"({"output":5,"input":3,"action":"listen-on"})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json().value(QStringLiteral("reason")).toString(), QStringLiteral("locked"));
    EXPECT_TRUE(refused.json()
                    .value(QStringLiteral("text"))
                    .toString()
                    .startsWith(QLatin1String("locked by eng at ")));
    EXPECT_TRUE(port->takeWritten().isEmpty());
    const QJsonArray outputs =
        request("GET", "/api/v1/state", monitor).json().value(QStringLiteral("outputs")).toArray();
    // The array is 0-based and outputs are numbered from 1: index 4 is output 5, the locked one,
    // and index 5 is its neighbour, which must stay unlocked.
    EXPECT_TRUE(outputs.at(4).toObject().value(QStringLiteral("locked")).toBool());
    EXPECT_FALSE(outputs.at(5).toObject().value(QStringLiteral("locked")).toBool());

    // A second OutputLocks on the same folder stands for the next run. It shares no memory with
    // the service, so what it finds after load() was already on disk when the PUT was answered.
    OutputLocks again(sys.m.AppPath);
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(again.locked(5));
    EXPECT_EQ(again.lockOf(5)->by, (LockHolder{Face::Web, QStringLiteral("eng")}));

    // After unlocking, the very take that was refused goes through, which shows that the lock was
    // the sole reason for the 409.
    EXPECT_EQ(request("PUT", "/api/v1/outputs/5/lock", engineer, R"({"locked":false})").status, 200);
    EXPECT_EQ(request("POST", "/api/v1/crosspoints", operatorToken,
                      R"({"output":5,"input":3,"action":"listen-on"})")
                  .status,
              202);
    EXPECT_EQ(port->takeWritten(), takeFrame(0x02, 5, 3));
}

TEST_F(WebTest, TokensAreStoredOnlyAsHashesOwnerOnly)
{
    QFile f(web->tokens().path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    for (const QByteArray& token : {monitor, operatorToken, engineer}) {
        EXPECT_FALSE(stored.contains(token));
        // Skips the first four characters, the length of "orv_", and looks for the next sixteen,
        // so a token stored without its prefix or in part is found as well.
        EXPECT_FALSE(stored.contains(token.mid(4, 16)));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(web->tokens().path()).constData(), &st), 0);
    // The mask 0777 leaves just the permission bits of st_mode, without the file type; 0600 is
    // read and write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A token revoked by another program (the command line) counts at once.
    WebTokens other(sys.m.AppPath);
    QString error;
    // Revoking goes through a separate WebTokens object, so the service can learn of it from the
    // file alone. The next request must already get 401, without a restart or a call to the
    // service.
    ASSERT_TRUE(other.revoke(QStringLiteral("op"), &error)) << error.toStdString();
    EXPECT_EQ(request("GET", "/api/v1/state", operatorToken).status, 401);
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200);
}

TEST_F(WebTest, OversizedAndMalformedRequestsAreRefusedAndTheServiceGoesOn)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        int status;
    };
    // The huge body is only announced: Content-Length says 900000 but a single byte follows, so
    // the 413 has to come from the header without waiting for the rest. The huge head is really
    // sent, 20000 bytes in one field.
    const QList<Case> cases{
        {"huge head", "GET /api/v1/state HTTP/1.1\r\nHost: a\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n",
         431},
        {"huge body", "POST /api/v1/crosspoints HTTP/1.1\r\nHost: a\r\nContent-Length: 900000\r\n\r\n{", 413},
        {"garbage", QByteArray(100, '\x01') + "\r\n\r\n", 400},
        {"HTTP/0.9", "GET /\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        QTcpSocket socket;
        ASSERT_TRUE(connectTo(socket));
        socket.write(c.bytes);
        const HttpReply r = readReply(socket);
        EXPECT_EQ(r.status, c.status) << c.what;
        // After such a refusal the service must also hang up, since the bytes that follow can no
        // longer be split into requests with certainty.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000))
            << c.what;
        EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200) << c.what;
    }
}

TEST_F(WebTest, ConnectionsAreCappedAndAHeadMustComeInTime)
{
    web->limits().maxConnections = 3;
    QTcpSocket a, b, c, d;
    for (QTcpSocket* s : {&a, &b, &c}) ASSERT_TRUE(connectTo(*s));
    // A TCP connect can succeed for the client before the service has accepted it. The fourth
    // connection is tried only once the service itself counts three, or it might take a place that
    // is still free.
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->connectionCount() == 3; }, 2000));
    d.connectToHost(QHostAddress::LocalHost, web->serverPort());
    // connectToHost moves the socket out of UnconnectedState at once, so this wait ends when the
    // connection is turned away or dropped, not before it was tried.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.state() == QAbstractSocket::UnconnectedState; }, 2000));
    // A slow client sends its head a byte at a time: it is closed when the
    // head's time is up (400 ms here), however long it goes on sending, and
    // its place is free again.
    a.write("G");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (a.state() == QAbstractSocket::ConnectedState) a.write("E");
            return a.state() == QAbstractSocket::UnconnectedState;
        },
        30000));
    // At most 2 and not exactly 2: b and c have sent nothing either, so their own time may have
    // run out by now.
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->connectionCount() <= 2; }, 2000));
    EXPECT_EQ(request("GET", "/api/v1/state", monitor).status, 200);
}

// How soon the crosspoint follows is measured by the benchmark
// (bench/orvbench.py), not bounded here.
TEST_F(WebTest, TheEventsBeginWithTheSnapshotAndACrosspointFollows)
{
    QWebSocket* ws = openEvents(monitor);
    QList<QJsonObject> messages;
    bool arrived = false;
    QObject::connect(ws, &QWebSocket::textMessageReceived, [&](const QString& m) {
        messages << QJsonDocument::fromJson(m.toUtf8()).object();
        // Once true it stays true, whatever messages come after the crosspoint.
        arrived = arrived || messages.last().value(QStringLiteral("type")) == QStringLiteral("crosspoint");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 3000));
    EXPECT_EQ(messages.first().value(QStringLiteral("type")).toString(), QStringLiteral("state"));
    // The snapshot lists all 64 outputs, including those without a crosspoint; a client may
    // therefore index it by output number minus 1.
    EXPECT_EQ(messages.first().value(QStringLiteral("outputs")).toArray().size(), 64);
    switcherShows(7, {1, 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }, 30000));
    QJsonObject crosspoint;
    for (const QJsonObject& m : messages)
        if (m.value(QStringLiteral("type")) == QStringLiteral("crosspoint")) crosspoint = m;
    EXPECT_EQ(crosspoint.value(QStringLiteral("output")).toInt(), 7);
    EXPECT_EQ(crosspoint.value(QStringLiteral("inputs")).toArray(), (QJsonArray{1, 2}));

    // A lock and a take's command follow on the same stream, in order.
    ASSERT_EQ(request("PUT", "/api/v1/outputs/9/lock", engineer, R"({"locked":true})").status, 200);
    ASSERT_EQ(request("POST", "/api/v1/crosspoints", operatorToken,
                      R"({"output":8,"input":2,"action":"listen-on"})")
                  .status,
              202);
    switcherShows(8, {2});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(messages.cbegin(), messages.cend(), [](const QJsonObject& m) {
                return m.value(QStringLiteral("type")) == QStringLiteral("command") &&
                       m.value(QStringLiteral("state")) == QStringLiteral("confirmed");
            });
        },
        2000));
    // Position of the first message of each type. The lock was requested before the take, so its
    // event must come first. The check for lockAt >= 0 is needed because a missing lock, left at
    // -1, would pass the comparison.
    qsizetype lockAt = -1, commandAt = -1;
    for (qsizetype k = 0; k < messages.size(); ++k) {
        const QString type = messages[k].value(QStringLiteral("type")).toString();
        if (type == QStringLiteral("lock") && lockAt < 0) lockAt = k;
        if (type == QStringLiteral("command") && commandAt < 0) commandAt = k;
    }
    EXPECT_GE(lockAt, 0);
    EXPECT_LT(lockAt, commandAt);
}

TEST_F(WebTest, StoredLabelsAndInhibitsReachTheEvents)
{
    QWebSocket* ws = openEvents(monitor);
    QList<QJsonObject> messages;
    QObject::connect(ws, &QWebSocket::textMessageReceived,
                     [&](const QString& m) { messages << QJsonDocument::fromJson(m.toUtf8()).object(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 3000));
    TableCursor* rs = sys.m.StationsRs;
    ASSERT_NE(rs, nullptr);
    // The order is fixed: move to the record, edit(), set the values, then update() to store them.
    // The signals are emitted after update(), so whoever handles them reads the new values.
    ASSERT_TRUE(rs->seek(2));
    ASSERT_TRUE(rs->edit());
    rs->setValue(QStringLiteral("Label"), QStringLiteral("Director"));
    // One character per input, the first for input 1. Setting index 6 to '1' inhibits input 7,
    // which is why the event must list 7.
    QString inhibits(64, QLatin1Char('0'));
    inhibits[6] = QLatin1Char('1');
    rs->setValue(QStringLiteral("Inhibits"), inhibits);
    ASSERT_TRUE(rs->update());
    emit sys.changes.labelsChanged(LabelTable::Outputs, 2, 1);
    emit sys.changes.inhibitsChanged(2);
    // Gives the first message of a type, or an empty object while none has come, so isEmpty()
    // doubles as "not yet arrived" in the wait below.
    const auto typed = [&](const char* type) {
        for (const QJsonObject& m : messages)
            if (m.value(QStringLiteral("type")).toString() == QLatin1String(type)) return m;
        return QJsonObject();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !typed("labels").isEmpty() && !typed("crosspoint").isEmpty(); }, 2000));
    EXPECT_EQ(typed("labels").value(QStringLiteral("outputs")).toArray().at(1).toString(),
              QStringLiteral("Director"));
    EXPECT_EQ(typed("crosspoint").value(QStringLiteral("output")).toInt(), 2);
    EXPECT_EQ(typed("crosspoint").value(QStringLiteral("inhibited")).toArray(), (QJsonArray{7}));
    EXPECT_EQ(typed("crosspoint").value(QStringLiteral("label")).toString(), QStringLiteral("Director"));
}

TEST_F(WebTest, TheEventsRefuseAClientWithoutAToken)
{
    QWebSocket* ws = openEvents("orv_wrong");
    bool connected = false;
    QObject::connect(ws, &QWebSocket::connected, [&] { connected = true; });
    // There is no event to wait for when nothing should happen, so the test gives a wrong
    // connection 300 ms to show itself.
    QTest::qWait(300);
    EXPECT_FALSE(connected);
    // QWebSocket shows only that it did not connect. The same upgrade sent by hand, complete but
    // for a token, makes the HTTP status readable.
    QTcpSocket raw;
    ASSERT_TRUE(connectTo(raw));
    raw.write(
        "GET /api/v1/events HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(readReply(raw).status, 401);
}

}  // namespace

namespace {

// A WebSocket client that reads only when told: a plain POSIX socket with
// a small receive buffer (Qt's sockets read ahead on their own), the
// handshake by hand, then the server's frames (unmasked) taken apart.
class RawEventsClient {
public:
    ~RawEventsClient()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Connects, sends the upgrade with the token and waits up to 3 s for the end of the reply's
    // head. True means that a head arrived, whatever its status; the tests then check
    // webSocketCount to know that the stream is up.
    bool open(quint16 port, const QByteArray& token)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer has to be set before connect, because TCP settles its window scaling
        // in the handshake.
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // This connect blocks, which is fine on loopback: the kernel completes it from the listen
        // queue without the service's event loop. Afterwards the socket is made non-blocking, or a
        // recv with nothing to read would stop that loop and the service with it.
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        const QByteArray hello =
            "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
            token + "\r\n\r\n";
        if (::send(m_fd, hello.constData(), static_cast<size_t>(hello.size()), 0) != hello.size())
            return false;
        return QTest::qWaitFor(
            [&] {
                pull();
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0) return false;
                // Removes just the head. The first snapshot may have come in the same read, and
                // its bytes must stay for readMessages.
                m_buffer.remove(0, end + 4);
                return true;
            },
            3000);
    }
    // Everything the server sent that has arrived, as messages.
    QStringList readMessages()
    {
        pull();
        QStringList out;
        while (m_buffer.size() >= 2) {
            // The low seven bits give the length up to 125; 126 means that two length bytes
            // follow, 127 that eight do, high byte first. Bytes 0x81 0x7E 0x01 0x00, for example,
            // give length 256 and header 4.
            const auto b1 = static_cast<uint8_t>(m_buffer[1]) & 0x7F;
            qsizetype header = 2;
            quint64 length = b1;
            if (b1 == 126) {
                if (m_buffer.size() < 4) break;
                length = (static_cast<quint64>(static_cast<uint8_t>(m_buffer[2])) << 8) |
                         static_cast<uint8_t>(m_buffer[3]);
                header = 4;
            } else if (b1 == 127) {
                if (m_buffer.size() < 10) break;
                length = 0;
                for (int k = 0; k < 8; ++k) length = (length << 8) | static_cast<uint8_t>(m_buffer[2 + k]);
                header = 10;
            }
            // A frame that has not wholly arrived stays in the buffer untouched, and the next call
            // starts again at its first byte.
            if (static_cast<quint64>(m_buffer.size()) < header + length) break;
            const auto first = static_cast<uint8_t>(m_buffer[0]);
            const QByteArray payload = m_buffer.mid(header, static_cast<qsizetype>(length));
            m_buffer.remove(0, header + static_cast<qsizetype>(length));
            // A close frame is reported as a message of its own but does not change connected();
            // that needs the end of the TCP connection, seen in pull().
            if ((first & 0x0F) == 0x8) {
                out << QStringLiteral("<close>");
                continue;
            }
            // Pieces are gathered here until one with the top bit set ends the message. The text
            // is decoded only then, as a UTF-8 character may be split between two pieces.
            m_partial += payload;
            if ((first & 0x80) == 0) continue;  // more pieces of the message follow
            out << QString::fromUtf8(m_partial);
            m_partial.clear();
        }
        return out;
    }
    // Known only as of the last pull(), so a test has to go on calling readMessages() to notice
    // the end.
    bool connected() const { return !m_closed; }

private:
    void pull()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, n);
                continue;
            }
            // EAGAIN or EWOULDBLOCK only means that nothing more is there for now. A return of 0
            // is the server's end of the stream, and errno is not looked at in that case because
            // it would be stale.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_closed = true;
            return;
        }
    }

    int m_fd = -1;
    bool m_closed = false;
    QByteArray m_buffer;
    QByteArray m_partial;
};

TEST_F(WebTest, AClientThatCannotKeepUpIsHeldToItsQueueAndCaughtUpOrClosed)
{
    web->limits().maxQueuedBytes = 64 * 1024;
    // Long enough that the slow client is not closed during the burst and the catch-up; the last
    // part of the test lowers it to 300 ms.
    web->limits().behindTimeoutMs = 120000;
    QWebSocket* good = openEvents(monitor);
    int goodCrosspoints = 0;
    QList<int> order;
    QObject::connect(good, &QWebSocket::textMessageReceived, [&](const QString& m) {
        const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
        if (o.value(QStringLiteral("type")) == QStringLiteral("crosspoint")) {
            ++goodCrosspoints;
            order << o.value(QStringLiteral("output")).toInt();
        }
    });
    RawEventsClient slow;
    ASSERT_TRUE(slow.open(web->serverPort(), monitor));
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->webSocketCount() == 2; }, 3000));

    // Far more than the kernel's buffers and the cap hold: the whole map again
    // and again (a snapshot each), and single outputs between. The kernel's
    // send buffer grows while a slow machine makes the burst, and may take
    // in all of it: the burst goes on until the slow client is behind.
    int sent = 0;
    // At least 400 rounds, then on until a client is behind, at most 20000. As 64 leaves 1 when
    // divided by 7, an output gets another input on each pass: output 1 has input 1 in round 0 and
    // input 2 in round 64. So every round is a real change with an event of its own.
    for (int round = 0; round < 400 || (web->behindCount() == 0 && round < 20000); ++round) {
        emit sys.live.mapChanged(kAllStations, 0);
        switcherShows(1 + round % 64, {1 + round % 7});
        ++sent;
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(web->behindCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return goodCrosspoints >= sent; }, 30000)) << goodCrosspoints;
    // Checks the highest level reached, not the present one, so a queue that went over the cap for
    // a moment would show.
    EXPECT_LE(web->mostQueuedBytes(), 64 * 1024);
    // The good client saw every change, in the order they happened.
    for (int k = 0; k < sent; ++k) ASSERT_EQ(order.value(k), 1 + k % 64) << k;

    // The slow one reads at last: once its queue is down it gets the whole
    // state again, and the changes from then on.
    QStringList got;
    const auto snapshots = [&] {
        return std::count_if(got.cbegin(), got.cend(), [](const QString& m) {
            return m.contains(QLatin1String("\"type\":\"state\""));
        });
    };
    // The wait ends only when the newest message read is a snapshot beyond the greeting. The
    // change made next then has to come after it, which the order check relies on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got << slow.readMessages();
            // The first snapshot greeted it; a later one is the catch-up.
            return web->catchUps() > 0 && !got.isEmpty() &&
                   got.last().contains(QLatin1String("\"type\":\"state\"")) && snapshots() > 1;
        },
        20000));
    // The burst used inputs 1 to 7 only, so input 9 marks this change beyond doubt among all the
    // messages read.
    switcherShows(40, {9});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got << slow.readMessages();
            return std::any_of(got.cbegin(), got.cend(), [](const QString& m) {
                return m.contains(QLatin1String("\"type\":\"crosspoint\"")) &&
                       m.contains(QLatin1String("\"inputs\":[9],"));
            });
        },
        5000))
        << got.size() << " " << (got.isEmpty() ? std::string() : got.last().left(200).toStdString()) << " "
        << slow.connected();
    qsizetype lastSnapshot = -1, change = -1;
    for (qsizetype k = 0; k < got.size(); ++k) {
        if (got[k].contains(QLatin1String("\"type\":\"state\""))) lastSnapshot = k;
        if (got[k].contains(QLatin1String("\"inputs\":[9],"))) change = k;
    }
    ASSERT_GE(lastSnapshot, 0);
    EXPECT_LT(lastSnapshot, change);
    // The snapshot it caught up with is the state after the whole burst,
    // not one it had been sent before it fell behind.
    const QJsonArray outputs = QJsonDocument::fromJson(got[lastSnapshot].toUtf8())
                                   .object()
                                   .value(QStringLiteral("outputs"))
                                   .toArray();
    ASSERT_EQ(outputs.size(), 64);
    // Rebuilds the expected inputs from the model in ascending order, as the snapshot lists them.
    // Output 40 is left out because the model already holds input 9 there, set after the snapshot
    // was made.
    for (int o = 1; o <= 64; ++o) {
        if (o == 40) continue;  // changed after it
        QJsonArray now;
        for (int i = 1; i <= 64; ++i)
            if (sys.m.XpointMap.at(o, i) == 1) now.append(i);
        EXPECT_EQ(outputs.at(o - 1).toObject().value(QStringLiteral("inputs")).toArray(), now) << o;
    }

    // One that never reads again is closed once it has been behind too long.
    web->limits().behindTimeoutMs = 300;
    // 600 rounds of at least 1 ms last longer than the 300 ms allowed, while the slow client reads
    // nothing and its queue fills again.
    for (int round = 0; round < 600; ++round) {
        emit sys.live.mapChanged(kAllStations, 0);
        QTest::qWait(1);  // the client that reads keeps up
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->webSocketCount() == 1; }, 5000));
    // recv first delivers what the kernel still holds and only then reports the end, so the client
    // has to drain everything before connected() turns false.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            (void)slow.readMessages();  // what came before the end is of no interest here
            return !slow.connected();
        },
        5000));
    EXPECT_TRUE(std::any_of(webNotes.cbegin(), webNotes.cend(),
                            [](const QString& n) { return n.contains(QLatin1String("did not keep up")); }));
}

}  // namespace

TEST_F(WebTest, ManyStreamsGetEveryChangeWholeAndInOrder)
{
    // More streams than the event loop's thread writes alone: each event goes
    // out from the fan-out writer's threads too, and what a small receive
    // buffer does not take at once waits in that stream's queue.
    QString why;
    WebSettings s;
    s.port = 0;
    // All 64 streams come from the one loopback address; with 0 here they are not held to a number
    // per peer.
    s.perPeer = 0;
    ASSERT_TRUE(web->listen(s, &why)) << why.toStdString();
    constexpr int kStreams = 64;
    std::vector<std::unique_ptr<RawEventsClient>> clients;
    for (int k = 0; k < kStreams; ++k) {
        clients.push_back(std::make_unique<RawEventsClient>());
        ASSERT_TRUE(clients.back()->open(web->serverPort(), monitor)) << "stream " << k;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->webSocketCount() == kStreams; }, 5000));
    std::vector<QList<int>> order(kStreams);
    const auto readAll = [&] {
        for (size_t k = 0; k < clients.size(); ++k) {
            for (const QString& m : clients[k]->readMessages()) {
                const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
                // Text that is not a whole JSON object parses to an empty one, so a message cut
                // short or mixed with another fails here. ASSERT leaves just this lambda, hence
                // the ASSERT_NO_FATAL_FAILURE around the call in the loop.
                ASSERT_FALSE(o.isEmpty()) << "stream " << k << ": " << m.left(80).toStdString();
                if (o.value(QStringLiteral("type")) == QStringLiteral("crosspoint"))
                    order[k] << o.value(QStringLiteral("output")).toInt();
            }
        }
    };
    constexpr int kChanges = 300;
    for (int round = 0; round < kChanges; ++round) {
        switcherShows(1 + round % 64, {1 + round % 7});
        // Reading after every 20th change lets events pile up a little in each stream without
        // letting any of them fall behind.
        if (round % 20 == 19) {
            QCoreApplication::processEvents();
            ASSERT_NO_FATAL_FAILURE(readAll());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            readAll();
            return std::all_of(order.cbegin(), order.cend(),
                               [](const QList<int>& o) { return o.size() >= kChanges; });
        },
        20000));
    for (int k = 0; k < kStreams; ++k) {
        // The wait accepted 300 or more; exactly 300 also rules out an event delivered twice.
        // Outputs repeat after 64, so change 64 must be output 1 again.
        ASSERT_EQ(order[k].size(), kChanges) << "stream " << k;
        for (int i = 0; i < kChanges; ++i)
            ASSERT_EQ(order[k][i], 1 + i % 64) << "stream " << k << " change " << i;
    }
    // A stream that falls behind is caught up with a snapshot in place of the missed changes. None
    // may have done so here, as every change is expected one by one.
    EXPECT_EQ(web->behindCount(), 0);
}
