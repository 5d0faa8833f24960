// The real link (QSerialPort) against the switcher simulator on its
// pseudo-terminal: the map request, takes, silence, a retrieve and downloads.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "platform/QtSerialPort.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace {

// Runs the event loop in slices of 5 ms until `done` holds, so that port signals and timers are
// served between checks. A condition that holds already returns at once; false means more than
// `ms` milliseconds went by. `done` is called many times and should only look at state.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// For the cases with no condition to wait on, such as a silent switcher: events are served for the
// full time, whatever arrives.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// switcher-sim as a child process, driven through its standard input.
class Simulator {
public:
    // The simulator's first output line must be the path of its pseudo-terminal. Standard error
    // stays on a channel of its own so that it can't get in front of that line. On false `device`
    // is left empty.
    bool start(const QStringList& args)
    {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(QStringLiteral(ORV_SWITCHER_SIM), QStringList{QStringLiteral("--quiet")} + args);
        if (!m_proc.waitForStarted(5000)) return false;
        const QString first = readLine();
        if (!first.startsWith(QLatin1String("/dev/"))) return false;
        device = first;
        return true;
    }
    ~Simulator()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.write("quit\n");
        // The second wait matters after a kill: it lets the process end before its QProcess is
        // destroyed. After a normal exit it has nothing to wait for.
        if (!m_proc.waitForFinished(3000)) m_proc.kill();
        m_proc.waitForFinished(3000);
    }
    // Runs one command; returns its output lines without the final "ok".
    QStringList command(const QString& cmd)
    {
        m_proc.write((cmd + QLatin1Char('\n')).toUtf8());
        QStringList lines;
        for (;;) {
            const QString line = readLine();
            if (line == QLatin1String("ok")) return lines;
            // A null line means readLine gave up. Either case marks the test as failed without
            // stopping it, and the caller gets the lines read so far.
            if (line.isNull() || line.startsWith(QLatin1String("error:"))) {
                ADD_FAILURE() << cmd.toStdString() << ": " << line.toStdString();
                return lines;
            }
            lines << line;
        }
    }

    // Ends it as a person at its console would; true once it has, well.
    bool quit()
    {
        m_proc.write("quit\n");
        return m_proc.waitForFinished(10000) && m_proc.exitStatus() == QProcess::NormalExit &&
               m_proc.exitCode() == 0;
    }

    QString device;

private:
    // Loops because a wait can end with only part of a line. Returns a null string when nothing
    // more comes or the process has ended. The time is checked before each wait of up to 10 s, so
    // the whole call can take nearly 20 s.
    QString readLine()
    {
        QElapsedTimer t;
        t.start();
        while (!m_proc.canReadLine()) {
            if (t.elapsed() > 10000 || !m_proc.waitForReadyRead(10000)) return {};
        }
        return QString::fromUtf8(m_proc.readLine()).trimmed();
    }

    QProcess m_proc;
};

class WithSimulator : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        // From here on the senders and the link use the real port; the fake one stays open but
        // unused.
        sys.port = &real;
        sys.m.ComPort = 2;
        // The tests poll tick by tick; the real timer would add polls of its own.
        link.setPollEnabled(false);
    }

    // Opens the link on the simulator's device.
    void connect(Simulator& sim)
    {
        sys.m.ComDevice = sim.device;
        ASSERT_TRUE(link.open()) << real.errorString().toStdString();
        // Opening the device isn't yet a connection: the status changes only once the switcher has
        // answered.
        EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 2 on ") + sim.device);
    }

    // Polls until the whole map and the tally have come in.
    void supervise()
    {
        // The order is fixed: the first poll asks for the map, and only with the map complete does
        // the next one ask for the tally. Later polls are status polls. A failed ASSERT here
        // leaves only this helper, and the calling test goes on.
        link.pollTick();
        ASSERT_TRUE(waitUntil([&] { return sys.m.MapComplete; }));
        link.pollTick();
        ASSERT_TRUE(waitUntil([&] { return sys.m.TallyReceived; }));
    }

    // Declared before `link`, so it is destroyed after it.
    QtSerialPort real;
    SwitcherLink link{sys};
};

TEST_F(WithSimulator, AMapRequestFillsTheMapAndTakesComeBackAsNewMaps)
{
    Simulator sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--demo")}));
    connect(sim);
    link.pollTick();  // 0xE5
    ASSERT_TRUE(waitUntil([&] { return sys.m.MapComplete; }));
    EXPECT_EQ(ui.lastStatus(),
              QStringLiteral("Connected - COM 2 on ") + sim.device + QStringLiteral("  (57600, 8, N, 1)"));

    // The program's picture equals the simulator's.
    XpointMatrix expected;
    expected.resize(64);
    // Outputs count from 1, so 65 entries leave index 0 unused.
    std::vector<int> modes(65, 0);
    for (const QString& line : sim.command(QStringLiteral("state"))) {
        const QStringList w = line.split(QLatin1Char(' '));
        if (w.value(0) != QLatin1String("map")) continue;
        // In a "map" line, word 1 is the output, word 3 its mode, and the connected inputs run
        // from word 5 to the end.
        modes[static_cast<size_t>(w[1].toInt())] = w[3].toInt();
        for (int k = 5; k < w.size(); ++k) expected.at(w[1].toInt(), w[k].toInt()) = 1;
    }
    int connected = 0;
    for (int o = 1; o <= 64; ++o) {
        EXPECT_EQ(sys.m.XpointModes[static_cast<size_t>(o)], modes[static_cast<size_t>(o)]) << o;
        for (int i = 1; i <= 64; ++i) {
            EXPECT_EQ(sys.m.XpointMap.at(o, i), expected.at(o, i)) << o << "," << i;
            connected += expected.at(o, i);
        }
    }
    // Two empty maps would also be equal; this makes sure that the demo data had something to
    // compare.
    EXPECT_GT(connected, 5);

    SendTakeCommand(sys, 7, 12, 2);  // listen on: reported as mode 0
    // The command names the input first, the map the output first: input 7 to output 12 is at(12,
    // 7). Waiting for TxBusy as well lets the next take start on an idle port.
    ASSERT_TRUE(waitUntil([&] { return sys.m.XpointMap.at(12, 7) == 1 && !sys.m.TxBusy; }));
    EXPECT_EQ(sys.m.XpointModes[12], 0);
    SendTakeCommand(sys, 8, 12, 134);  // call on: the output now reports mode 1
    ASSERT_TRUE(waitUntil([&] { return sys.m.XpointMap.at(12, 8) == 1 && !sys.m.TxBusy; }));
    EXPECT_EQ(sys.m.XpointModes[12], 1);
    // Without this connection to begin with, the 0 checked after the take would prove nothing.
    ASSERT_EQ(sys.m.XpointMap.at(5, 1), 1);
    SendTakeCommand(sys, 3, 5, 3);  // take replaces what output 5 had
    ASSERT_TRUE(waitUntil([&] { return sys.m.XpointMap.at(5, 3) == 1; }));
    // Needs no wait of its own: a map frame carries all inputs of its output, so input 1 goes in
    // the same frame that brings input 3.
    EXPECT_EQ(sys.m.XpointMap.at(5, 1), 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WithSimulator, SilenceBringsTheLinkDownAtTheThirdStatusPoll)
{
    Simulator sim;
    ASSERT_TRUE(sim.start({}));
    connect(sim);
    supervise();
    for (int k = 0; k < 3; ++k) {
        link.pollTick();  // 0xED, answered
        runEventsFor(100);
    }
    EXPECT_EQ(sys.m.LinkState[0], 1);
    EXPECT_EQ(sys.m.LinkState[2], 0);

    sim.command(QStringLiteral("silent on"));
    for (int k = 1; k <= 3; ++k) {
        link.pollTick();
        runEventsFor(100);
        // The link outlasts two unanswered polls and goes down with the third. The 100 ms after
        // each poll is the time an answer would have had.
        EXPECT_EQ(sys.m.LinkState[0], k < 3 ? 1 : 0) << "poll " << k;
    }
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 2 on ") + sim.device);

    sim.command(QStringLiteral("silent off"));
    // A single answered poll is enough to bring the link up again.
    link.pollTick();
    ASSERT_TRUE(waitUntil([&] { return sys.m.LinkState[0] == 1; }));
}

TEST_F(WithSimulator, ARetrieveStoresTheSwitchersTablesAndDownloadsAreStoredThere)
{
    Simulator sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--demo")}));
    connect(sim);
    sys.m.RetrieveActive = true;
    ASSERT_TRUE(real.write(bytes({0xE7})));
    // Station 64's button data is the last row of a retrieve, so seeing it means the rest has been
    // through. The limit is longer than usual because the button tables alone are 64 * 645 = 41280
    // bytes.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !ui.retrieveRows.empty() &&
                   ui.retrieveRows.back().message == QStringLiteral("Station 64 Button Data");
        },
        60000));
    sys.m.RetrieveActive = false;
    // 196 rows in all: four single ones and three tables of 64. A frame lost or listed twice
    // changes the count.
    EXPECT_EQ(ui.retrieveRows.size(), 2u + 1 + 1 + 64 + 64 + 64);
    for (const auto& row : ui.retrieveRows) EXPECT_EQ(row.status, StatusOk) << row.message.toStdString();
    EXPECT_EQ(field(5, QStringLiteral("Label")), QStringLiteral("Cam 1   "));
    EXPECT_EQ(field(15, QStringLiteral("InLabel")), QStringLiteral("PGM Aud "));
    EXPECT_EQ(field(18, QStringLiteral("Inhibits")).left(3), QStringLiteral("110"));
    EXPECT_EQ(field(1, Schema::buttonType(1)), QStringLiteral("255"));
    // Flags read from station 1 on the left, so this text has stations 5 to 8 set.
    EXPECT_EQ(field(1, Schema::buttonProg(1)).left(9), QStringLiteral("000011110"));
    EXPECT_EQ(field(1, QStringLiteral("OptoChannel")), QStringLiteral("18"));

    // Downloads: the simulator stores what it is sent, the labels in the
    // order of the sort table that comes first.
    setField(30, QStringLiteral("Inhibits"), Schema::flagString(64, 7));
    setField(3, QStringLiteral("Label"), QStringLiteral("Zulu"));
    setField(40, QStringLiteral("B2 Type"), 2);
    DownloadInhibitTable(sys, 9999);
    DownloadAlphaTable(sys, LabelTable::Outputs);
    DownloadButtonTable(sys, 40);
    ASSERT_TRUE(waitUntil([&] { return !sys.m.TxBusy; }));
    // TxBusy clears when the bytes have left the program; the simulator still needs a moment to
    // read and store them.
    runEventsFor(200);
    // One frame for each of the 64 outputs' inhibits, two from the label call (sort table and
    // labels), and one for the buttons of station 40.
    EXPECT_EQ(sim.command(QStringLiteral("config downloads")),
              QStringList{QStringLiteral("downloads f5:64 f7:1 f9:1 fb:1")});
    EXPECT_TRUE(sim.command(QStringLiteral("config inhibits"))
                    .contains(QStringLiteral("inhibits 30 ") + Schema::flagString(64, 7)));
    const QStringList labels = sim.command(QStringLiteral("config labels"));
    // The labels travel in alphabetical order, so finding "Zulu" under station 3 shows that the
    // sort table led it back to its own row. The input label beside it was not sent and is
    // unchanged.
    EXPECT_TRUE(labels.contains(QStringLiteral("label 3 \"Zulu    \" \"TD Mic  \"")))
        << labels.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("label 5 \"Cam 1   \" \"Cam1 Mic\"")));
    EXPECT_TRUE(
        sim.command(QStringLiteral("config buttons"))
            .contains(QStringLiteral("button 40 2 type 2 first 2 prog ") + Schema::flagString(64, 2)));
}

TEST_F(WithSimulator, ClosingTheLineLosesThePort)
{
    Simulator sim;
    ASSERT_TRUE(sim.start({}));
    connect(sim);
    link.pollTick();
    // The switcher has to answer first. The status already reads "Not Connected" after opening,
    // and the check below would pass without any loss of the port.
    ASSERT_TRUE(waitUntil([&] { return sys.m.MapComplete; }));
    sim.command(QStringLiteral("close"));
    // Nothing is sent in between: the port has to notice the closed line by itself.
    ASSERT_TRUE(waitUntil([&] { return !real.isOpen(); }));
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 2 on ") + sim.device);
    SendTakeCommand(sys, 1, 2, 2);
    ASSERT_EQ(ui.messages.size(), 1u);
    // A lost port gives the same message as one that was closed on purpose.
    EXPECT_TRUE(ui.messages[0].text.endsWith(QStringLiteral("Operation valid only when the port is open")));
}

TEST_F(WithSimulator, TheLinkPathLeadsToTheLineOnlyWhileItIsOpen)
{
    const QString path = folder.file(QStringLiteral("switcher"));
    Simulator sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--link"), path}));
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), sim.device);
    sys.m.ComDevice = path;
    ASSERT_TRUE(link.open()) << real.errorString().toStdString();
    QStringList records;
    QObject::connect(&sys.live, &LiveState::noted, &sys.live,
                     [&](const QString& category, const QString& text) {
                         if (category == QLatin1String("Link")) records << text;
                     });
    link.pollTick();
    ASSERT_TRUE(waitUntil([&] { return sys.m.MapComplete; }));

    // Closed: the path goes with the line, so the program's tries find
    // nothing there (not the terminal that takes the number next).
    EXPECT_TRUE(sim.command(QStringLiteral("close")).isEmpty());
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    ASSERT_TRUE(waitUntil([&] { return link.reopenPending(); }));
    EXPECT_FALSE(link.reopenTick());

    // Opened again: a new terminal, which the path leads to; the program's
    // next try finds the switcher there, and its map comes again.
    const QStringList reopened = sim.command(QStringLiteral("open"));
    ASSERT_EQ(reopened.size(), 1);
    EXPECT_TRUE(reopened[0].startsWith(QLatin1String("/dev/"))) << reopened[0].toStdString();
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), reopened[0]);
    ASSERT_TRUE(link.reopenTick()) << real.errorString().toStdString();
    // The kernel may or may not give the freed number again: another one is
    // another device, and said so.
    const QString said = QStringLiteral(
                             "COM Device %1 now leads to another device (%2, was %3): its crosspoint "
                             "map is asked for again")
                             .arg(path, reopened[0], sim.device);
    EXPECT_EQ(records.contains(said), reopened[0] != sim.device)
        << records.join(QLatin1Char('\n')).toStdString();
    link.pollTick();
    ASSERT_TRUE(waitUntil([&] { return sys.m.MapComplete; }));

    // Ended: the link goes too.
    ASSERT_TRUE(sim.quit());
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

// The throttled line seen from a bare raw terminal on the simulator's device.
// Times come from the monotonic clock; the tests assert what a 57600-baud
// line (5760 bytes a second) cannot beat, and upper bounds so loose that only
// a line that stops or crawls misses them.
class RawTerminal {
public:
    explicit RawTerminal(const QString& device)
        : m_fd(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (m_fd < 0) return;
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    ~RawTerminal()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (!waitFor(POLLOUT)) {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` bytes have come (or nothing came for ten seconds);
    // `lastNs` is when the last of them was read.
    QByteArray read(qsizetype count, qint64* lastNs)
    {
        QByteArray got;
        char buf[4096];
        while (got.size() < count) {
            const ssize_t n =
                ::read(m_fd, buf, static_cast<size_t>(std::min<qsizetype>(count - got.size(), sizeof buf)));
            if (n > 0) {
                *lastNs = nowNs();
                got.append(buf, n);
            } else if (!waitFor(POLLIN)) {
                break;
            }
        }
        return got;
    }

    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    bool waitFor(short events)
    {
        pollfd p{m_fd, events, 0};
        return ::poll(&p, 1, 10000) == 1;
    }

    int m_fd = -1;
};

// The time a 57600-baud line needs for `bytes` (rounded down).
qint64 lineNs(qsizetype bytes) { return bytes * 1000000000 / 5760; }

TEST(ThrottledLine, ATakeAndItsMapAnswerTakeTheirLineTimeEvenAfterTheLineWasIdle)
{
    Simulator sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--throttle")}));
    RawTerminal term(sim.device);
    ASSERT_TRUE(term.isOpen());
    const QByteArray take = BuildTakeFrame({0, 5, 3});
    const qsizetype mapSize =
        BuildXpointMapFrame({0, 5, QString(64, QLatin1Char('0'))}, FrameCounts{}).size();
    const qint64 oneNs = lineNs(take.size() + mapSize);

    // One take and its whole map frame back, timed from the take's first byte.
    auto exchange = [&] {
        qint64 lastNs = 0;
        const qint64 startNs = RawTerminal::nowNs();
        EXPECT_TRUE(term.write(take));
        const QByteArray map = term.read(mapSize, &lastNs);
        EXPECT_EQ(map.size(), mapSize);
        EXPECT_EQ(static_cast<uint8_t>(map.back()), kEndByte);
        return lastNs - startNs;
    };
    // The line has been idle since the simulator started.
    const qint64 firstNs = exchange();
    EXPECT_GE(firstNs, oneNs);
    EXPECT_LT(firstNs, oneNs + 2000000000);
    // Idle again, for many times a frame's line time: an idle line saves
    // none of it up (the pause is what is tested, not a wait for an event).
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const qint64 afterPauseNs = exchange();
    EXPECT_GE(afterPauseNs, oneNs);
    EXPECT_LT(afterPauseNs, oneNs + 2000000000);
    // Back to back, each take waiting for the map of the one before: the
    // line times add up.
    constexpr int kTakes = 32;
    const qint64 startNs = RawTerminal::nowNs();
    for (int k = 0; k < kTakes; ++k) exchange();
    const qint64 allNs = RawTerminal::nowNs() - startNs;
    EXPECT_GE(allNs, kTakes * oneNs);
    EXPECT_LT(allNs, 3 * kTakes * oneNs + 2000000000);
}

TEST(ThrottledLine, LongStreamsBothWaysRunAtTheLineRate)
{
    Simulator sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--throttle")}));
    RawTerminal term(sim.device);
    ASSERT_TRUE(term.isOpen());
    qint64 lastNs = 0;

    // To the program: a map request brings one map frame per output.
    const qsizetype mapSize =
        BuildXpointMapFrame({0, 1, QString(64, QLatin1Char('0'))}, FrameCounts{}).size();
    const qsizetype mapBytes = 64 * mapSize;
    qint64 startNs = RawTerminal::nowNs();
    ASSERT_TRUE(term.write(QByteArray(1, static_cast<char>(LineByte::MapRequest))));
    EXPECT_EQ(term.read(mapBytes, &lastNs).size(), mapBytes);
    const qint64 outNs = lastNs - startNs;
    EXPECT_GE(outNs, lineNs(1 + mapBytes));
    EXPECT_LT(outNs, 2 * lineNs(1 + mapBytes) + 2000000000);

    // From the program: stray bytes the switcher ignores, then a status poll
    // whose one-byte answer can only come once all of them have crossed.
    constexpr qsizetype kStray = 3000;
    const QByteArray stream = QByteArray(kStray, '\0') + static_cast<char>(LineByte::StatusPoll);
    startNs = RawTerminal::nowNs();
    ASSERT_TRUE(term.write(stream));
    const QByteArray answer = term.read(1, &lastNs);
    ASSERT_EQ(answer.size(), 1);
    EXPECT_EQ(static_cast<uint8_t>(answer.at(0)), static_cast<uint8_t>(LineByte::StatusAnswer));
    const qint64 inNs = lastNs - startNs;
    EXPECT_GE(inNs, lineNs(stream.size() + 1));
    EXPECT_LT(inNs, 2 * lineNs(stream.size() + 1) + 2000000000);
}

}  // namespace
