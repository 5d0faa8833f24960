// SIGTERM while a table is still on its way to the switcher at the real line
// rate: the program keeps the port open until the line has carried it,
// saying so on the status bar, sends nothing after it, and then shuts down
// normally; the switcher holds the whole table.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes of the simulator's trace read from the program: their count, and the
// time of the last chunk; only from the first `from` byte on, when given.
struct Read {
    qint64 bytes = 0;
    qint64 lastNs = 0;
    uint8_t last = 0;
};
Read bytesRead(const QString& trace, int from)
{
    Read r;
    bool started = from < 0;
    for (const QByteArray& line : readBytes(trace).split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() != 3 || w[1] != "<") continue;
        QByteArray chunk = QByteArray::fromHex(w[2]);
        if (!started) {
            const qsizetype at = chunk.indexOf(static_cast<char>(from));
            if (at < 0) continue;
            started = true;
            chunk = chunk.mid(at);
        }
        r.bytes += chunk.size();
        r.lastNs = w[0].toLongLong();
        r.last = static_cast<uint8_t>(chunk.back());
    }
    return r;
}

TEST(ExitWhileSending, SigtermWaitsUntilTheLineHasCarriedTheTableThenShutsDown)
{
    ProgramRun run;
    const QString link = run.file("switcher");
    const QString trace = run.file("trace");
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->start(
        QStringLiteral(SWITCHER_SIM_PATH), link,
        {QStringLiteral("--demo"), QStringLiteral("--throttle"), QStringLiteral("--trace"), trace}));
    ASSERT_TRUE(run.prepare(link));
    const QString socket = run.homeFolder().file(QStringLiteral("commands"));
    run.setEnvironment(QStringLiteral("ORV_TEST_COMMANDS"), socket);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();

    QLocalSocket commands;
    ASSERT_TRUE(connectCommands(commands, socket));
    commands.write("download\n");
    ASSERT_TRUE(commands.waitForBytesWritten(2000));
    // The optos (1411 bytes, a quarter of a second on the line) are on their way.
    ASSERT_TRUE(waitUntil([&] { return bytesRead(trace, 0xE1).bytes > 0; }, 10000));
    const Read early = bytesRead(trace, 0xE1);
    if (early.bytes > 1000) GTEST_SKIP() << "the machine was too slow to stop the program during the table";

    ASSERT_TRUE(run.terminate());
    const qint64 exitedNs = monotonicNs();
    EXPECT_TRUE(run.log().contains(QLatin1String("status: Closing - waiting for ")))
        << run.log().toStdString();
    const Read all = bytesRead(trace, 0xE1);
    EXPECT_EQ(all.bytes, 1411);  // the optos whole, nothing after them
    EXPECT_EQ(all.last, 0xFF);
    EXPECT_LT(all.lastNs, exitedNs);  // read while the program still ran
    EXPECT_EQ(sim->command(QStringLiteral("config downloads")),
              QStringList{QStringLiteral("downloads e1:1")});
    EXPECT_TRUE(run.messages().isEmpty()) << run.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(integrityCheck(run.file("Tolk.mdb")), QStringLiteral("ok"));
}

}  // namespace
