// The provider's guard against peers that hold it without being served:
// keep-alives within the request budget and the queue cap, quiet consumers
// asked for a keep-alive and idle ones closed, and refused connections
// summed up per peer and reason. A run of its own (a fake serial port, the
// real database in a temporary folder, loopback sockets).
#include "EmberInProcess.h"
#include "ember/S101.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

QByteArray keepAlives(int n)
{
    QByteArray out;
    for (int k = 0; k < n; ++k) out += S101::keepAliveRequest();
    return out;
}

class EmberPeerTest : public EmberInProcess {
protected:
    void startWith(std::initializer_list<std::pair<const char*, QString>> keys)
    {
        EmberInProcess::startWith(keys);
        ASSERT_TRUE(rt->ember().isListening());
    }
};

TEST_F(EmberPeerTest, KeepAlivesCountAsRequestsAndTheirAnswersWaitWithinTheQueueCap)
{
    startWith({});
    EmberProvider::Limits& limits = rt->ember().limits();
    QTcpSocket good;
    ASSERT_TRUE(open(good));
    ASSERT_TRUE(answered(good));

    struct Case {
        int burst;
        int perSecond;
        qsizetype queued;
        const char* record;
    };
    const Case cases[] = {
        // Over the budget: more keep-alives at once than requests may come.
        {100, 1, 1024 * 1024, "dropped: more than 1 requests a second"},
        // Over the queue: the answers of a peer that does not read.
        {1 << 20, 1 << 20, 4096, "dropped: more than 4096 bytes waiting for it"},
    };
    for (const Case& k : cases) {
        limits.requestBurst = k.burst;
        limits.requestsPerSecond = k.perSecond;
        limits.queuedBytes = k.queued;
        QTcpSocket flooder;
        flooder.setReadBufferSize(1);  // it takes nothing of what it is sent
        ASSERT_TRUE(open(flooder));
        // It goes on sending until it is closed, so that the answers fill
        // the system's buffers and then the queue.
        const QByteArray chunk = keepAlives(8192);
        QTimer flood;
        flood.setInterval(0);
        QObject::connect(&flood, &QTimer::timeout, [&] {
            if (flooder.state() == QAbstractSocket::ConnectedState && flooder.bytesToWrite() < 1024 * 1024)
                flooder.write(chunk);
        });
        flood.start();
        EXPECT_TRUE(closedByTheProvider(flooder, 20000)) << k.record;
        flood.stop();
        EXPECT_TRUE(noted(QString::fromLatin1(k.record)));
        EXPECT_EQ(count(QStringLiteral("dropped:")), static_cast<int>(&k - cases) + 1)
            << notes.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(good.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(answered(good));
}

TEST_F(EmberPeerTest, AQuietConsumerIsAskedForAKeepAliveAndAnIdleOneIsClosed)
{
    startWith({});
    // Short for a test, but long beside a loaded machine's stalls of the
    // event loop, which the answering consumer's answers wait on too.
    rt->ember().limits().idleMs = 3000;
    // One that never sends a byte, one that answers what it is asked.
    QTcpSocket silent;
    QTcpSocket answering;
    QByteArray askedSilent;
    int asks = 0;
    QObject::connect(&silent, &QTcpSocket::readyRead, [&] { askedSilent += silent.readAll(); });
    QByteArray answeringGot;
    QObject::connect(&answering, &QTcpSocket::readyRead, [&] {
        const QByteArray got = answering.readAll();
        answeringGot += got;
        for (qsizetype at = got.indexOf(S101::keepAliveRequest()); at >= 0;
             at = got.indexOf(S101::keepAliveRequest(), at + 1)) {
            ++asks;
            answering.write(S101::keepAliveResponse());
        }
    });
    ASSERT_TRUE(open(silent));
    ASSERT_TRUE(open(answering));
    EXPECT_TRUE(closedByTheProvider(silent, 20000));
    EXPECT_TRUE(askedSilent.startsWith(S101::keepAliveRequest())) << askedSilent.toHex().toStdString();
    EXPECT_TRUE(noted(QStringLiteral("dropped: nothing heard from it for 3 s (no keep-alive answered)")));
    EXPECT_EQ(count(QStringLiteral("dropped:")), 1);
    // The one that answers is asked again and again and stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asks >= 4; }, 20000)) << asks;
    EXPECT_EQ(answering.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(rt->ember().consumerCount(), 1);
    // ...and is served.
    const qsizetype before = answeringGot.size();
    answering.write(S101::emberFrames(kGetMatrixRequest).join());
    EXPECT_TRUE(QTest::qWaitFor([&] { return answeringGot.size() >= before + 100; }, 3000));
}

TEST_F(EmberPeerTest, RefusalsOfOnePeerForOneReasonAreOneRecordAWindow)
{
    startWith({{"Ember Allowed Hosts", QStringLiteral("192.0.2.7")}});
    constexpr int kWindowMs = 400;
    constexpr int kAttempts = 300;
    rt->ember().limits().refusalWindowMs = kWindowMs;
    for (int k = 0; k < kAttempts; ++k) {
        QTcpSocket s;
        ASSERT_TRUE(open(s));
        EXPECT_TRUE(closedByTheProvider(s));
    }
    // The first refusal at once, the rest counted in the records after it.
    const QRegularExpression summed(QStringLiteral(
        R"(^Ember\+ 127\.0\.0\.1: ([\d,]+) connections refused \(not in Ember Allowed Hosts\) in the last 400 ms$)"));
    const auto refusedSoFar = [&] {
        int n = count(QStringLiteral("Ember+ consumer 127.0.0.1:"));
        for (const QString& t : notes) {
            const auto m = summed.match(t);
            if (m.hasMatch()) n += QLocale(QLocale::English).toInt(m.captured(1));
        }
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusedSoFar() >= kAttempts; }, 10000)) << refusedSoFar();
    EXPECT_EQ(refusedSoFar(), kAttempts);
    EXPECT_EQ(count(QStringLiteral("Ember+ consumer 127.0.0.1:")), 1);
    EXPECT_TRUE(noted(QStringLiteral("refused: not in Ember Allowed Hosts")));
    // No two records of it within one window.
    std::vector<qint64> times;
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (notes[i].contains(QStringLiteral("127.0.0.1")) && notes[i].contains(QStringLiteral("refused")))
            times.push_back(notedAt[static_cast<size_t>(i)]);
    ASSERT_GE(times.size(), 2U);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], kWindowMs * 9 / 10);
    EXPECT_EQ(rt->ember().consumerCount(), 0);
}

}  // namespace
