// Garbage at full speed on both wires at once, for a bounded time: random
// bytes from the switcher's side of the serial line and from several TCP
// clients into the panel port. The program must not crash, its memory must
// stay bounded, and afterwards ordinary traffic is handled as ever.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_FAULT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_FAULT_ASAN 1
#endif
#endif

namespace {

constexpr int kGarbageMs = 12000;
constexpr int kClients = 4;
constexpr int kChunk = 4096;              // bytes a client writes at a time
constexpr int kSerialChunk = 1024;        // bytes of one "raw" command
constexpr qint64 kClientBacklog = 65536;  // a client writes more only below this
constexpr long kBoundKiB = 512 * 1024;    // generous even for a sanitizer build

QByteArray randomBytes(QRandomGenerator& rng, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(rng.bounded(256));
    return b;
}

QString panelClient(int port, const QStringList& commands, int* exitCode)
{
    QProcess p;
    p.start(QStringLiteral(PANEL_CLIENT_PATH),
            QStringList{QStringLiteral("--port"), QString::number(port)} + commands);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLatin1(p.readAllStandardOutput());
}

// A switcher simulator whose standard input the test feeds without waiting
// for each answer: "raw" lines of random bytes, as fast as it takes them.
class GarbageSim {
public:
    bool start(const QString& link)
    {
        m_proc.setProgram(QStringLiteral(SWITCHER_SIM_PATH));
        m_proc.setArguments(
            {QStringLiteral("--link"), link, QStringLiteral("--quiet"), QStringLiteral("--demo")});
        m_proc.start();
        return m_proc.waitForStarted(5000) && waitUntil([&] { return QFileInfo::exists(link); }, 5000);
    }
    ~GarbageSim()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    // Queues one more line when the last ones have been taken.
    void feed(QRandomGenerator& rng)
    {
        m_proc.readAllStandardOutput();
        m_proc.readAllStandardError();
        if (m_proc.bytesToWrite() > 4 * kSerialChunk * 3) return;
        QByteArray line = "raw";
        for (char c : randomBytes(rng, kSerialChunk))
            line += ' ' + QByteArray::number(static_cast<uint8_t>(c), 16);
        m_proc.write(line + '\n');
        m_sent += kSerialChunk;
    }
    // Runs one command and waits for its "ok"; the answer lines before it.
    QStringList command(const QByteArray& line)
    {
        // The answers to the queued garbage lines first: until the
        // simulator has been quiet for a while.
        waitUntil([&] { return m_proc.bytesToWrite() == 0; }, 10000);
        for (int quiet = 0; quiet < 3;) {
            QTest::qWait(100);
            const bool more = !m_proc.readAllStandardOutput().isEmpty();
            m_proc.readAllStandardError();
            quiet = more ? 0 : quiet + 1;
        }
        m_proc.write(line + '\n');
        QByteArray out;
        waitUntil(
            [&] {
                out += m_proc.readAllStandardOutput();
                return out.endsWith("ok\n") || out.contains("error:");
            },
            10000);
        QStringList lines = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty()) lines.removeLast();
        return lines;
    }
    bool running() const { return m_proc.state() == QProcess::Running; }
    qint64 sent() const { return m_sent; }

private:
    QProcess m_proc;
    qint64 m_sent = 0;
};

TEST(Garbage, BothWiresAtFullSpeedLeaveTheProgramWhole)
{
    ProgramRun run;
    const QString link = run.file("switcher");
    GarbageSim sim;
    ASSERT_TRUE(sim.start(link));
    const int ipPort = freePort();
    ASSERT_GT(ipPort, 0);
    ASSERT_TRUE(run.prepare(link, ipPort));
#if defined(ORV_FAULT_ASAN)
    // AddressSanitizer holds freed memory back for a while (256 MB by
    // default), which would look like growth; a small hold keeps the figure
    // about the program's own memory.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    run.setEnvironment(
        QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=8"));
#endif
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const long before = residentKiB(run.pid());
    ASSERT_GT(before, 0);

    QRandomGenerator rng(20240611);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<QTcpSocket>());
    std::vector<bool> identified(kClients, false);
    qint64 tcpSent = 0;
    qint64 received = 0;
    int identifications = 0;
    int connects = 0;
    std::vector<long> rss;  // one sample every 250 ms

    QElapsedTimer clock;
    clock.start();
    qint64 nextSample = 0;
    while (clock.elapsed() < kGarbageMs && run.running()) {
        bool wrote = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            QTcpSocket& c = *clients[i];
            if (c.state() == QAbstractSocket::UnconnectedState) {
                identified[i] = false;
                c.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(ipPort));
                ++connects;
            }
            if (c.state() != QAbstractSocket::ConnectedState) continue;
            // Half the clients answer the identify request as a panel first,
            // so that their garbage goes through the panel decoder; the
            // others' goes through identification. Whatever the program
            // answers is dropped.
            const QByteArray in = c.readAll();
            received += in.size();
            const bool asPanel = i % 2 == 0;
            if (asPanel && !identified[i] && in.contains(QByteArray::fromHex("810000ff"))) {
                c.write(QByteArray::fromHex(i % 4 == 0 ? "811e1eff" : "813737ff"));  // automation, soft panel
                identified[i] = true;
                ++identifications;
            }
            if (asPanel && !identified[i]) continue;
            if (c.bytesToWrite() < kClientBacklog) {
                tcpSent += c.write(randomBytes(rng, kChunk));
                wrote = true;
            }
        }
        sim.feed(rng);
        if (clock.elapsed() >= nextSample) {
            rss.push_back(residentKiB(run.pid()));
            nextSample += 250;
        }
        if (wrote)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            QTest::qWait(1);  // every client backed up: let the program read
    }
    for (auto& c : clients) c->abort();
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    ASSERT_TRUE(sim.running());

    // What the simulator actually put on the line (the program read all but
    // the pseudo-terminal's small buffer of it).
    static const QRegularExpression sentRe(QStringLiteral("^bytes received \\d+ sent (\\d+) "));
    qint64 onTheLine = 0;
    for (const QString& l : sim.command("state")) {
        const auto m = sentRe.match(l);
        if (m.hasMatch()) onTheLine = m.captured(1).toLongLong();
    }

    // Memory: under a generous bound throughout, and no longer growing in
    // the second half (what a queue filling without end would show).
    ASSERT_GE(rss.size(), 20u);
    const long peak = *std::max_element(rss.begin(), rss.end());
    const auto half = rss.begin() + static_cast<std::ptrdiff_t>(rss.size() / 2);
    const long firstHalfPeak = *std::max_element(rss.begin(), half);
    const long secondHalfPeak = *std::max_element(half, rss.end());
    std::printf(
        "[ figures  ] serial garbage %lld bytes (%lld on the line), panel garbage %lld bytes over %d "
        "connections (%d identified"
        " as panels) in %d ms, %lld bytes answered\n"
        "[ figures  ] resident KiB: before %ld, peak %ld, first-half peak %ld, second-half peak %ld\n",
        sim.sent(), onTheLine, tcpSent, connects, identifications, kGarbageMs, received, before, peak,
        firstHalfPeak, secondHalfPeak);
    EXPECT_GT(onTheLine, 1000000);
    EXPECT_GT(tcpSent, 1000000);
    EXPECT_LT(peak, kBoundKiB);
    EXPECT_LE(secondHalfPeak, firstHalfPeak + firstHalfPeak / 10 + 8 * 1024);

    // Afterwards: the link is up, a map request is answered, a take reaches
    // the switcher.
    QTest::qWait(2000);
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    int code = 0;
    QString out = panelClient(ipPort, {QStringLiteral("poll")}, &code);
    EXPECT_TRUE(out.endsWith(QLatin1String("\nlink up\n"))) << out.toStdString();
    out = panelClient(ipPort, {QStringLiteral("map")}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("map of 64 outputs"))) << out.toStdString();

    sim.command("xpoint 8 4 off");
    out = panelClient(
        ipPort,
        {QStringLiteral("take"), QStringLiteral("listen-on"), QStringLiteral("4"), QStringLiteral("8")},
        &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    QStringList state = sim.command("state");
    const auto row = std::find_if(state.begin(), state.end(),
                                  [](const QString& l) { return l.startsWith(QLatin1String("map 8 ")); });
    ASSERT_NE(row, state.end()) << state.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(row->split(QLatin1Char(' ')).mid(5).contains(QStringLiteral("4"))) << row->toStdString();

    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    const QStringList messages = run.messages();
    std::printf("[ figures  ] messages shown during the run: %d\n", static_cast<int>(messages.size()));
    for (const QString& m : messages.mid(0, 5)) std::printf("[ message  ] %s\n", qPrintable(m.left(200)));
}

}  // namespace
