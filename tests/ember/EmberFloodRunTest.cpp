// The service itself against a peer that floods keep-alive requests and
// never reads what it is sent: the peer is closed and recorded once, the
// service's memory stays where it was, and another consumer is served
// before, while and after.
#include "EmberRun.h"

#include "ember/S101.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QByteArray kFloodGetMatrix = QByteArray::fromHex(
    "602c6b2aa0287126a0040d020101a111310fa00d0c0b63726f7373706f696e7473a20b6409a0076205a003020120");

// The process id of the service that runs on `dataFolder` (0: none).
qint64 servicePid(const QString& dataFolder)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (!args.isEmpty() && args[0].endsWith("orvtolkd") && args.contains(dataFolder.toUtf8())) return pid;
    }
    return 0;
}

// Resident memory of a process in KiB, from /proc/PID/status (-1: gone).
qint64 residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool matrixAnswered(QTcpSocket& s)
{
    s.readAll();
    s.write(S101::emberFrames(kFloodGetMatrix).join());
    QByteArray got;
    return waitUntil(
        [&] {
            got += s.readAll();
            return got.size() >= 100;
        },
        5000);
}

TEST(EmberFloodRun, APeerThatFloodsKeepAlivesAndNeverReadsIsClosedWhileOthersAreServed)
{
    EmberService service;
    ASSERT_TRUE(service.start());
    const qint64 pid = servicePid(service.dataFolder());
    ASSERT_NE(pid, 0);
    const qint64 startKiB = residentKiB(pid);
    ASSERT_GT(startKiB, 0);

    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(service.emberPort()));
    ASSERT_TRUE(other.waitForConnected(5000));
    ASSERT_TRUE(matrixAnswered(other));

    QTcpSocket flooder;
    flooder.setReadBufferSize(1);  // takes nothing of what it is sent
    flooder.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(service.emberPort()));
    ASSERT_TRUE(flooder.waitForConnected(5000));
    QByteArray chunk;
    for (int k = 0; k < 8192; ++k) chunk += S101::keepAliveRequest();
    qint64 sent = 0;
    qint64 mostKiB = startKiB;
    QTimer flood;
    flood.setInterval(0);
    QObject::connect(&flood, &QTimer::timeout, [&] {
        mostKiB = std::max(mostKiB, residentKiB(pid));
        if (flooder.state() != QAbstractSocket::ConnectedState || flooder.bytesToWrite() > 1024 * 1024)
            return;
        flooder.write(chunk);
        sent += chunk.size();
    });
    flood.start();
    EXPECT_TRUE(waitUntil([&] { return flooder.state() == QAbstractSocket::UnconnectedState; }, 20000))
        << sent << " bytes of keep-alive requests sent";
    flood.stop();
    EXPECT_GT(sent, 0);
    EXPECT_LE(mostKiB - startKiB, 64 * 1024) << startKiB << " KiB at the start, " << mostKiB << " at most";

    EXPECT_TRUE(service.waitForActivity(QStringLiteral("dropped: more than 256 requests a second"), 10000))
        << service.activity().toStdString();
    EXPECT_EQ(service.activity().count(QStringLiteral(" dropped: ")), 1) << service.activity().toStdString();
    EXPECT_EQ(other.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(matrixAnswered(other));
    EXPECT_LE(residentKiB(pid) - startKiB, 64 * 1024);
}

TEST(EmberFloodRun, EightyIdlePeersAreClosedWithinTheIdleTimeAndThenANewConsumerIsServed)
{
    EmberService service;
    ASSERT_TRUE(service.start());

    // Eighty peers that connect and then say nothing and answer no
    // keep-alive request (what they are sent is read and dropped), from five loopback addresses (sixteen
    // each, the most one address may hold): more than the provider serves at once.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int k = 0; k < 80; ++k) {
        auto s = std::make_unique<QTcpSocket>();
        const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + k / 16));
        ASSERT_TRUE(s->bind(from, 0)) << s->errorString().toStdString();
        s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(service.emberPort()));
        ASSERT_TRUE(s->waitForConnected(5000));
        idle.push_back(std::move(s));
    }
    const auto closed = [&] {
        int n = 0;
        for (const auto& s : idle)
            if (s->state() == QAbstractSocket::UnconnectedState) ++n;
        return n;
    };
    // Those beyond the provider's limit at once, the others once they have
    // been idle for its idle time (30 s) and did not answer its asks.
    EXPECT_TRUE(waitUntil([&] { return closed() >= 16; }, 10000)) << closed();
    EXPECT_LT(closed(), 80);
    EXPECT_TRUE(waitUntil([&] { return closed() == 80; }, 45000)) << closed() << " of 80 closed";

    QTcpSocket fresh;
    fresh.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(service.emberPort()));
    ASSERT_TRUE(fresh.waitForConnected(5000));
    EXPECT_TRUE(matrixAnswered(fresh));
}

}  // namespace
