// The provider's limits in a run of its own (a fake serial port, the real
// database in a temporary folder, loopback sockets): the loopback address
// by default, the allowed hosts, the consumer cap, the request and queue
// caps, each a dropped consumer with its record while another goes on, and
// keep-alive answered.
#include "EmberInProcess.h"
#include "control/Salvos.h"
#include "core/TableCursor.h"
#include "ember/Ber.h"
#include "ember/EmberTree.h"
#include "ember/Glow.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Joins the frames of one message, so that a single write sends it however many packets it takes.
QByteArray frames(const QByteArray& glow)
{
    QByteArray out;
    for (const QByteArray& f : S101::emberFrames(glow)) out += f;
    return out;
}

// Adds nothing to the base; it gives these tests a suite name of their own.
class EmberLimitsTest : public EmberInProcess {};

TEST_F(EmberLimitsTest, ItListensOnLoopbackByDefaultAndAnswersKeepAlive)
{
    startWith({});
    ASSERT_TRUE(rt->ember().isListening()) << ui.messages.size();
    EXPECT_EQ(rt->ember().serverPort(), port);
    QTcpSocket s;
    ASSERT_TRUE(open(s));
    EXPECT_EQ(s.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    s.write(S101::keepAliveRequest());
    // TCP may deliver the answer in pieces, so the reads are added up until its length is reached.
    // The comparison after it then fails on extra bytes as well as on wrong ones.
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += s.readAll();
            return got.size() >= S101::keepAliveResponse().size();
        },
        3000));
    EXPECT_EQ(got, S101::keepAliveResponse());
    EXPECT_TRUE(noted(QStringLiteral("Ember+ provider listening on 127.0.0.1:%1").arg(port)));
}

TEST_F(EmberLimitsTest, AConsumerNotInTheAllowedHostsIsClosedAtOnce)
{
    startWith({{"Ember Allowed Hosts", QStringLiteral("192.0.2.7")}});
    ASSERT_TRUE(rt->ember().isListening());
    QTcpSocket s;
    // This succeeds for a refused consumer too: the system completes the TCP connection before the
    // provider sees it and closes it.
    ASSERT_TRUE(open(s));
    EXPECT_TRUE(closedByTheProvider(s));
    EXPECT_TRUE(noted(QStringLiteral("refused: not in Ember Allowed Hosts")));
    EXPECT_EQ(rt->ember().consumerCount(), 0);
}

TEST_F(EmberLimitsTest, AllowedHostsWithoutAnAddressOpenNothingAndSaySo)
{
    // Two names and no address. A list that yields no address must keep the port closed; to treat
    // it as no list would let in hosts the setting was meant to keep out.
    startWith({{"Ember Allowed Hosts", QStringLiteral("controller, desk")}});
    EXPECT_FALSE(rt->ember().isListening());
    EXPECT_EQ(rt->ember().listenFailure(), EmberProvider::ListenFailure::AllowedHosts);
    ASSERT_EQ(ui.messages.size(), 1U);
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Comm Error"));
    EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("The Ember+ provider is not available.")));
}

TEST_F(EmberLimitsTest, EachCapDropsTheConsumerOverItAndTheOthersGoOn)
{
    startWith({});
    ASSERT_TRUE(rt->ember().isListening());
    // A reference to the limits of the running provider, so a change counts from the next check
    // on. Each part below lowers one cap and puts it back, since a cap left low would drop a later
    // consumer for the wrong reason.
    EmberProvider::Limits& limits = rt->ember().limits();
    QTcpSocket good;
    ASSERT_TRUE(open(good));
    // Connected and answered before any cap is lowered: this is the consumer that must outlive all
    // the drops below.
    ASSERT_TRUE(answered(good));

    // Requests: a message of eight when five may come at once.
    limits.requestBurst = 5;
    // With five at once and one more a second, the eight requests of a single message cannot be
    // covered by waiting. The record quotes this number.
    limits.requestsPerSecond = 1;
    QTcpSocket asker;
    ASSERT_TRUE(open(asker));
    QByteArray eight;
    for (int k = 0; k < 8; ++k) eight += QByteArray::fromHex("a0076205a003020120");
    asker.write(frames(Ber::tlv(Ber::application(0), Ber::tlv(Ber::application(11), eight))));
    EXPECT_TRUE(closedByTheProvider(asker));
    EXPECT_TRUE(noted(QStringLiteral("dropped: more than 1 requests a second")));
    limits.requestBurst = 512;
    limits.requestsPerSecond = 256;

    // The queue: an answer larger than what may wait for a consumer.
    limits.queuedBytes = 200;
    QTcpSocket reader;
    ASSERT_TRUE(open(reader));
    // The same request that was answered with at least 100 bytes above; here its answer exceeds
    // 200 and costs the consumer its connection.
    reader.write(frames(kGetMatrixRequest));
    EXPECT_TRUE(closedByTheProvider(reader));
    EXPECT_TRUE(noted(QStringLiteral("dropped: more than 200 bytes waiting for it")));
    limits.queuedBytes = 1024 * 1024;

    // The count: with two served, a third is refused.
    limits.consumers = 2;
    QTcpSocket second;
    ASSERT_TRUE(open(second));
    // good and second make two. Waiting for the count ensures that second is taken in, and that
    // asker and reader no longer count, before third tries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rt->ember().consumerCount() == 2; }, 3000));
    QTcpSocket third;
    ASSERT_TRUE(open(third));
    EXPECT_TRUE(closedByTheProvider(third));
    EXPECT_TRUE(noted(QStringLiteral("refused: 2 consumers are served already")));

    // A frame over the frame cap.
    QTcpSocket big;
    // Raised before the connection is made: good and second are still there, so under a cap of two
    // this consumer would be refused for the count and its frame not looked at.
    limits.consumers = 64;
    ASSERT_TRUE(open(big));
    // A start byte and then plain bytes with no end, ten more than a frame may have: the drop has
    // to come while the frame is still open.
    big.write(QByteArray(1, '\xFE') + QByteArray(limits.s101.frameBytes + 10, '\x01'));
    EXPECT_TRUE(closedByTheProvider(big));
    EXPECT_TRUE(noted(QStringLiteral("dropped: an S101 frame over the size cap")));

    // The first one was served throughout.
    EXPECT_EQ(good.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(answered(good));
}

TEST_F(EmberLimitsTest, ALabelStoredInTheConfigurationReachesTheConsumersThatAskedForIt)
{
    startWith({});
    ASSERT_TRUE(rt->ember().isListening());
    QTcpSocket watcher;
    QTcpSocket other;
    ASSERT_TRUE(open(watcher));
    ASSERT_TRUE(open(other));
    // The watcher asks for the target labels (1.2.1), the other for the matrix only.
    const QByteArray getDirectory = Ber::tlv(Ber::application(2), Ber::field(0, Ber::integer(32)));
    watcher.write(frames(Glow::root(
        Glow::child(Glow::qualified(Glow::Type::QualifiedNode, {1, 2, 1}, {}, Glow::child(getDirectory))))));
    ASSERT_TRUE(answered(other));
    QByteArray seen;
    // Station 5 still has its first label here. Seeing it proves that the list has gone out, and
    // with it that the provider knows this consumer holds the labels, before the label is changed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seen += watcher.readAll();
            return seen.contains("Sta. 005");
        },
        3000));
    // What came so far is dropped on both sides, so that a label found later can only come from
    // the change.
    seen.clear();
    other.readAll();

    TableCursor* rs = sys.m.StationsRs;
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(rs->seek(5));
    ASSERT_TRUE(rs->edit());
    rs->setValue(QStringLiteral("Label"), QStringLiteral("Cam 5"));
    ASSERT_TRUE(rs->update());
    // The record was written through the cursor directly, so the test itself announces the change
    // that the provider listens for.
    emit sys.changes.labelsChanged(LabelTable::Outputs, 5, 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen += watcher.readAll();
            return seen.contains("Cam 5");
        },
        3000));
    // The watcher has its update by now; the short wait gives a message wrongly sent to the other
    // consumer time to arrive.
    QTest::qWait(50);
    EXPECT_FALSE(other.readAll().contains("Cam 5"));
}

TEST_F(EmberLimitsTest, ASalvoIsListedUnderSalvosAndAnInvokeOfItsRecallStartsItUnlessReadOnly)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read only" : "read and write");
        notes.clear();
        // The first round's run must be gone before startWith builds the next. Without the reset,
        // the old Runtime would live on until the new one is assigned over it, and two would share
        // sys for a while.
        rt.reset();
        startWith({{"Ember Read Only", readOnly ? QStringLiteral("Yes") : QStringLiteral("No")}});
        ASSERT_TRUE(rt->ember().isListening());
        Salvo salvo;
        salvo.name = QStringLiteral("Morning news");
        salvo.note = QStringLiteral("Studio A on air");
        salvo.outputs[2] = SalvoOutput{0, {3}};
        ASSERT_TRUE(rt->salvos().store(salvo, QString(), QStringLiteral("test")).done);
        QList<QString> origins;
        QObject::connect(&rt->salvos().recaller(), &SalvoRecall::finished,
                         [&](const SalvoRecall::Outcome& o) { origins << o.origin; });

        QTcpSocket s;
        ASSERT_TRUE(open(s));
        const QByteArray getDirectory = Ber::tlv(Ber::application(2), Ber::field(0, Ber::integer(32)));
        const auto askFor = [&](const Glow::Path& path) {
            s.write(frames(Glow::root(Glow::child(
                Glow::qualified(Glow::Type::QualifiedNode, path, {}, Glow::child(getDirectory))))));
        };
        // The Glow of every message the provider sent, S101 taken off.
        QByteArray seen;
        // Kept outside waitFor, because a frame may be split between two reads and the decoder
        // holds its first half.
        S101::Decoder decoder;
        // Searches all Glow gathered since seen was last cleared, not just the newest message.
        // Searching the raw bytes would miss text that is split over packets or holds an escape.
        const auto waitFor = [&](const QByteArray& part) {
            return QTest::qWaitFor(
                [&] {
                    const QByteArray bytes = s.readAll();
                    std::vector<S101::Message> messages;
                    decoder.feed(bytes.constData(), bytes.size(), messages);
                    for (const S101::Message& m : messages) seen += m.glow;
                    return seen.contains(part);
                },
                3000);
        };
        // The list names the salvo in the node's description, the node by its number.
        askFor({1, 7});
        // The second half looks in what waitFor has just gathered, so the order of the two
        // matters.
        EXPECT_TRUE(waitFor("Morning news") && seen.contains("salvo-1"));
        // Its node holds the recall function, described by the salvo's note.
        askFor({1, 7, 1});
        EXPECT_TRUE(waitFor("Studio A on air") && seen.contains("recall"));

        // An Invoke of 1.7.1.1 "recall", invocation 7: [2] Invocation { [0] 7 }.
        seen.clear();
        // Command 33 is the Invoke. The invocation travels in the command's field 2, and its
        // number 7 comes back in the result, which is how a consumer matches an answer to its
        // call.
        const QByteArray invoke =
            Ber::tlv(Ber::application(2),
                     Ber::field(0, Ber::integer(33)) +
                         Ber::field(2, Ber::tlv(Ber::application(22), Ber::field(0, Ber::integer(7)))));
        s.write(frames(Glow::root(Glow::child(
            Glow::qualified(Glow::Type::QualifiedFunction, {1, 7, 1, 1}, {}, Glow::child(invoke))))));
        // The answer: a root holding the invocation result for 7, with its success.
        const QByteArray result = Ber::field(0, Ber::integer(7)) + Ber::field(1, Ber::boolean(!readOnly));
        // A refused recall is answered as well, with success false: in the read only round the
        // expected bytes end in a false boolean.
        EXPECT_TRUE(waitFor(result)) << seen.toHex().toStdString();
        if (readOnly) {
            EXPECT_TRUE(
                noted(QStringLiteral("refused (Ember Read Only is on): recall of salvo \"Morning news\"")));
            EXPECT_TRUE(seen.contains("Ember Read Only is on"));
            // Nothing can be waited for when nothing should happen, so a recall started by mistake
            // gets 200 ms to finish and show up in origins.
            QTest::qWait(200);
            EXPECT_TRUE(origins.isEmpty());
        } else {
            // The answer to the Invoke does not stand for the end of the recall, which is reported
            // by its own signal.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !origins.isEmpty(); }, 3000));
            EXPECT_TRUE(origins.first().startsWith(QStringLiteral("Ember+ 127.0.0.1:")))
                << origins.first().toStdString();
        }
    }
}

TEST_F(EmberLimitsTest, EachSalvoChangeReachesTheHoldersOfTheListOnItsOwnNeverTheListAgain)
{
    startWith({});
    Salvos& salvos = rt->salvos();
    // An ASSERT returns from the function it stands in, so a failed store ends this lambda and not
    // the test.
    const auto save = [&](const char* name) {
        Salvo salvo;
        salvo.name = QString::fromLatin1(name);
        salvo.outputs[2] = SalvoOutput{0, {3}};
        ASSERT_TRUE(salvos.store(salvo, QString(), QStringLiteral("test")).done);
    };
    // Stored before the list is asked for, so it is in the first answer and has number 1.
    save("Morning news");
    QTcpSocket holder;
    QTcpSocket other;  // holds the matrix only
    ASSERT_TRUE(open(holder) && open(other));
    const QByteArray getDirectory = Ber::tlv(Ber::application(2), Ber::field(0, Ber::integer(32)));
    holder.write(frames(Glow::root(
        Glow::child(Glow::qualified(Glow::Type::QualifiedNode, {1, 7}, {}, Glow::child(getDirectory))))));
    ASSERT_TRUE(answered(other));
    other.readAll();
    // Each message the holder gets, its Glow with S101 taken off.
    S101::Decoder decoder;
    std::vector<QByteArray> got;
    // n counts from the start of the connection, not from the last call: 1 is the list, 2 the new
    // salvo, 3 the rename, 4 the opened node, 5 the new note. A list sent again in between would
    // shift the count and fail the next comparison.
    const auto waitForMessages = [&](size_t n) {
        return QTest::qWaitFor(
            [&] {
                const QByteArray bytes = holder.readAll();
                std::vector<S101::Message> messages;
                decoder.feed(bytes.constData(), bytes.size(), messages);
                for (const S101::Message& m : messages) got.push_back(m.glow);
                return got.size() >= n;
            },
            3000);
    };
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(got.back().contains("Morning news"));
    // A salvo node as it goes out: salvo-N, the name as description, online or not.
    const auto salvoNode = [](int number, const char* name, bool online) {
        return Glow::child(
            Glow::qualified(Glow::Type::QualifiedNode, {1, 7, number},
                            Ber::set(Ber::field(0, Ber::utf8(QStringLiteral("salvo-%1").arg(number))) +
                                     Ber::field(1, Ber::utf8(QString::fromLatin1(name))) +
                                     Ber::field(3, Ber::boolean(online)))));
    };

    // A new one, with a dot in its name: the lone node 1.7.2 and nothing else.
    save("Show 1.5");
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(got.back().toHex(), Glow::root(salvoNode(2, "Show 1.5", true)).toHex());
    // Renamed: its number names nothing any more, the new name has a new one.
    ASSERT_TRUE(
        salvos
            .rename(QStringLiteral("Morning news"), QStringLiteral("Morning news B"), QStringLiteral("test"))
            .done);
    ASSERT_TRUE(waitForMessages(3));
    // Both halves of the rename come in one message: number 1 goes offline under its old name, and
    // the new name gets 3, since 2 belongs to "Show 1.5".
    EXPECT_EQ(got.back().toHex(),
              Glow::root(salvoNode(1, "Morning news", false) + salvoNode(3, "Morning news B", true)).toHex());
    // A new note: the recall function, described by it, with its one
    // string result, to those that opened the salvo's node.
    holder.write(frames(Glow::root(
        Glow::child(Glow::qualified(Glow::Type::QualifiedNode, {1, 7, 3}, {}, Glow::child(getDirectory))))));
    ASSERT_TRUE(waitForMessages(4));
    Salvo edited;
    ASSERT_TRUE(salvos.find(QStringLiteral("Morning news B"), &edited));
    edited.note = QStringLiteral("Studio B");
    // Stored over itself with its name unchanged, so it keeps number 3 and the update can be
    // expected at 1.7.3.1.
    ASSERT_TRUE(salvos.store(edited, edited.name, QStringLiteral("test")).done);
    ASSERT_TRUE(waitForMessages(5));
    const QByteArray outcome = Ber::field(
        0, Ber::tlv(Ber::application(21),
                    Ber::field(0, Ber::integer(3)) + Ber::field(1, Ber::utf8(QStringLiteral("outcome")))));
    // The note describes the function and is no part of the salvo's node, so the function comes
    // alone.
    EXPECT_EQ(
        got.back().toHex(),
        Glow::root(Glow::child(Glow::qualified(Glow::Type::QualifiedFunction, {1, 7, 3, 1},
                                               Ber::set(Ber::field(0, Ber::utf8(QStringLiteral("recall"))) +
                                                        Ber::field(1, Ber::utf8(QStringLiteral("Studio B"))) +
                                                        Ber::field(3, Ber::sequence(outcome))))))
            .toHex());
    QTest::qWait(100);
    EXPECT_TRUE(other.readAll().isEmpty());  // it never asked for the salvos
}

TEST_F(EmberLimitsTest, ASalvosNumberNeverNamesAnotherSalvoWhileTheProgramRuns)
{
    startWith({});
    Salvos& salvos = rt->salvos();
    const auto save = [&](const char* name) {
        Salvo salvo;
        salvo.name = QString::fromLatin1(name);
        salvo.outputs[2] = SalvoOutput{0, {3}};
        ASSERT_TRUE(salvos.store(salvo, QString(), QStringLiteral("test")).done);
    };
    // A tree of the test's own on the same salvos, asked directly without a consumer; the numbers
    // checked here are those this tree gives out.
    EmberTree tree(sys);
    tree.setSalvos(&salvos);
    // "(none)" stands for a number that names no salvo, so such numbers compare like the others.
    const auto nameAt = [&](int number) {
        Salvo salvo;
        return tree.salvoAt(number, &salvo) ? salvo.name : QStringLiteral("(none)");
    };
    save("Rehearsal");
    save("Morning news");
    // This first question also fixes the numbers, so it has to come before the changes below:
    // "Rehearsal" was stored first but gets 2.
    EXPECT_EQ(nameAt(1), QStringLiteral("Morning news"));  // name order at the first listing
    EXPECT_EQ(nameAt(2), QStringLiteral("Rehearsal"));

    ASSERT_TRUE(salvos.remove(QStringLiteral("Morning news"), QStringLiteral("test")).done);
    save("Match day");
    ASSERT_TRUE(
        salvos.rename(QStringLiteral("Rehearsal"), QStringLiteral("Rehearsal B"), QStringLiteral("test"))
            .done);
    // Numbers 1 and 2 stay empty after a removal and a rename, though two salvos have come in
    // since. A consumer that still holds 1.7.1 must get nothing, not recall "Match day". A renamed
    // salvo counts as a new one, and numbering goes on at 3.
    EXPECT_EQ(nameAt(1), QStringLiteral("(none)"));
    EXPECT_EQ(nameAt(2), QStringLiteral("(none)"));
    EXPECT_EQ(nameAt(3), QStringLiteral("Match day"));
    EXPECT_EQ(nameAt(4), QStringLiteral("Rehearsal B"));
    const auto listing = tree.directory(EmberTree::salvosPath(), false);
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->contains("Match day"));
    // A retired number leaves no trace in the listing: the removed salvo is gone from it.
    EXPECT_FALSE(listing->contains("Morning news"));
}

}  // namespace
