// Each actor's preset: selected changes send nothing, Take sends exactly
// them at the switcher's pace (breaks first, each confirmed before the
// next), Clear sends nothing, a lock or an inhibit marks a change at once,
// and a preset is kept while the link is down. The switcher is played by a
// small state machine on the fake port that applies each take frame and
// answers it with the output's map frame, as the real one does.
#include "ControlFixture.h"

#include "control/OutputLocks.h"
#include "control/Presets.h"
#include "control/Salvos.h"
#include "serial/Senders.h"

#include <QTimer>

#include <array>
#include <tuple>
#include <vector>

namespace presets_test {

using Kind = CommandOutcome::Kind;
using T = std::tuple<int, int, int>;  // output, input, mode byte

// Tokens made here share one address, so name and id tell them apart. Two tokens with the same
// name and different ids count as different actors, each with its own preset.
Actor token(const QString& name, const QByteArray& id, ActorRole role = ActorRole::Operator)
{
    return Actor::webToken(name, role, id, QStringLiteral("127.0.0.1"));
}

// Plays the switcher against the real command path. The fixture's map is the switcher's own state;
// the model in sys.m learns of it through report(), so a take shows in the model after the reply
// frame and not when it is written.
class PresetsTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Salvos comes first because Presets is built on its recaller. Salvo recalls and preset
        // takes therefore run through the same SalvoRecall, which is why one can find the other
        // busy.
        salvos = std::make_unique<Salvos>(sys, *commands);
        presets = std::make_unique<Presets>(sys, *commands, salvos->recaller());
        sys.m.TakeConfirmTimeout = 60;
        for (auto& s : map) s = QString(64, QLatin1Char('0'));
        link->setLinkStatus(true);
        // The map counts as complete once the 64 outputs have been reported, and the tests start
        // from that state with every output silent.
        for (int o = 1; o <= 64; ++o) report(o);
        ASSERT_TRUE(sys.m.MapComplete);
        port.onWrite = [this] { onWrite(); };
    }
    void TearDown() override
    {
        // The callback captures this and reads commands and map, so it is unhooked before anything
        // it uses goes. Presets is then released ahead of the Salvos whose recaller it was given.
        port.onWrite = {};
        presets.reset();
        salvos.reset();
        ControlTest::TearDown();
    }

    // Cuts the written bytes into frames at 0xFF, records those that parse as takes, applies them
    // to map and schedules the reply. The reply comes from a timer, so the confirming map frame
    // arrives from the event loop and not inside the write that caused it.
    void onWrite()
    {
        const QByteArray wire = port.takeWritten();
        for (qsizetype start = 0; start < wire.size();) {
            const qsizetype end = wire.indexOf(static_cast<char>(0xFF), start);
            // A tail without its 0xFF is not a whole frame and is left unparsed.
            if (end < 0) break;
            const QByteArray frame = wire.mid(start, end - start + 1);
            start = end + 1;
            TakeFrame t;
            if (ParseTakeFrame(frame, &t) != 0) continue;
            takesOnWire.emplace_back(t.output, t.input, t.mode);
            // The count is taken after the frame is recorded, so 2 means the second take, and the
            // default 0 matches none. The frame appears in takesOnWire but is neither applied nor
            // answered.
            if (dropLinkAtTake == static_cast<int>(takesOnWire.size())) {
                // The switcher falls silent here; the supervision soon calls the link down.
                QTimer::singleShot(5, &context, [this] { link->setLinkStatus(false); });
                continue;
            }
            // Keeps the highest number of unconfirmed takes seen as a frame goes out. The take
            // being written is not in the count yet, so 0 at the end means none was written while
            // another was still waiting.
            pendingAtWrite = std::max(pendingAtWrite, commands->takes().pendingCount());
            QString& inputs = map[static_cast<size_t>(t.output - 1)];
            // Mode 0x03 empties the output before its own input is set: with inputs 1 and 2 held,
            // a 0x03 take of input 4 leaves only 4.
            if (t.mode == 0x03) inputs = QString(64, QLatin1Char('0'));
            // Bit 0x02 tells a make from a break: 0x02, 0x03 and 0x8A have it and switch the input
            // on, 0x00 and 0x84 lack it and switch it off.
            inputs[t.input - 1] = (t.mode & 0x02) != 0 ? QLatin1Char('1') : QLatin1Char('0');
            QTimer::singleShot(1, &context, [this, o = t.output] { report(o); });
        }
    }
    void report(int output) { switcherReports(output, map[static_cast<size_t>(output - 1)]); }
    // Sets the output to exactly these inputs, dropping what it held, and reports it at once so
    // that the model agrees before the test goes on.
    void hold(int output, std::initializer_list<int> inputs)
    {
        QString& s = map[static_cast<size_t>(output - 1)];
        s = QString(64, QLatin1Char('0'));
        for (int i : inputs) s[i - 1] = QLatin1Char('1');
        report(output);
    }
    // Keeps the order selected() gives, so a comparison also checks the order in which the changes
    // would be taken.
    std::vector<T> selectedOf(const Actor& a) const
    {
        std::vector<T> out;
        for (const Presets::Selected& s : presets->selected(a))
            out.emplace_back(s.xp.output, s.xp.input, s.mode.byte);
        return out;
    }
    // Takes the actor's preset and waits for its outcome.
    SalvoRecall::Outcome takeAll(const Actor& a)
    {
        int done = 0;
        // Connected before the take so that the signal cannot be missed, and disconnected before
        // returning because the lambda refers to the local counter.
        const QMetaObject::Connection c =
            QObject::connect(presets.get(), &Presets::taken, &context, [&] { ++done; });
        const CommandOutcome out = presets->take(a);
        EXPECT_EQ(out.kind, Kind::Sent) << out.text.toStdString();
        EXPECT_TRUE(waitUntil([&] { return done > 0; }, 10000));
        QObject::disconnect(c);
        return salvos->recaller().lastOutcome();
    }
    // Sent here means the change was accepted into the preset; nothing goes on the wire. The
    // ASSERT leaves only this helper, so after a failure the calling test still runs on.
    void select(const Actor& a, int output, int input, int mode)
    {
        const CommandOutcome out = presets->select(a, {output, input}, TakeMode::of(mode));
        ASSERT_EQ(out.kind, Kind::Sent) << out.text.toStdString();
    }

    // Counts changed() of every preset from now on.
    int& countChanges()
    {
        // Call this once in a test, since a second call would connect again and count each signal
        // twice. The returned reference lets a test set the count back to 0 before the step it
        // measures.
        QObject::connect(presets.get(), &Presets::changed, &context, [this] { ++changes; });
        return changes;
    }

    std::unique_ptr<Salvos> salvos;
    std::unique_ptr<Presets> presets;
    int changes = 0;
    // Indexed by output - 1, then by input - 1; '1' means the output hears that input.
    std::array<QString, 64> map;
    std::vector<T> takesOnWire;
    int pendingAtWrite = 0;
    int dropLinkAtTake = 0;  // the switcher goes silent at this take and the link down
    const Actor desk = Actor::desk(QStringLiteral("Crosspoint view"));
};

TEST_F(PresetsTest, SelectedChangesSendNothingAndTakeSendsExactlyThemConfirmedBreaksFirst)
{
    hold(1, {2, 3});
    hold(4, {7});
    int& changed = countChanges();
    select(desk, 2, 5, 0x02);  // listen on
    select(desk, 1, 2, 0x00);  // listen off
    select(desk, 3, 4, 0x8A);  // priority listen on
    select(desk, 4, 7, 0x84);  // call off
    QCoreApplication::processEvents();
    EXPECT_TRUE(takesOnWire.empty());
    EXPECT_EQ(commands->takes().pendingCount(), 0);
    EXPECT_EQ(changed, 4);
    // Selected in the order 2, 1, 3, 4, the changes come back with the breaks of outputs 1 and 4
    // first, then the makes of 2 and 3, each group by output.
    EXPECT_EQ(selectedOf(desk), (std::vector<T>{{1, 2, 0x00}, {4, 7, 0x84}, {2, 5, 0x02}, {3, 4, 0x8A}}));

    const SalvoRecall::Outcome out = takeAll(desk);
    EXPECT_EQ(takesOnWire, (std::vector<T>{{1, 2, 0x00}, {4, 7, 0x84}, {2, 5, 0x02}, {3, 4, 0x8A}}));
    // Each went out once the switcher had confirmed the one before.
    EXPECT_EQ(pendingAtWrite, 0);
    EXPECT_TRUE(out.preset);
    // The outputs reached are listed by number, not in the order their takes went out (1, 4, 2,
    // 3).
    EXPECT_EQ(out.reached, (QList<int>{1, 2, 3, 4}));
    EXPECT_TRUE(out.missed.empty());
    EXPECT_EQ(out.takesSent, 4);
    EXPECT_EQ(sys.m.XpointMap.at(2, 5), 1);
    EXPECT_EQ(sys.m.XpointMap.at(1, 2), 0);
    // Output 1 held inputs 2 and 3; the break of 2 must leave 3 alone.
    EXPECT_EQ(sys.m.XpointMap.at(1, 3), 1);
    EXPECT_TRUE(presets->selected(desk).empty());
    EXPECT_EQ(out.summary(), QStringLiteral("Preset of Crosspoint view taken: 4 of 4 outputs reached"));
    // The selections, the take and its takes are recorded with the actor.
    const QStringList preset = recordsOf(QStringLiteral("Preset"));
    // TakeText has the input first, the reverse of a crosspoint's output and input: this is input
    // 5 on output 2.
    EXPECT_EQ(preset.first(), QStringLiteral("Crosspoint view: selected ") + TakeText(5, 2, 0x02));
    EXPECT_EQ(preset.last(), out.summary());
    EXPECT_TRUE(
        recordsOf(QStringLiteral("Take")).first().startsWith(QStringLiteral("Preset (Crosspoint view): ")));
}

TEST_F(PresetsTest, ASecondChangeReplacesTheFirstAndATakeReplacesItsOutputsChanges)
{
    hold(6, {1, 2});
    select(desk, 5, 3, 0x02);
    select(desk, 5, 3, 0x8A);  // the same crosspoint: replaced
    select(desk, 6, 9, 0x02);
    select(desk, 6, 1, 0x00);
    select(desk, 6, 4, 0x03);  // input 4 only: the output's changes before it go
    select(desk, 6, 8, 0x02);  // after the take: kept beside it
    select(desk, 7, 2, 0x00);  // the map shows it already: not sent
    // The 0x03 take removed the earlier changes of inputs 9 and 1 on output 6. It stands among the
    // makes and ahead of input 8; sent after it, it would wipe input 8 again.
    EXPECT_EQ(selectedOf(desk), (std::vector<T>{{7, 2, 0x00}, {5, 3, 0x8A}, {6, 4, 0x03}, {6, 8, 0x02}}));
    // The result tells whether there was a change to remove, so the second call returns false.
    EXPECT_TRUE(presets->unselect(desk, {5, 3}));
    EXPECT_FALSE(presets->unselect(desk, {5, 3}));

    const SalvoRecall::Outcome out = takeAll(desk);
    EXPECT_EQ(takesOnWire, (std::vector<T>{{6, 4, 0x03}, {6, 8, 0x02}}));
    // Output 7 counts as reached although no take went out for it, because the map already shows
    // input 2 off there. Output 5 is absent since its only change was unselected.
    EXPECT_EQ(out.reached, (QList<int>{6, 7}));
    EXPECT_EQ(SalvoPlan::liveOutput(sys.m, 6).inputs, (QList<int>{4, 8}));
}

TEST_F(PresetsTest, ClearSendsNothingAndAnEmptyPresetIsNotTaken)
{
    select(desk, 2, 5, 0x02);
    select(desk, 3, 5, 0x02);
    presets->clear(desk);
    EXPECT_TRUE(presets->selected(desk).empty());
    EXPECT_EQ(recordsOf(QStringLiteral("Preset")).last(),
              QStringLiteral("Crosspoint view: cleared the preset (2 changes)"));
    const CommandOutcome out = presets->take(desk);
    // The refusal comes before any run begins, so the recaller stays idle and no taken() is to be
    // waited for.
    EXPECT_EQ(out.refusal, Refusal::Empty);
    QCoreApplication::processEvents();
    EXPECT_TRUE(takesOnWire.empty());
    EXPECT_FALSE(salvos->recaller().running());
}

TEST_F(PresetsTest, AnInhibitedOrLockedSelectionIsMarkedAtOnceAndKeptAtTheTake)
{
    const Actor eng = token(QStringLiteral("eng"), "eng-id", ActorRole::Engineer);
    // A toggle, so the same call further down lifts the inhibit again.
    ASSERT_TRUE(commands->toggleInhibit({4, 6}, desk).sent());
    int& changed = countChanges();
    select(desk, 4, 6, 0x02);
    select(desk, 5, 1, 0x02);
    select(desk, 8, 1, 0x02);
    std::vector<Presets::Selected> s = presets->selected(desk);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].refusal, Refusal::Inhibited);
    EXPECT_EQ(s[0].refused, QStringLiteral("Action Not Allowed On Inhibited Crosspoint"));
    EXPECT_FALSE(s[1].refused);

    // A lock set after the selection marks it, and the preset hears of it.
    changed = 0;
    // The changes already selected on output 5 are judged anew when the lock is set, without the
    // preset being touched.
    ASSERT_TRUE(commands->setLock(5, true, eng).sent());
    EXPECT_EQ(changed, 1);
    s = presets->selected(desk);
    EXPECT_EQ(s[1].refusal, Refusal::Locked);
    EXPECT_TRUE(s[1].refused->startsWith(QStringLiteral("locked by eng at ")));
    // The lock's holder takes on its output: its own selection is not marked.
    select(eng, 5, 2, 0x02);
    EXPECT_FALSE(presets->selected(eng)[0].refused);

    // Marked changes do not hold up the rest: of the three outputs, 8 is taken while 4 and 5 are
    // reported as missed with their reasons.
    const SalvoRecall::Outcome out = takeAll(desk);
    EXPECT_EQ(takesOnWire, (std::vector<T>{{8, 1, 0x02}}));
    EXPECT_EQ(out.reached, QList<int>{8});
    ASSERT_EQ(out.missed.size(), 2u);
    EXPECT_EQ(out.missed[0].output, 4);
    EXPECT_EQ(out.missed[0].why, SalvoRecall::Why::Inhibited);
    EXPECT_EQ(out.missed[1].output, 5);
    EXPECT_EQ(out.missed[1].why, SalvoRecall::Why::Locked);
    // What the gate refused stays, marked.
    EXPECT_EQ(selectedOf(desk), (std::vector<T>{{4, 6, 0x02}, {5, 1, 0x02}}));

    // The inhibit lifted, its mark goes at once.
    changed = 0;
    ASSERT_TRUE(commands->toggleInhibit({4, 6}, desk).sent());
    EXPECT_GE(changed, 1);
    EXPECT_FALSE(presets->selected(desk)[0].refused);
}

TEST_F(PresetsTest, APresetIsKeptThroughLinkLossAndNotSentWhileTheLinkIsDown)
{
    select(desk, 2, 5, 0x02);
    select(desk, 3, 6, 0x02);
    link->setLinkStatus(false);
    // Called directly because takeAll() expects the take to start and would wait for a taken()
    // that does not come from a refused one.
    const CommandOutcome down = presets->take(desk);
    EXPECT_EQ(down.kind, Kind::NotConnected);
    QCoreApplication::processEvents();
    EXPECT_TRUE(takesOnWire.empty());
    EXPECT_EQ(presets->count(desk), 2);
    EXPECT_TRUE(
        recordsOf(QStringLiteral("Preset")).last().startsWith(QStringLiteral("Crosspoint view: refused (")));

    // The link alone is enough for the kept preset to go out; the test sends no new map before the
    // take.
    link->setLinkStatus(true);
    const SalvoRecall::Outcome out = takeAll(desk);
    EXPECT_EQ(takesOnWire, (std::vector<T>{{2, 5, 0x02}, {3, 6, 0x02}}));
    EXPECT_EQ(out.reached.size(), 2);
}

TEST_F(PresetsTest, ATakeTheLinkStopsGivesTheChangesItDidNotReachBack)
{
    select(desk, 2, 5, 0x02);
    select(desk, 3, 6, 0x02);
    select(desk, 4, 7, 0x02);
    // Take 1 is confirmed, take 2 is written but gets no answer before the link goes down, and
    // take 3 is not written.
    dropLinkAtTake = 2;
    const SalvoRecall::Outcome out = takeAll(desk);
    EXPECT_TRUE(out.linkLost);
    EXPECT_EQ(takesOnWire, (std::vector<T>{{2, 5, 0x02}, {3, 6, 0x02}}));
    EXPECT_EQ(out.reached, QList<int>{2});
    // The take the switcher never answered went out: it is not put back; the
    // one the link stopped before it went is.
    EXPECT_EQ(selectedOf(desk), (std::vector<T>{{4, 7, 0x02}}));
    EXPECT_EQ(
        recordsOf(QStringLiteral("Preset")).last(),
        QStringLiteral("Crosspoint view: 1 change back in the preset: the take did not reach 1 output"));
}

// A role, a read-only consumer or a number out of range is refused when selecting, unlike a lock
// or an inhibit, which can be lifted and so only marks the change.
TEST_F(PresetsTest, OnlyWhatCanNeverBeTakenIsRefusedAtTheSelection)
{
    struct Case {
        const char* what;
        Actor actor;
        Crosspoint xp;
        Refusal why;
    };
    // The two ranges are tried just past their ends: output 65 is one above the last, input 0 one
    // below the first.
    const std::vector<Case> cases = {
        {"a monitor", token(QStringLiteral("mon"), "mon-id", ActorRole::Monitor), {2, 3}, Refusal::Role},
        {"a read-only consumer",
         Actor::emberConsumer(QStringLiteral("127.0.0.1:9100"), true),
         {2, 3},
         Refusal::ReadOnly},
        {"an output out of range", desk, {65, 3}, Refusal::OutOfRange},
        {"an input out of range", desk, {2, 0}, Refusal::OutOfRange},
    };
    for (const Case& c : cases) {
        // The number of records is compared before and after, so a refusal recorded twice fails as
        // well as one not recorded.
        const qsizetype before = recordsOf(QStringLiteral("Preset")).size();
        const CommandOutcome out = presets->select(c.actor, c.xp, TakeMode::of(0x02));
        EXPECT_EQ(out.refusal, c.why) << c.what;
        EXPECT_EQ(presets->count(c.actor), 0) << c.what;
        // The gate's record, once, naming the actor.
        const QStringList after = recordsOf(QStringLiteral("Preset"));
        ASSERT_EQ(after.size(), before + 1) << c.what;
        EXPECT_TRUE(after.last().startsWith(c.actor.origin + QStringLiteral(": refused ("))) << c.what;
    }
}

TEST_F(PresetsTest, EachActorHasItsOwnPresetAndANewTokenOfAnOldNameStartsEmpty)
{
    const Actor anna = token(QStringLiteral("anna"), "anna-1");
    const Actor bob = token(QStringLiteral("bob"), "bob-1");
    const Actor annaAgain = token(QStringLiteral("anna"), "anna-2");
    select(anna, 2, 5, 0x02);
    select(bob, 3, 6, 0x02);
    select(desk, 4, 7, 0x02);
    EXPECT_EQ(selectedOf(anna), (std::vector<T>{{2, 5, 0x02}}));
    EXPECT_EQ(selectedOf(bob), (std::vector<T>{{3, 6, 0x02}}));
    EXPECT_TRUE(presets->selected(annaAgain).empty());

    // Both signals add to one list, so two entries of bob mean one start and one end for his
    // preset and none for another actor's.
    std::vector<PresetKey> whose;
    QObject::connect(presets.get(), &Presets::takeStarted, &context,
                     [&](const PresetKey& k, int) { whose.push_back(k); });
    QObject::connect(presets.get(), &Presets::taken, &context,
                     [&](const PresetKey& k, const SalvoRecall::Outcome&) { whose.push_back(k); });
    (void)takeAll(bob);
    EXPECT_EQ(takesOnWire, (std::vector<T>{{3, 6, 0x02}}));
    EXPECT_EQ(whose, (std::vector<PresetKey>{PresetKey::of(bob), PresetKey::of(bob)}));
    EXPECT_EQ(presets->count(anna), 1);
    EXPECT_EQ(presets->count(desk), 1);
}

TEST_F(PresetsTest, ATakeWaitsForNoRecallAndARecallNoneForATake)
{
    Salvo s;
    s.name = QStringLiteral("Show");
    s.outputs[9] = {0, {1}};
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);
    select(desk, 2, 5, 0x02);
    QString why;
    // The recall is still running when this returns, since its take waits for a reply that needs
    // the event loop. That makes the next take find the recaller busy.
    ASSERT_TRUE(salvos->recall(QStringLiteral("Show"), desk, &why));
    const CommandOutcome busy = presets->take(desk);
    EXPECT_EQ(busy.refusal, Refusal::Busy);
    EXPECT_EQ(busy.text, QStringLiteral("the salvo \"Show\" is being recalled"));
    // A take refused as busy leaves the preset as it was, ready for the next try.
    EXPECT_EQ(presets->count(desk), 1);
    ASSERT_TRUE(waitUntil([&] { return !salvos->recaller().running(); }, 10000));

    ASSERT_EQ(presets->take(desk).kind, Kind::Sent);
    EXPECT_FALSE(salvos->recall(QStringLiteral("Show"), desk, &why));
    EXPECT_EQ(why, QStringLiteral("a preset is being taken"));
    // Lets the take run out before the fixture is torn down under it.
    ASSERT_TRUE(waitUntil([&] { return !salvos->recaller().running(); }, 10000));
}

}  // namespace presets_test
