// Reads by a real Ember+ consumer (emberplus-connection) against the
// service: the consumer sends the elements it holds along with its
// GetDirectory and Subscribe commands (the matrix with every connection it
// knows, a parameter with its cached value), and none of that is taken for
// a write. A consumer whose copy went stale while the switcher changed its
// map and a gain refreshes it: nothing reaches the switcher, nothing is
// recorded, and it hears the switcher's state; a write of the value held
// sends nothing either; nor does a refresh undo a gain a web client set. Looking up every parameter
// of the tree stays within the requests a consumer may make.
#include "EmberRun.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The sorted numbers of a JSON answer's "sources".
std::vector<int> heldSources(const QJsonObject& answer)
{
    std::vector<int> out;
    for (const QJsonValue& v : answer.value(QStringLiteral("sources")).toArray()) out.push_back(v.toInt());
    std::sort(out.begin(), out.end());
    return out;
}

QString sourcesArgs(const std::vector<int>& sources)
{
    QStringList words;
    for (int s : sources) words << QString::number(s);
    return words.join(QLatin1Char(' '));
}

// The simulator's gain of input `input` (1-based), -1 when it is not listed.
int simGain(SimProcess& sim, int input)
{
    for (const QString& l : sim.command(QStringLiteral("state")))
        if (l.startsWith(QLatin1String("gains "))) {
            const QStringList g = l.split(QLatin1Char(' '));
            return input < g.size() ? g.at(input).toInt() : -1;
        }
    return -1;
}

// The origin the activity log gives the first consumer that connected.
QString firstConsumerOrigin(const QString& activity)
{
    static const QRegularExpression re(QStringLiteral("Ember\\+ consumer (\\S+) connected"));
    const auto m = re.match(activity);
    return m.hasMatch() ? QStringLiteral("Ember+ ") + m.captured(1) + QLatin1Char(':') : QString();
}

// The bytes written to the switcher from `from` on, up to the start of
// `marker`, less the poll bytes (map and tally requests, status polls).
QByteArray writtenBefore(const QByteArray& line, qsizetype from, const QByteArray& marker)
{
    const qsizetype end = line.indexOf(marker, from);
    QByteArray out;
    for (char b : line.mid(from, end < 0 ? -1 : end - from)) {
        const auto u = static_cast<uint8_t>(b);
        if (u != 0xE4 && u != 0xE5 && u != 0xED) out.append(b);
    }
    return out;
}

TEST(EmberReads, ARefreshOfAStaleCopySendsNothingAndRecordsNothing)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer reader(svc.emberPort());
    ASSERT_TRUE(reader.connected());
    ASSERT_FALSE(reader.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    ASSERT_EQ(reader.ask(QStringLiteral("lookup 1.3.5.1 1.2.2.4")).value(QStringLiteral("found")).toInt(), 2);
    const std::vector<int> before = heldSources(reader.ask(QStringLiteral("sources 40")));
    ASSERT_EQ(std::count(before.begin(), before.end(), 4), 0);
    const int gainBefore = reader.ask(QStringLiteral("value 1.3.5.1")).value(QStringLiteral("value")).toInt();
    // It stops hearing the matrix and the gain, so its copies stay as they
    // are; a lookup after the unsubscriptions has them handled.
    reader.ask(QStringLiteral("unsubscribe 1.1"));
    reader.ask(QStringLiteral("unsubscribe 1.3.5"));
    reader.ask(QStringLiteral("unsubscribe 1.3.5.1"));
    ASSERT_EQ(reader.ask(QStringLiteral("lookup 1.6.1")).value(QStringLiteral("found")).toInt(), 1);

    // Another consumer watches the switcher change input 5 on output 41 and
    // the gain of input 5.
    Consumer watcher(svc.emberPort());
    ASSERT_TRUE(watcher.connected());
    ASSERT_FALSE(watcher.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    ASSERT_EQ(watcher.ask(QStringLiteral("lookup 1.3.5.1")).value(QStringLiteral("found")).toInt(), 1);
    const int gainAfter = (gainBefore + 40) % 128;
    ASSERT_TRUE(svc.sim().command(QStringLiteral("xpoint 41 5 on")).isEmpty());
    ASSERT_TRUE(svc.sim().command(QStringLiteral("gain 5 %1").arg(gainAfter)).isEmpty());
    std::vector<int> after = before;
    after.push_back(4);
    std::sort(after.begin(), after.end());
    ASSERT_TRUE(watcher.ask(QStringLiteral("wait-sources 40 5000 ") + sourcesArgs(after))
                    .value(QStringLiteral("ok"))
                    .toBool());
    ASSERT_TRUE(watcher.ask(QStringLiteral("wait-value 1.3.5.1 5000 %1").arg(gainAfter))
                    .value(QStringLiteral("ok"))
                    .toBool());
    // The reader's copies are stale: the case that matters.
    ASSERT_EQ(heldSources(reader.ask(QStringLiteral("sources 40"))), before);
    ASSERT_EQ(reader.ask(QStringLiteral("value 1.3.5.1")).value(QStringLiteral("value")).toInt(), gainBefore);

    const qsizetype mark = svc.bytesToSwitcher().size();
    for (const char* path : {"1.1", "1.3.5.1", "1.2.2.4"})
        EXPECT_EQ(reader.ask(QStringLiteral("refresh ") + QLatin1String(path))
                      .value(QStringLiteral("refreshed"))
                      .toString(),
                  QLatin1String(path));
    // A write of the value it now holds changes nothing either.
    EXPECT_EQ(reader.ask(QStringLiteral("gain 5 %1").arg(gainAfter)).value(QStringLiteral("value")).toInt(),
              gainAfter);
    // The watcher's take to output 10 marks the end: what the line carried
    // before it came from the reader.
    watcher.ask(QStringLiteral("connect 9 3"));
    const QByteArray marker = QByteArray::fromHex("fd0200090003");
    ASSERT_TRUE(svc.waitForBytes(marker, 5000));
    EXPECT_EQ(writtenBefore(svc.bytesToSwitcher(), mark, marker).toHex(), QByteArray());

    // The switcher keeps what it made; the reader now holds it.
    EXPECT_TRUE(svc.simInputs(41).contains(QStringLiteral("5")));
    EXPECT_EQ(simGain(svc.sim(), 5), gainAfter);
    EXPECT_EQ(heldSources(reader.ask(QStringLiteral("sources 40"))), after);
    EXPECT_EQ(reader.ask(QStringLiteral("value 1.3.5.1")).value(QStringLiteral("value")).toInt(), gainAfter);
    // Nothing is recorded for the reader: no take, no gain, no refusal.
    ASSERT_TRUE(svc.waitForActivity(QStringLiteral("input 4 to output 10"), 3000))
        << svc.activity().toStdString();
    const QString origin = firstConsumerOrigin(svc.activity());
    ASSERT_FALSE(origin.isEmpty()) << svc.activity().toStdString();
    EXPECT_FALSE(svc.activity().contains(origin)) << svc.activity().toStdString();
}

// PUT /api/v1/inputs/N/gain on the web API; the HTTP status (0 without an answer).
int webSetsGain(int port, const QByteArray& token, int input, int gain)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return 0;
    const QByteArray body = "{\"gain\": " + QByteArray::number(gain) + "}";
    socket.write("PUT /api/v1/inputs/" + QByteArray::number(input) +
                 "/gain HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QByteArray data;
    while (socket.waitForReadyRead(3000)) data += socket.readAll();
    data += socket.readAll();
    return data.mid(9, 3).toInt();
}

TEST(EmberReads, AGainAWebClientSetIsNotUndoneByARefresh)
{
    EmberService svc;
    ASSERT_TRUE(QDir().mkpath(svc.dataFolder()));
    QProcess add;
    add.start(QStringLiteral(ORVTOLKD_PATH),
              {QStringLiteral("--data"), svc.dataFolder(), QStringLiteral("--add-token"),
               QStringLiteral("web"), QStringLiteral("operator")});
    ASSERT_TRUE(add.waitForFinished(10000) && add.exitCode() == 0);
    const QByteArray token = add.readAllStandardOutput().trimmed();
    ASSERT_FALSE(token.isEmpty());
    const int webPort = freePort();
    ASSERT_GT(webPort, 0);
    ASSERT_TRUE(
        svc.start({QStringLiteral("--demo")}, {QStringLiteral("--http-port"), QString::number(webPort)}))
        << svc.log().toStdString();

    Consumer reader(svc.emberPort());
    ASSERT_TRUE(reader.connected());
    ASSERT_EQ(reader.ask(QStringLiteral("lookup 1.3.7.1")).value(QStringLiteral("found")).toInt(), 1);
    const int held = reader.ask(QStringLiteral("value 1.3.7.1")).value(QStringLiteral("value")).toInt();
    reader.ask(QStringLiteral("unsubscribe 1.3.7"));
    reader.ask(QStringLiteral("unsubscribe 1.3.7.1"));
    ASSERT_EQ(reader.ask(QStringLiteral("lookup 1.6.1")).value(QStringLiteral("found")).toInt(), 1);

    // The web client sets input 7 (channel 6): E3 06 <gain> <checksum> FF.
    const int gain = (held + 33) % 128;
    ASSERT_EQ(webSetsGain(webPort, token, 7, gain), 200);
    const QByteArray webFrame = QByteArray::fromHex("e306") + QByteArray(1, static_cast<char>(gain));
    ASSERT_TRUE(svc.waitForBytes(webFrame, 5000));
    ASSERT_EQ(reader.ask(QStringLiteral("value 1.3.7.1")).value(QStringLiteral("value")).toInt(), held);

    const QByteArray line = svc.bytesToSwitcher();
    const qsizetype mark = line.indexOf('\xFF', line.indexOf(webFrame)) + 1;  // after its end byte
    EXPECT_EQ(reader.ask(QStringLiteral("refresh 1.3.7.1")).value(QStringLiteral("refreshed")).toString(),
              QStringLiteral("1.3.7.1"));
    // The reader's own gain write on input 8 marks the end.
    const int next = (gain + 1) % 128;
    reader.ask(QStringLiteral("gain 8 %1").arg(next));
    const QByteArray marker = QByteArray::fromHex("e307") + QByteArray(1, static_cast<char>(next));
    ASSERT_TRUE(svc.waitForBytes(marker, 5000));
    EXPECT_EQ(writtenBefore(svc.bytesToSwitcher(), mark, marker).toHex(), QByteArray());
    EXPECT_EQ(simGain(svc.sim(), 7), gain);
    // The reader's one record is its write.
    ASSERT_TRUE(svc.waitForActivity(QStringLiteral("Ember+ 127.0.0.1:"), 3000))
        << svc.activity().toStdString();
    const QString origin = firstConsumerOrigin(svc.activity());
    ASSERT_FALSE(origin.isEmpty()) << svc.activity().toStdString();
    EXPECT_EQ(svc.activity().count(origin), 1) << svc.activity().toStdString();
}

TEST(EmberReads, LookingUpEveryParameterIsServedAndChangesNothing)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    const qsizetype mark = svc.bytesToSwitcher().size();
    Consumer reader(svc.emberPort());
    ASSERT_TRUE(reader.connected());
    // Every gain, mode and label of the 64 channels: 256 parameters.
    QStringList paths;
    for (int n = 1; n <= 64; ++n)
        paths << QStringLiteral("1.3.%1.1").arg(n) << QStringLiteral("1.4.%1.1").arg(n)
              << QStringLiteral("1.2.1.%1").arg(n - 1) << QStringLiteral("1.2.2.%1").arg(n - 1);
    const QJsonObject found = reader.ask(QStringLiteral("lookup ") + paths.join(QLatin1Char(' ')), 60000);
    EXPECT_EQ(found.value(QStringLiteral("found")).toInt(), 256)
        << QJsonDocument(found).toJson().toStdString();
    // Still served, and its first write after them is the first thing the
    // switcher hears: input 1 (channel 0) one step up.
    const int gain = reader.ask(QStringLiteral("value 1.3.1.1")).value(QStringLiteral("value")).toInt();
    const int next = (gain + 1) % 128;
    EXPECT_EQ(reader.ask(QStringLiteral("gain 1 %1").arg(next)).value(QStringLiteral("value")).toInt(), next);
    const QByteArray marker = QByteArray::fromHex("e300") + QByteArray(1, static_cast<char>(next));
    ASSERT_TRUE(svc.waitForBytes(marker, 5000));
    EXPECT_EQ(writtenBefore(svc.bytesToSwitcher(), mark, marker).toHex(), QByteArray());
    ASSERT_TRUE(svc.waitForActivity(QStringLiteral("Ember+ 127.0.0.1:"), 3000))
        << svc.activity().toStdString();
    const QString activity = svc.activity();
    EXPECT_FALSE(activity.contains(QStringLiteral("dropped"))) << activity.toStdString();
    EXPECT_FALSE(activity.contains(QStringLiteral("refused"))) << activity.toStdString();
    // The gain is its one record.
    const QString origin = firstConsumerOrigin(activity);
    ASSERT_FALSE(origin.isEmpty()) << activity.toStdString();
    EXPECT_EQ(activity.count(origin), 1) << activity.toStdString();
}

}  // namespace
