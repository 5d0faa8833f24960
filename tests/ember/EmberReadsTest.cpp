// Reads by a real Ember+ consumer (emberplus-connection) against the
// service: the consumer sends the elements it holds along with its
// GetDirectory and Subscribe commands (the matrix with every connection it
// knows, a parameter with its cached value), and none of that is taken for
// a write. A consumer whose copy went stale while the switcher changed its
// map and a gain refreshes it: nothing reaches the switcher, nothing is
// recorded, and it hears the switcher's state; a write of the value held
// sends nothing either. Looking up every parameter
// of the tree stays within the requests a consumer may make.
#include "EmberRun.h"

#include <QJsonArray>
#include <QRegularExpression>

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
