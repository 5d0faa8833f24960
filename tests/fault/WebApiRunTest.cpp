// The web API of the real program (the service orvtolkd, --http-port) against
// the switcher simulator: tokens made on the command line and stored only
// as hashes, no token 401, a monitor's take 403, an operator's take whose
// 0xFD frame the switcher reads and which is confirmed after the switcher's
// map frame, or not confirmed when the switcher is silent; the WebSocket's
// snapshot first and then the crosspoint change of the map frame on the
// line; a locked output refusing the API's take; oversized requests
// refused while the program keeps serving; floods, idle sockets and failed
// upgrades that leave the others served, the memory and the run's first
// record where they were.
#include "ProgramRun.h"

#include "serial/Frames.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>

#include <csignal>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

// A status of 0 means that no connection was made or that no status line could be read. The object
// is empty when the body is not a JSON object.
struct Reply {
    int status = 0;
    QJsonObject json;
};

// Each call opens a connection of its own and asks the server to close it after the answer,
// because the end of the answer is found by the close and not by its length. A failed connection
// gives a default Reply, so callers can poll with this before the service listens.
Reply call(int port, const QByteArray& method, const QByteArray& path, const QByteArray& token = {},
           const QByteArray& body = {}, const QByteArray& extraHead = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return {};
    // extraHead is put in as it stands, so each header line in it must bring its own CRLF. The
    // blank line that ends the head is added when the request is written.
    QByteArray bytes =
        method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHead;
    if (!token.isEmpty()) bytes += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty()) bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(bytes + "\r\n" + body);
    // The wait fails when the server closes the connection or stays quiet for 3 seconds, and
    // either ends the reading.
    QByteArray data;
    while (socket.waitForReadyRead(3000)) data += socket.readAll();
    data += socket.readAll();
    Reply r;
    // In "HTTP/1.1 202 Accepted" the status starts after the nine characters "HTTP/1.1 ", so the
    // three from position 9 give 202. No data gives 0.
    r.status = data.mid(9, 3).toInt();
    r.json = QJsonDocument::fromJson(data.mid(data.indexOf("\r\n\r\n") + 4)).object();
    return r;
}

// The hex of every chunk the simulator read from the program.
QByteArray readByTheSwitcher(const QString& trace)
{
    QByteArray out;
    for (const QByteArray& line : readBytes(trace).split('\n')) {
        // A trace line has three words: a time, a direction and the bytes in hex. "<" marks what
        // the simulator read. The chunks are joined without gaps, so a frame that arrived in two
        // reads is still found by contains().
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 3 && w[1] == "<") out += QByteArray::fromHex(w[2]);
    }
    return out;
}

// The upgrade request of a good token whose handshake the WebSocket server
// refuses: another version, or no key.
QByteArray failedUpgrade(const QByteArray& token, bool noKey)
{
    QByteArray head =
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Authorization: Bearer " +
        token + "\r\n";
    head += noKey ? QByteArray("Sec-WebSocket-Version: 13\r\n")
                  : QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n");
    return head + "\r\n";
}

class WebApiRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace = home.file(QStringLiteral("trace"));
        ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), home.file(QStringLiteral("switcher")),
                              {QStringLiteral("--trace"), trace}));
        data = home.file(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));
        IniFile ini(data + QStringLiteral("/Orvtolk.ini"));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"), sim.link());
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ASSERT_TRUE(ini.save());
        monitor = addToken("desk", "monitor");
        operatorToken = addToken("op", "operator");
        engineer = addToken("eng", "engineer");
        ASSERT_FALSE(engineer.isEmpty());
        port = freePort();
        ASSERT_NO_FATAL_FAILURE(startService());
    }
    void startService()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        // Under AddressSanitizer freed memory is held back (256 MiB by
        // default) to catch its use: a small hold keeps the service's memory
        // what the flood test measures. Other builds ignore the variable.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                                                       QStringLiteral("quarantine_size_mb=8"));
        service.setProcessEnvironment(env);
        // An ignored SIGXFSZ stays ignored across exec: a test can fill the
        // disk for the running service with a file size limit.
        service.setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_IGN); });
        service.start(QStringLiteral(ORVTOLKD_PATH),
                      {QStringLiteral("--data"), data, QStringLiteral("--http-port"), QString::number(port)});
        ASSERT_TRUE(service.waitForStarted(5000));
        // Serving, and the switcher's whole map read.
        ASSERT_TRUE(waitUntil(
            [&] {
                const QJsonObject link =
                    call(port, "GET", "/api/v1/state", monitor).json.value(QStringLiteral("link")).toObject();
                return link.value(QStringLiteral("up")).toBool() &&
                       link.value(QStringLiteral("mapComplete")).toBool();
            },
            20000))
            << service.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        service.terminate();
        EXPECT_TRUE(service.waitForFinished(20000));
        EXPECT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
    }

    QByteArray addToken(const char* name, const char* role)
    {
        QProcess p;
        p.start(QStringLiteral(ORVTOLKD_PATH), {QStringLiteral("--data"), data, QStringLiteral("--add-token"),
                                                QString::fromLatin1(name), QString::fromLatin1(role)});
        // An empty result stands for a failed run. On success the token is what the program
        // prints, without its line end.
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
        return p.readAllStandardOutput().trimmed();
    }

    // The run's first record opens the activity log still.
    void expectRunStartFirst()
    {
        const QByteArray log = readBytes(data + QStringLiteral("/activity.log"));
        EXPECT_TRUE(log.left(log.indexOf('\n')).contains("\tProgram\tStarted"))
            << log.left(300).toStdString();
    }

    // A stream opens and its first message is the whole state.
    bool streamGetsTheState()
    {
        QWebSocket ws;
        QString first;
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString& m) {
            if (first.isEmpty()) first = m;
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
        request.setRawHeader("Authorization", "Bearer " + monitor);
        ws.open(request);
        const bool got = waitUntil([&] { return !first.isEmpty(); }, 10000);
        ws.close();
        return got && first.contains(QLatin1String("\"type\":\"state\""));
    }

    QString commandState(const QString& id)
    {
        return call(port, "GET", "/api/v1/commands/" + id.toLatin1(), monitor)
            .json.value(QStringLiteral("state"))
            .toString();
    }

    // Members are destroyed in reverse order, so a service still running after a failed set-up is
    // killed before the simulator and the folder go.
    TestFolder home;
    SimProcess sim;
    QProcess service;
    QString data;
    QString trace;
    int port = 0;
    QByteArray monitor, operatorToken, engineer;
};

TEST_F(WebApiRun, TokensRolesAndATakeToConfirmedOrNotConfirmed)
{
    // Only hashes in the folder.
    const QByteArray stored = readBytes(data + QStringLiteral("/web-tokens.json"));
    ASSERT_FALSE(stored.isEmpty());
    for (const QByteArray& t : {monitor, operatorToken, engineer}) EXPECT_FALSE(stored.contains(t));

    EXPECT_EQ(call(port, "GET", "/api/v1/state").status, 401);
    EXPECT_EQ(
        call(port, "POST", "/api/v1/crosspoints", monitor, R"({"output":5,"input":3,"action":"listen-on"})")
            .status,
        403);
    const QByteArray frame = BuildTakeFrame({0x02, 5, 3});
    // The trace keeps growing, so the refused take has to be checked before the operator sends the
    // same crosspoint; afterwards the frame would be there rightly.
    EXPECT_FALSE(readByTheSwitcher(trace).contains(frame));

    const Reply sent = call(port, "POST", "/api/v1/crosspoints", operatorToken,
                            R"({"output":5,"input":3,"action":"listen-on"})");
    ASSERT_EQ(sent.status, 202);
    const QString id = sent.json.value(QStringLiteral("id")).toString();
    EXPECT_TRUE(waitUntil([&] { return readByTheSwitcher(trace).contains(frame); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return commandState(id) == QStringLiteral("confirmed"); }, 3000))
        << commandState(id).toStdString();

    // The switcher falls silent: the take reaches the line and is not confirmed.
    EXPECT_TRUE(sim.command(QStringLiteral("silent on")).isEmpty());
    // Output 6 and input 4 differ from the first take, so the frame found in the trace can't be
    // the earlier one.
    const Reply unanswered = call(port, "POST", "/api/v1/crosspoints", operatorToken,
                                  R"({"output":6,"input":4,"action":"listen-on"})");
    ASSERT_EQ(unanswered.status, 202);
    const QString lost = unanswered.json.value(QStringLiteral("id")).toString();
    EXPECT_TRUE(waitUntil(
        [&] {
            return readByTheSwitcher(trace).contains(BuildTakeFrame({0x02, 6, 4}));
        },
        3000));
    // This has to be asked as soon as the frame is seen, while the program still waits for the map
    // frame.
    EXPECT_EQ(commandState(lost), QStringLiteral("pending"));
    EXPECT_TRUE(waitUntil([&] { return commandState(lost) == QStringLiteral("not-confirmed"); }, 4000))
        << commandState(lost).toStdString();
    EXPECT_TRUE(sim.command(QStringLiteral("silent off")).isEmpty());
}

// How soon an event follows the switcher's map frame is measured by the
// benchmark (bench/orvbench.py); here the event comes and says what the
// frame said.
TEST_F(WebApiRun, TheEventsStartWithTheSnapshotAndFollowTheMapFrame)
{
    QWebSocket ws;
    QList<QJsonObject> messages;
    QObject::connect(&ws, &QWebSocket::textMessageReceived,
                     [&](const QString& m) { messages << QJsonDocument::fromJson(m.toUtf8()).object(); });
    const auto eventOf7 = [&] {
        for (const QJsonObject& m : messages)
            if (m.value(QStringLiteral("type")) == QStringLiteral("crosspoint") &&
                m.value(QStringLiteral("output")).toInt() == 7)
                return m;
        return QJsonObject();
    };
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
    request.setRawHeader("Authorization", "Bearer " + monitor);
    ws.open(request);
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, 30000));
    EXPECT_EQ(messages.first().value(QStringLiteral("type")).toString(), QStringLiteral("state"));
    EXPECT_EQ(messages.first().value(QStringLiteral("outputs")).toArray().size(), 64);

    EXPECT_FALSE(sim.command(QStringLiteral("xpoint 7 2 on")).contains(QStringLiteral("<timeout>")));
    ASSERT_TRUE(waitUntil([&] { return !eventOf7().isEmpty(); }, 30000));
    EXPECT_EQ(eventOf7().value(QStringLiteral("inputs")).toArray(), QJsonArray{2})
        << QJsonDocument(eventOf7()).toJson().toStdString();
    ws.close();
}

TEST_F(WebApiRun, ALockedOutputRefusesTheApisTakeAndOversizedRequestsAreRefused)
{
    ASSERT_EQ(call(port, "PUT", "/api/v1/outputs/5/lock", engineer, R"({"locked":true})").status, 200);
    const Reply refused = call(port, "POST", "/api/v1/crosspoints", operatorToken,
                               R"({"output":5,"input":3,"action":"listen-on"})");
    EXPECT_EQ(refused.status, 409);
    // "eng" is the name given to the engineer's token in SetUp, so the refusal names who holds the
    // lock.
    EXPECT_TRUE(
        refused.json.value(QStringLiteral("text")).toString().startsWith(QLatin1String("locked by eng at ")));
    // A frame that must not come can't be waited for, so a wrongly sent one gets 200 ms to show up
    // in the trace.
    QTest::qWait(200);
    EXPECT_FALSE(readByTheSwitcher(trace).contains(BuildTakeFrame({0x02, 5, 3})));

    EXPECT_EQ(call(port, "GET", "/api/v1/state", monitor, {}, "X-Big: " + QByteArray(64 * 1024, 'x') + "\r\n")
                  .status,
              431);
    // The body isn't valid JSON either, so 413 instead of 400 shows that the size is judged before
    // the content. The short broken body after it gets the 400.
    EXPECT_EQ(call(port, "POST", "/api/v1/crosspoints", operatorToken, QByteArray(200 * 1024, '{')).status,
              413);
    EXPECT_EQ(call(port, "POST", "/api/v1/crosspoints", operatorToken, "{\"output\":").status, 400);
    EXPECT_EQ(call(port, "GET", "/api/v1/state", monitor).status, 200);
}

TEST_F(WebApiRun, ALockThatCannotBeStoredIsRefusedAndTheFileKeepsTheLocksBefore)
{
    ASSERT_EQ(call(port, "PUT", "/api/v1/outputs/5/lock", engineer, R"({"locked":true})").status, 200);
    const QString locks = data + QStringLiteral("/output-locks.json");
    const QByteArray before = readBytes(locks);
    ASSERT_FALSE(before.isEmpty());
    const auto pid = static_cast<pid_t>(service.processId());
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit), 0);
    const rlimit unlimited = limit;
    limit.rlim_cur = static_cast<rlim_t>(before.size());
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    const Reply full = call(port, "PUT", "/api/v1/outputs/9/lock", engineer, R"({"locked":true})");
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    EXPECT_EQ(full.status, 500);
    EXPECT_TRUE(
        full.json.value(QStringLiteral("error")).toString().contains(QStringLiteral("File too large")))
        << QJsonDocument(full.json).toJson().toStdString();
    EXPECT_EQ(readBytes(locks), before);
    const Reply take = call(port, "POST", "/api/v1/crosspoints", operatorToken,
                            R"({"output":9,"input":3,"action":"listen-on"})");
    EXPECT_EQ(take.status, 202);  // output 9 was not locked
}

TEST_F(WebApiRun, ADamagedLocksFileWithoutAGoodCopyRefusesTheApisTakesUntilAnEngineerConfirms)
{
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(20000));
    const QString locks = data + QStringLiteral("/output-locks.json");
    ASSERT_FALSE(QFile::exists(locks + QStringLiteral(".good")));
    ASSERT_TRUE(writeBytes(locks, "{\"locks\":[{\"output\":5,\"by\":\"eng\""));
    ASSERT_NO_FATAL_FAILURE(startService());

    const QByteArray take = R"({"output":5,"input":3,"action":"listen-on"})";
    const Reply refused = call(port, "POST", "/api/v1/crosspoints", operatorToken, take);
    EXPECT_EQ(refused.status, 409);
    EXPECT_TRUE(
        refused.json.value(QStringLiteral("text")).toString().startsWith(QLatin1String("locks unknown")));
    EXPECT_EQ(call(port, "PUT", "/api/v1/outputs/7/lock", engineer, R"({"locked":true})").status, 500);
    EXPECT_EQ(call(port, "POST", "/api/v1/locks/confirm", operatorToken).status, 403);
    const QStringList aside =
        QDir(data).entryList({QStringLiteral("output-locks.json.damaged-*")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(aside.size(), 1);

    ASSERT_EQ(call(port, "POST", "/api/v1/locks/confirm", engineer).status, 200);
    EXPECT_EQ(call(port, "POST", "/api/v1/crosspoints", operatorToken, take).status, 202);
    EXPECT_TRUE(waitUntil(
        [&] {
            return readByTheSwitcher(trace).contains(BuildTakeFrame({0x02, 5, 3}));
        },
        5000));
}

TEST_F(WebApiRun, AFloodWithoutATokenLeavesMemoryOtherClientsAndTheRecordOfTheStartAlone)
{
    const qint64 pid = service.processId();
    const long startKiB = residentKiB(pid);
    ASSERT_GT(startKiB, 0);
    long mostKiB = startKiB;

    // Keep-alive requests with a long path, as fast as the service answers.
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(flood.waitForConnected(3000));
    const QByteArray request =
        "GET /api/v1/" + QByteArray(7900, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    constexpr int kRequests = 12000;
    int answered = 0;
    int othersServed = 0;
    QByteArray pending;
    for (int k = 0; k < kRequests; ++k) {
        flood.write(request);
        // One answer each: its head and its small body.
        while (!pending.contains("\r\n\r\n") || !pending.contains("}")) {
            if (!flood.waitForReadyRead(5000)) break;
            pending += flood.readAll();
        }
        const qsizetype end = pending.indexOf('}');
        if (end < 0) break;
        if (pending.startsWith("HTTP/1.1 401")) ++answered;
        pending.remove(0, end + 1);
        if (k % 2000 == 0) {
            // Another client is answered meanwhile.
            if (call(port, "GET", "/api/v1/state", monitor).status == 200) ++othersServed;
            mostKiB = std::max(mostKiB, residentKiB(pid));
        }
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(othersServed, kRequests / 2000);
    mostKiB = std::max(mostKiB, residentKiB(pid));
    EXPECT_LE(mostKiB - startKiB, 64 * 1024) << startKiB << " KiB at the start, " << mostKiB << " at most";

    // A handful of records of it, and the run's first one still there.
    ASSERT_TRUE(waitUntil(
        [&] {
            return readBytes(data + QStringLiteral("/activity.log")).contains(" more requests refused (401)");
        },
        20000));
    const QByteArray log = readBytes(data + QStringLiteral("/activity.log"));
    EXPECT_TRUE(log.startsWith(QDateTime::currentDateTime().toString(QStringLiteral("yyyy")).toLatin1()));
    EXPECT_TRUE(log.left(log.indexOf('\n')).contains("\tProgram\tStarted")) << log.left(300).toStdString();
    EXPECT_LT(log.count("refused (401)"), 40) << log.count("refused (401)");
    EXPECT_TRUE(readBytes(data + QStringLiteral("/activity-commands.log")).contains("\tProgram\tStarted"));
}

TEST_F(WebApiRun, IdleSocketsFromManyAddressesLeaveTheFaceToTheOthers)
{
    const qint64 pid = service.processId();
    const long startKiB = residentKiB(pid);
    ASSERT_GT(startKiB, 0);
    long mostKiB = startKiB;

    // 512 sockets that send a request line and nothing more, from 32
    // loopback addresses (16 each, the most one address may hold): as many
    // as the face takes in all. One that is closed comes back at once.
    constexpr int kAddresses = 32;
    constexpr int kPerAddress = 16;
    std::vector<std::unique_ptr<QTcpSocket>> idle(kAddresses * kPerAddress);
    int opened = 0;
    const auto open = [&](size_t k) {
        auto s = std::make_unique<QTcpSocket>();
        if (!s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + k / kPerAddress)), 0)) return false;
        QTcpSocket* raw = s.get();
        QObject::connect(raw, &QTcpSocket::connected, raw, [raw] { raw->write("GET / HTTP/1.1\r\n"); });
        raw->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        idle[k] = std::move(s);
        ++opened;
        return true;
    };
    const auto held = [&] {
        int n = 0;
        for (const auto& s : idle) n += s && s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    };
    for (size_t k = 0; k < idle.size(); ++k) ASSERT_TRUE(open(k)) << "socket " << k;
    // The face holds most of them: the attack is real.
    ASSERT_TRUE(waitUntil([&] { return held() >= 256; }, 20000)) << held() << " held";

    // Meanwhile a client without a token gets the page and one with a token
    // the state, each on a connection of its own, again and again. A client
    // whose connection is turned away while the face is full tries again, as
    // a browser does: what may not happen is that it never gets in.
    constexpr int kProbes = 20;
    constexpr int kTries = 3;
    int pages = 0;
    int states = 0;
    int tries = 0;
    const auto served = [&](const QByteArray& path, const QByteArray& token) {
        for (int t = 0; t < kTries; ++t) {
            ++tries;
            if (call(port, "GET", path, token).status == 200) return true;
        }
        return false;
    };
    for (int probe = 0; probe < kProbes; ++probe) {
        for (size_t k = 0; k < idle.size(); ++k) {
            if (idle[k]->state() == QAbstractSocket::UnconnectedState) {
                ASSERT_TRUE(open(k));
            }
        }
        if (served("/", {})) ++pages;
        if (served("/api/v1/state", monitor)) ++states;
        mostKiB = std::max(mostKiB, residentKiB(pid));
        // The idle sockets' turn: their closes are seen, their request lines go.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(pages, kProbes);
    EXPECT_EQ(states, kProbes);
    // Turned away now and then at most, never most of the time.
    EXPECT_LE(tries, 2 * kProbes + kProbes / 2) << tries << " connections for " << 2 * kProbes << " requests";
    EXPECT_GT(opened, static_cast<int>(idle.size()));  // the face made room by closing some
    EXPECT_LE(mostKiB - startKiB, 64 * 1024) << startKiB << " KiB at the start, " << mostKiB << " at most";

    for (auto& s : idle) s->abort();
    EXPECT_TRUE(streamGetsTheState());
    EXPECT_LE(residentKiB(pid) - startKiB, 64 * 1024);
    expectRunStartFirst();
}

TEST_F(WebApiRun, SixHundredFailedUpgradesLeaveTheFaceServing)
{
    const qint64 pid = service.processId();
    const long startKiB = residentKiB(pid);
    ASSERT_GT(startKiB, 0);

    // More failed handshakes with a monitor's token than the face takes
    // connections (512), eight at a time (within the limit of one address).
    constexpr int kAttempts = 600;
    constexpr int kAtOnce = 8;
    int upgraded = 0;
    for (int done = 0; done < kAttempts; done += kAtOnce) {
        std::vector<std::unique_ptr<QTcpSocket>> batch;
        for (int i = 0; i < kAtOnce; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            ASSERT_TRUE(s->waitForConnected(5000)) << "attempt " << done + i;
            s->write(failedUpgrade(monitor, (done + i) % 2 == 0));
            batch.push_back(std::move(s));
        }
        for (auto& s : batch) {
            // Refused with a reason, or closed; never switched to a stream.
            QByteArray reply;
            while (!reply.contains("\r\n\r\n") && s->state() == QAbstractSocket::ConnectedState &&
                   s->waitForReadyRead(5000))
                reply += s->readAll();
            reply += s->readAll();
            if (reply.startsWith("HTTP/1.1 101")) ++upgraded;
            s->abort();
        }
    }
    EXPECT_EQ(upgraded, 0);

    // Every place was given back: a stream opens with the state, and calls
    // are answered, more of them than one address could hold if the
    // attempts had kept theirs.
    EXPECT_TRUE(streamGetsTheState());
    int answered = 0;
    for (int k = 0; k < 20; ++k)
        answered += call(port, "GET", "/api/v1/state", monitor).status == 200 ? 1 : 0;
    EXPECT_EQ(answered, 20);
    EXPECT_LE(residentKiB(pid) - startKiB, 64 * 1024);
    expectRunStartFirst();
}

}  // namespace
