// The Ember+ provider in the real service against the switcher simulator,
// with emberplus-connection as the consumer: the tree it walks, a connect and
// a gain on the switcher's line to the byte, a refused connect, the
// switcher's own change at two consumers, and a consumer that sends garbage
// dropped while the other carries on.
#include "EmberRun.h"

#include "ember/S101.h"

#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The order is the consumer's own, unsorted here, so comparing with asSources() also needs
// ascending sources from the consumer. An answer without "sources", such as an error or the empty
// object after a timeout, gives an empty list and looks the same as an output with nothing
// connected.
std::vector<int> sourcesIn(const QJsonObject& o)
{
    std::vector<int> out;
    for (const QJsonValue& v : o.value(QStringLiteral("sources")).toArray()) out.push_back(v.toInt());
    return out;
}

// The simulator's inputs of an output as Ember+ sources (0-based, sorted).
std::vector<int> asSources(const QStringList& inputs)
{
    // Inputs "1" and "3" become sources 0 and 2. A word that is no number reads as 0 and so comes
    // out as -1, which matches no source.
    std::vector<int> out;
    for (const QString& i : inputs) out.push_back(i.toInt() - 1);
    std::sort(out.begin(), out.end());
    return out;
}

// Builds the command for Consumer::ask(): target 4 with sources 0 and 2 gives "wait-sources 4 5000
// 0 2". Keep `ms` below the 10000 that ask() waits by default; otherwise ask() may give up first,
// and the late answer would be read as the answer to the next command.
QString waitSources(int target, const std::vector<int>& sources, int ms = 5000)
{
    QString line = QStringLiteral("wait-sources %1 %2").arg(target).arg(ms);
    for (int s : sources) line += QStringLiteral(" %1").arg(s);
    return line;
}

TEST(EmberRun, TheConsumerWalksTheTreeAndFindsTheMatrixWithItsCountsLabelsAndConnections)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    // No wait is needed or made: the line must already be in the log when start() returns.
    ASSERT_TRUE(svc.log().contains(QStringLiteral("Ember+ on port %1").arg(svc.emberPort())))
        << svc.log().toStdString();
    Consumer c(svc.emberPort());
    // connected() takes the first line the consumer prints. It has to come before the first ask(),
    // which takes whatever line is next for its answer.
    ASSERT_TRUE(c.connected()) << c.errors().toStdString() << svc.log().toStdString();
    const QJsonObject tree = c.ask(QStringLiteral("walk"));
    ASSERT_FALSE(tree.contains(QStringLiteral("error"))) << QJsonDocument(tree).toJson().toStdString();
    EXPECT_EQ(tree.value(QStringLiteral("root")).toString(), QStringLiteral("orvtolk"));
    const QJsonObject m = tree.value(QStringLiteral("matrix")).toObject();
    EXPECT_EQ(m.value(QStringLiteral("identifier")).toString(), QStringLiteral("crosspoints"));
    EXPECT_EQ(m.value(QStringLiteral("type")).toString(), QStringLiteral("N_TO_N"));
    EXPECT_EQ(m.value(QStringLiteral("addressing")).toString(), QStringLiteral("LINEAR"));
    EXPECT_EQ(m.value(QStringLiteral("targetCount")).toInt(), 64);
    EXPECT_EQ(m.value(QStringLiteral("sourceCount")).toInt(), 64);
    EXPECT_EQ(m.value(QStringLiteral("targets")).toInt(), 64);
    EXPECT_EQ(m.value(QStringLiteral("sources")).toInt(), 64);
    EXPECT_EQ(m.value(QStringLiteral("labels")).toArray(), QJsonArray{QStringLiteral("1.2")});
    // The labels of a new database: targets are the outputs, sources the inputs.
    const QJsonObject targets = tree.value(QStringLiteral("targets")).toObject();
    const QJsonObject sources = tree.value(QStringLiteral("sources")).toObject();
    EXPECT_EQ(targets.size(), 64);
    EXPECT_EQ(sources.size(), 64);
    // Label keys count from 0 and the names from 1: key 4 is output 5, "Sta. 005", and key 2 below
    // is input 3, "Inpt 003".
    EXPECT_EQ(targets.value(QStringLiteral("4")).toString(), QStringLiteral("Sta. 005"));
    EXPECT_EQ(sources.value(QStringLiteral("2")).toString(), QStringLiteral("Inpt 003"));
    // Every connection as the switcher holds it.
    const QJsonObject connections = tree.value(QStringLiteral("connections")).toObject();
    EXPECT_EQ(connections.size(), 64);
    // Counts the crosspoints compared. Without it the loop would also pass if both sides were
    // empty for all 64 outputs.
    int made = 0;
    for (int output = 1; output <= 64; ++output) {
        const std::vector<int> sim = asSources(svc.simInputs(output));
        // The tree holds a bare array for each target, so it is wrapped in an object of the shape
        // sourcesIn() reads. Output 1 is found under key "0".
        const QJsonObject o{{QStringLiteral("sources"), connections.value(QString::number(output - 1))}};
        EXPECT_EQ(sourcesIn(o), sim) << "output " << output;
        made += static_cast<int>(sim.size());
    }
    EXPECT_GT(made, 0);  // the demonstration studio has crosspoints made
    // The gain, the mode and the link as parameters.
    EXPECT_EQ(c.ask(QStringLiteral("value 1.5")).value(QStringLiteral("value")).toBool(), true);
    // The same kind of request by identifiers instead of numbers. The parameter's description
    // carries the input's label, so input-3 must answer with the name that source 2 has in the
    // matrix.
    const QJsonObject gain = c.ask(QStringLiteral("value orvtolk.inputs.input-3.gain"));
    EXPECT_EQ(gain.value(QStringLiteral("description")).toString(), QStringLiteral("Inpt 003"))
        << QJsonDocument(gain).toJson().toStdString();
}

TEST(EmberRun, AConnectReachesTheSwitcherAsListenOnAndIsSeenOnceTheMapSaysSo)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer c(svc.emberPort());
    ASSERT_TRUE(c.connected());
    ASSERT_FALSE(c.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    const std::vector<int> before = sourcesIn(c.ask(QStringLiteral("sources 4")));
    ASSERT_EQ(before, asSources(svc.simInputs(5)));
    // Source 2 must be absent at the start: otherwise the connect would change nothing, and the
    // push_back below would list it twice in a set the consumer could not reach.
    ASSERT_EQ(std::count(before.begin(), before.end(), 2), 0);

    // Target 4 = output 5, source 2 = input 3: listen on, 0xFD mode 2.
    const QJsonObject answer = c.ask(QStringLiteral("connect 4 2"));
    EXPECT_TRUE(answer.value(QStringLiteral("answered")).toBool())
        << QJsonDocument(answer).toJson().toStdString();
    // Output and input go out counted from 0 in two bytes each: 00 04 is output 5, 00 02 is input
    // 3. The byte before ff is the sum of those before it without the fd: 2 + 4 + 2 = 8.
    EXPECT_TRUE(svc.waitForBytes(QByteArray::fromHex("fd020004000200"
                                                     "08ff"),
                                 5000));
    std::vector<int> after = before;
    after.push_back(2);
    std::sort(after.begin(), after.end());
    const QJsonObject seen = c.ask(waitSources(4, after));
    EXPECT_TRUE(seen.value(QStringLiteral("ok")).toBool()) << QJsonDocument(seen).toJson().toStdString();
    // The consumer's view and the simulator's own state are checked apart, since a provider could
    // show a connection that the switcher does not hold.
    EXPECT_EQ(asSources(svc.simInputs(5)), after);
    EXPECT_TRUE(svc.waitForActivity(QStringLiteral("Ember+ 127.0.0.1:"), 3000));

    // Disconnect: mode 0.
    c.ask(QStringLiteral("disconnect 4 2"));
    // The same crosspoint with mode 0, so the sum falls to 4 + 2 = 6. The trace is searched from
    // its beginning, and this frame differs from the connect's by its mode and sum.
    EXPECT_TRUE(svc.waitForBytes(QByteArray::fromHex("fd000004000200"
                                                     "06ff"),
                                 5000));
    EXPECT_TRUE(c.ask(waitSources(4, before)).value(QStringLiteral("ok")).toBool());

    // Absolute: on for the new, off for the rest, the break first (output 5
    // holds input 1 in the demonstration studio): the consumers never see
    // inputs 1 and 8 together.
    ASSERT_EQ(before, std::vector<int>{0});
    c.ask(QStringLiteral("absolute 4 7"));
    // Input 8 on output 5 is source 7: 2 + 4 + 7 = 13, 0x0d. The break below takes off source 0
    // with mode 0, so its sum is just the 4 of the output.
    const QByteArray make = QByteArray::fromHex("fd0200040007000dff");
    const QByteArray breakFirst = QByteArray::fromHex("fd00000400000004ff");
    EXPECT_TRUE(svc.waitForBytes(make, 5000));
    // One copy of the trace serves both searches, so that the two positions can be compared.
    // Waiting for the make is enough, as the break has to be in the trace before it.
    const QByteArray line = svc.bytesToSwitcher();
    // Needed beside the order check: a missing break gives -1, which is less than the position of
    // the make and would pass there.
    EXPECT_GE(line.lastIndexOf(breakFirst), 0);
    EXPECT_LT(line.lastIndexOf(breakFirst), line.lastIndexOf(make));
    EXPECT_TRUE(c.ask(waitSources(4, {7})).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(asSources(svc.simInputs(5)), std::vector<int>{7});
}

TEST(EmberRun, AConnectToAnInhibitedCrosspointIsRefusedAndLeavesTheConnectionAsItWas)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer c(svc.emberPort());
    ASSERT_TRUE(c.connected());
    ASSERT_FALSE(c.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    const std::vector<int> before = sourcesIn(c.ask(QStringLiteral("sources 4")));
    // A new database inhibits each output's own input: output 5, input 5.
    const QJsonObject answer = c.ask(QStringLiteral("connect 4 4"));
    EXPECT_TRUE(answer.value(QStringLiteral("answered")).toBool())
        << QJsonDocument(answer).toJson().toStdString();
    // A refusal is still an answer: it carries the sources the target had before, which is how the
    // consumer learns that its connect did not take.
    EXPECT_EQ(sourcesIn(answer), before);
    EXPECT_TRUE(svc.waitForActivity(
        QStringLiteral("refused (Action Not Allowed On Inhibited Crosspoint): input 5 to output 5"), 3000))
        << svc.activity().toStdString();
    // Nothing went to the switcher, and a later take shows the line is live.
    c.ask(QStringLiteral("connect 4 2"));
    // Gives the next check its meaning. A frame for the refused connect would have been sent
    // before this one, so once this one is in the trace the other can no longer be merely late.
    ASSERT_TRUE(svc.waitForBytes(QByteArray::fromHex("fd020004000200"
                                                     "08ff"),
                                 5000));
    // The refused take would have been mode 2, output 5, input 5, with the sum 2 + 4 + 4 = 10,
    // 0x0a. The two halves of the text join in the middle of a byte and are only valid hex
    // together.
    EXPECT_FALSE(
        svc.bytesToSwitcher().contains(QByteArray::fromHex("fd02000400040"
                                                           "00aff")));
    std::vector<int> expect = before;
    expect.push_back(2);
    std::sort(expect.begin(), expect.end());
    EXPECT_TRUE(c.ask(waitSources(4, expect)).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(asSources(svc.simInputs(5)), expect);
}

TEST(EmberRun, ATakeTheSwitcherDoesNotConfirmGivesTheConnectionBackUnchanged)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer c(svc.emberPort());
    ASSERT_TRUE(c.connected());
    ASSERT_FALSE(c.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    const std::vector<int> before = sourcesIn(c.ask(QStringLiteral("sources 9")));
    // Comes after start() and the walk, which need the switcher's replies. From here on the take
    // goes unconfirmed; an empty reply means the simulator accepted the command.
    EXPECT_TRUE(svc.sim().command(QStringLiteral("silent on")).isEmpty());
    const QJsonObject answer = c.ask(QStringLiteral("connect 9 3"));
    // The provider answers before the switcher's confirmation is due, so the first answer can only
    // say that the take is pending.
    EXPECT_EQ(answer.value(QStringLiteral("disposition")).toString(), QStringLiteral("PENDING"));
    EXPECT_TRUE(svc.waitForActivity(
        QStringLiteral("not confirmed by the switcher (mode 0x02, sent by Ember+ 127.0.0.1:"), 4000))
        << svc.activity().toStdString();
    // Asked only after the activity log has reported the missing confirmation; earlier, the take
    // could still be pending.
    EXPECT_EQ(sourcesIn(c.ask(QStringLiteral("sources 9"))), before);
}

TEST(EmberRun, AGainWriteReachesTheSwitcherAsTheExactGainFrame)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer c(svc.emberPort());
    ASSERT_TRUE(c.connected());
    // Input 3 is channel 2: 0xE3 02 100 (2 + 100) 0xFF.
    const QJsonObject answer = c.ask(QStringLiteral("gain 3 100"));
    EXPECT_EQ(answer.value(QStringLiteral("value")).toInt(), 100)
        << QJsonDocument(answer).toJson().toStdString();
    EXPECT_TRUE(svc.waitForBytes(QByteArray::fromHex("e3026466ff"), 5000));
    EXPECT_TRUE(svc.waitForActivity(QStringLiteral("Ember+ 127.0.0.1:"), 3000));
    // Out of the switcher's range: refused, nothing sent, the value kept.
    const QJsonObject refused = c.ask(QStringLiteral("gain 3 200"));
    EXPECT_EQ(refused.value(QStringLiteral("value")).toInt(), 100)
        << QJsonDocument(refused).toJson().toStdString();
    // 200 cut to seven bits is 72, 0x48, so the frame looked for is channel 2 with that value. The
    // sum and the end byte are left out of the search.
    EXPECT_FALSE(svc.bytesToSwitcher().contains(QByteArray::fromHex("e30248")));
}

TEST(EmberRun, ReadOnlyRefusesEveryWriteAndTheSwitcherHearsNothing)
{
    EmberService svc;
    // Must be written before start(), so that the service finds the setting when it comes up.
    ASSERT_TRUE(svc.setSetting(QStringLiteral("Ember Read Only"), QStringLiteral("Yes")));
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer c(svc.emberPort());
    ASSERT_TRUE(c.connected());
    ASSERT_FALSE(c.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    const std::vector<int> before = sourcesIn(c.ask(QStringLiteral("sources 4")));
    const QJsonObject answer = c.ask(QStringLiteral("connect 4 2"));
    EXPECT_TRUE(answer.value(QStringLiteral("answered")).toBool())
        << QJsonDocument(answer).toJson().toStdString();
    EXPECT_EQ(sourcesIn(answer), before);
    // The switcher has not reported its gains, so the provider's answer
    // carries no value and the consumer keeps the one it wrote: the refusal
    // shows on the line, where nothing goes out.
    const QJsonObject gain = c.ask(QStringLiteral("gain 3 100"));
    EXPECT_FALSE(gain.contains(QStringLiteral("error"))) << QJsonDocument(gain).toJson().toStdString();
    EXPECT_TRUE(
        svc.waitForActivity(QStringLiteral("refused (Ember Read Only is on): connection of output 5"), 3000))
        << svc.activity().toStdString();
    // Read after both writes have been answered and the connection's refusal is logged, so the
    // searches below do not run ahead of the requests.
    const QByteArray line = svc.bytesToSwitcher();
    EXPECT_FALSE(
        line.contains(QByteArray::fromHex("fd020004000200"
                                          "08ff")));
    // Only the start of the frame, channel 2 and value 100, so a match does not depend on the sum.
    EXPECT_FALSE(line.contains(QByteArray::fromHex("e30264")));
    EXPECT_EQ(asSources(svc.simInputs(5)), before);
}

TEST(EmberRun, AChangeTheSwitcherMakesReachesTwoConsumers)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer a(svc.emberPort());
    Consumer b(svc.emberPort());
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    // Both consumers walk the tree before the change, so each already holds the matrix and the
    // gain that the waits below look at.
    ASSERT_FALSE(a.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    ASSERT_FALSE(b.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));
    // Output 7 is target 6 and input 9 is source 8. The set is taken before the change and
    // extended by hand, so what the consumers must reach does not come from the state after it.
    std::vector<int> want = asSources(svc.simInputs(7));
    ASSERT_EQ(std::count(want.begin(), want.end(), 8), 0);
    // The switcher makes output 7 <- input 9 on its own.
    EXPECT_TRUE(svc.sim().command(QStringLiteral("xpoint 7 9 on")).isEmpty());
    want.push_back(8);
    std::sort(want.begin(), want.end());
    EXPECT_TRUE(a.ask(waitSources(6, want)).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(b.ask(waitSources(6, want)).value(QStringLiteral("ok")).toBool());
    // A gain the switcher reports reaches them too.
    EXPECT_TRUE(svc.sim().command(QStringLiteral("gain 4 77")).isEmpty());
    // In this path the 4 is input 4 itself, counted from 1, unlike the matrix, where input 4 would
    // be source 3.
    const QString wait = QStringLiteral("wait-value 1.3.4.1 5000 77");
    EXPECT_TRUE(a.ask(wait).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(b.ask(wait).value(QStringLiteral("ok")).toBool());
}

TEST(EmberRun, AConsumerSendingGarbageIsDroppedAndTheOtherKeepsWorking)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer good(svc.emberPort());
    ASSERT_TRUE(good.connected());
    ASSERT_FALSE(good.ask(QStringLiteral("walk")).contains(QStringLiteral("error")));

    // `what` names the case in a failure message; `reason` is the text the activity log must give
    // after " dropped: ".
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    // The Glow bytes open with 60 0b, which announces 11 bytes, but only 6 follow. emberFrames()
    // wraps them in proper framing, so the fault is met in the message and not in the frame.
    const std::vector<Case> cases{
        {"text", QByteArray("GET / HTTP/1.1\r\n\r\n"), "bytes outside an S101 frame"},
        // A well-framed S101 packet whose Glow is cut short.
        {"broken Glow", S101::emberFrames(QByteArray::fromHex("600b6b09a0076205")).first(),
         "a malformed Ember+ message"},
    };
    for (const Case& k : cases) {
        QTcpSocket bad;
        bad.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(svc.emberPort()));
        ASSERT_TRUE(bad.waitForConnected(3000)) << k.what;
        bad.write(k.bytes);
        bad.flush();
        // waitUntil() keeps the event loop running, and the socket needs that to send what is left
        // and to notice that the service has closed the connection.
        EXPECT_TRUE(waitUntil([&] { return bad.state() == QAbstractSocket::UnconnectedState; }, 5000))
            << k.what;
        // The log keeps growing over the cases, so each needs a reason of its own; with equal ones
        // the second would be satisfied by the first one's entry.
        EXPECT_TRUE(svc.waitForActivity(QStringLiteral(" dropped: ") + QLatin1String(k.reason), 3000))
            << k.what;
    }
    // The other consumer goes on: the switcher's change, and its own connect.
    EXPECT_TRUE(svc.sim().command(QStringLiteral("xpoint 12 3 on")).isEmpty());
    // Read after the simulator's change, so input 3 is already in the set and only the consumer's
    // own source 5 is added below. That source, input 6, must not be on output 12 yet, or it would
    // be listed twice.
    std::vector<int> want = asSources(svc.simInputs(12));
    EXPECT_TRUE(good.ask(waitSources(11, want)).value(QStringLiteral("ok")).toBool());
    good.ask(QStringLiteral("connect 11 5"));
    want.push_back(5);
    std::sort(want.begin(), want.end());
    EXPECT_TRUE(good.ask(waitSources(11, want)).value(QStringLiteral("ok")).toBool());
}

}  // namespace
