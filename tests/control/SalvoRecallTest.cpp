// A salvo recalled at the switcher's pace: only the takes that differ go
// out, each one after the switcher has confirmed the one before or the take
// tracker has given up on it; refusals are reported by output and the rest
// is recalled; Cancel stops between takes. The switcher is played here by a
// small state machine on the fake port that answers each take frame with
// the output's map frame, as the real one does (or stays silent).
#include "ControlFixture.h"

#include "control/SalvoPlan.h"
#include "control/Salvos.h"
#include "db/SalvoTable.h"

#include <QTimer>

#include <vector>

namespace {

using Why = SalvoRecall::Why;

class SalvoRecallTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        salvos = std::make_unique<Salvos>(sys, *commands);
        sys.m.TakeConfirmTimeout = 60;
        for (auto& s : map) s = QString(64, QLatin1Char('0'));
        modes.fill(0);
        // The switcher's whole map comes in, as after the link came up.
        link->setLinkStatus(true);
        for (int o = 1; o <= 64; ++o) report(o);
        ASSERT_TRUE(sys.m.MapComplete);
        port.onWrite = [this] { onWrite(); };
    }
    void TearDown() override
    {
        port.onWrite = {};
        salvos.reset();
        ControlTest::TearDown();
    }

    // The switcher's side: every take frame is applied (a make, a break; the
    // output reports calls and priority listens as mode 1) and answered with
    // the output's map frame from the event loop, unless silent.
    void onWrite()
    {
        const QByteArray wire = port.takeWritten();
        for (qsizetype start = 0; start < wire.size();) {
            const qsizetype end = wire.indexOf(static_cast<char>(0xFF), start);
            if (end < 0) break;
            const QByteArray frame = wire.mid(start, end - start + 1);
            start = end + 1;
            TakeFrame t;
            if (ParseTakeFrame(frame, &t) != 0) continue;
            takesOnWire.push_back(t);
            // Each take goes out only once the one before has settled.
            pendingAtWrite = std::max(pendingAtWrite, commands->takes().pendingCount());
            if (cancelAtTake == static_cast<int>(takesOnWire.size())) salvos->recaller().cancel();
            if (silentFromTake == static_cast<int>(takesOnWire.size())) {
                silent = true;
                // The link supervision soon calls a silent switcher lost.
                if (dropLinkWhenSilent)
                    QTimer::singleShot(5, &context, [this] { link->setLinkStatus(false); });
            }
            if (silent) continue;
            const bool on = (t.mode & 0x02) != 0;
            QString& inputs = map[static_cast<size_t>(t.output - 1)];
            inputs[t.input - 1] = on ? QLatin1Char('1') : QLatin1Char('0');
            int& mode = modes[static_cast<size_t>(t.output - 1)];
            if (on)
                mode = (t.mode & 0x80) != 0 ? 1 : 0;
            else if (!inputs.contains(QLatin1Char('1')))
                mode = 0;
            QTimer::singleShot(1, &context, [this, o = t.output] { report(o); });
        }
    }
    void report(int output)
    {
        switcherReports(output, map[static_cast<size_t>(output - 1)], modes[static_cast<size_t>(output - 1)]);
    }
    // The switcher holds and reports this state of an output.
    void hold(int output, std::initializer_list<int> inputs, int mode = 0)
    {
        QString& s = map[static_cast<size_t>(output - 1)];
        s = QString(64, QLatin1Char('0'));
        for (int i : inputs) s[i - 1] = QLatin1Char('1');
        modes[static_cast<size_t>(output - 1)] = mode;
        report(output);
    }
    SalvoRecall::Outcome recall(const QString& name)
    {
        int done = 0;
        const QMetaObject::Connection c =
            QObject::connect(&salvos->recaller(), &SalvoRecall::finished, &context, [&] { ++done; });
        QString refusal;
        EXPECT_TRUE(salvos->recall(name, Actor::desk(QStringLiteral("Test")), &refusal))
            << refusal.toStdString();
        EXPECT_TRUE(waitUntil([&] { return done > 0; }, 10000));
        QObject::disconnect(c);
        return salvos->recaller().lastOutcome();
    }
    Salvo stored(const QString& name)
    {
        Salvo s;
        EXPECT_TRUE(salvos->find(name, &s));
        return s;
    }

    std::unique_ptr<Salvos> salvos;
    std::array<QString, 64> map;
    std::array<int, 64> modes{};
    std::vector<TakeFrame> takesOnWire;
    int pendingAtWrite = 0;
    int cancelAtTake = 0;
    int silentFromTake = 0;  // the switcher goes silent at this take
    bool dropLinkWhenSilent = false;
    bool silent = false;
};

std::vector<std::tuple<int, int, int>> frames(const std::vector<TakeFrame>& takes)
{
    std::vector<std::tuple<int, int, int>> out;
    for (const TakeFrame& t : takes) out.emplace_back(t.output, t.input, t.mode);
    return out;
}

TEST_F(SalvoRecallTest, ARecallGivesBackTheSavedMapWithOnlyTheDifferingTakes)
{
    hold(1, {2, 3});
    hold(2, {3});
    hold(3, {1, 2}, 1);  // priority listens
    hold(9, {4});
    const Salvos::Result saved = salvos->saveLive(QStringLiteral("Morning news"), QStringLiteral("Studio A"),
                                                  {}, false, QStringLiteral("Test"));
    ASSERT_TRUE(saved.done) << saved.problem().toStdString();
    EXPECT_EQ(stored(QStringLiteral("Morning news")).outputs.size(), 64u);

    // The show goes on and the map changes.
    hold(1, {2, 3, 7});  // an input more
    hold(2, {});         // all gone
    hold(3, {1, 2}, 0);  // the same inputs as plain listens
    hold(4, {1});        // an output the salvo has silent
    takesOnWire.clear();

    const SalvoRecall::Outcome out = recall(QStringLiteral("morning NEWS"));
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(frames(takesOnWire), (std::vector<T>{{1, 7, 0x00},
                                                   {2, 3, SalvoPlan::kListenOn},
                                                   {3, 1, SalvoPlan::kPriorityOn},
                                                   {3, 2, SalvoPlan::kPriorityOn},
                                                   {4, 1, 0x00}}));
    EXPECT_EQ(pendingAtWrite, 0);
    EXPECT_TRUE(SalvoPlan::compare(stored(QStringLiteral("Morning news")), sys.m).empty());
    EXPECT_EQ(out.reached.size(), 64);
    EXPECT_TRUE(out.missed.empty());
    EXPECT_EQ(out.takesSent, 5);
    EXPECT_EQ(out.summary(),
              QStringLiteral("Salvo \"Morning news\" recalled by Test: 64 of 64 outputs reached"));
    // The takes are recorded with the salvo as their origin; start and outcome too.
    EXPECT_TRUE(recordsOf(QStringLiteral("Take"))
                    .first()
                    .startsWith(QStringLiteral("Salvo \"Morning news\" (Test): ")));
    EXPECT_EQ(recordsOf(QStringLiteral("Salvo")).last(), out.summary());
    // Not over the link's status: the desk shows it as a notice.
    EXPECT_FALSE(ui.statusMessages.contains(out.summary()));

    // Recalled again, nothing differs and nothing goes out.
    takesOnWire.clear();
    const SalvoRecall::Outcome again = recall(QStringLiteral("Morning news"));
    EXPECT_TRUE(takesOnWire.empty());
    EXPECT_EQ(again.reached.size(), 64);
}

TEST_F(SalvoRecallTest, ASilentSwitcherEndsEachTakeAtTheTimeoutAndTheOutputsAreReported)
{
    Salvo s;
    s.name = QStringLiteral("Rehearsal");
    s.outputs[1] = {0, {2}};
    s.outputs[2] = {0, {3, 4}};
    s.outputs[3] = {0, {}};  // already as the salvo has it
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);
    silent = true;

    const SalvoRecall::Outcome out = recall(QStringLiteral("Rehearsal"));
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(frames(takesOnWire), (std::vector<T>{{1, 2, 2}, {2, 3, 2}, {2, 4, 2}}));
    // Each went out after the one before had been given up on.
    EXPECT_EQ(pendingAtWrite, 0);
    EXPECT_EQ(out.reached, QList<int>{3});
    ASSERT_EQ(out.missed.size(), 2u);
    EXPECT_EQ(out.missed[0].output, 1);
    EXPECT_EQ(out.missed[0].why, Why::NotConfirmed);
    EXPECT_EQ(out.missed[1].output, 2);
    EXPECT_EQ(out.missed[1].text, QStringLiteral("input 3, input 4"));
    EXPECT_EQ(out.summary(),
              QStringLiteral("Salvo \"Rehearsal\" recalled by Test: 1 of 3 outputs reached; not "
                             "reached: output 1 not confirmed (input 2), output 2 not confirmed "
                             "(input 3, input 4)"));
    EXPECT_EQ(
        recordsOf(QStringLiteral("Take")).filter(QStringLiteral("not confirmed by the switcher")).size(), 3);
}

TEST_F(SalvoRecallTest, AnInhibitedCrosspointIsReportedAndTheRestIsRecalled)
{
    // Every output of a new database has its own input inhibited.
    Salvo s;
    s.name = QStringLiteral("Match day");
    s.outputs[5] = {0, {5, 6}};
    s.outputs[6] = {1, {1}};
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);

    const SalvoRecall::Outcome out = recall(QStringLiteral("Match day"));
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(frames(takesOnWire), (std::vector<T>{{5, 6, 2}, {6, 1, SalvoPlan::kPriorityOn}}));
    EXPECT_EQ(out.reached, QList<int>{6});
    ASSERT_EQ(out.missed.size(), 1u);
    EXPECT_EQ(out.missed[0].output, 5);
    EXPECT_EQ(out.missed[0].why, Why::Inhibited);
    EXPECT_EQ(out.missed[0].text, QStringLiteral("input 5"));
    EXPECT_EQ(map[4], QString(5, QLatin1Char('0')) + QLatin1Char('1') + QString(58, QLatin1Char('0')));
}

TEST_F(SalvoRecallTest, CancelStopsBetweenTakes)
{
    Salvo s;
    s.name = QStringLiteral("Four");
    for (int o = 1; o <= 4; ++o) s.outputs[o] = {0, {o + 10}};
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);
    cancelAtTake = 2;  // while the second take is on its way

    std::vector<std::tuple<int, int, int>> progress;  // done, planned, next output
    QObject::connect(
        &salvos->recaller(), &SalvoRecall::progress, &context,
        [&](int done, int planned, int output) { progress.emplace_back(done, planned, output); });
    const SalvoRecall::Outcome out = recall(QStringLiteral("Four"));
    // The take on its way is seen through; no other goes.
    ASSERT_EQ(takesOnWire.size(), 2u);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.reached, (QList<int>{1, 2}));
    ASSERT_EQ(out.missed.size(), 2u);
    EXPECT_EQ(out.missed[0].why, Why::Cancelled);
    EXPECT_EQ(out.missed[1].output, 4);
    EXPECT_TRUE(out.summary().contains(QStringLiteral("cancelled after 2 of 4 takes")));
    // Progress: before each take, then how far it got.
    using P = std::tuple<int, int, int>;
    EXPECT_EQ(progress, (std::vector<P>{{0, 4, 1}, {1, 4, 2}, {2, 4, 0}}));
}

TEST_F(SalvoRecallTest, WithThePortClosedTheRecallEndsAtOnceAndOneRecallRunsAtATime)
{
    Salvo s;
    s.name = QStringLiteral("Two");
    s.outputs[1] = {0, {2}};
    s.outputs[2] = {0, {3}};
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);

    QString refusal;
    ASSERT_TRUE(salvos->recall(QStringLiteral("Two"), Actor::desk(QStringLiteral("Test")), &refusal));
    EXPECT_FALSE(salvos->recall(QStringLiteral("Two"), Actor::desk(QStringLiteral("Test")), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("the salvo \"Two\" is being recalled"));
    EXPECT_FALSE(salvos->recall(QStringLiteral("Nothing"), Actor::desk(QStringLiteral("Test")), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("there is no salvo \"Nothing\""));
    salvos->recaller().cancel();
    ASSERT_TRUE(waitUntil([&] { return !salvos->recaller().running(); }, 5000));

    port.close();
    takesOnWire.clear();
    const SalvoRecall::Outcome out = recall(QStringLiteral("Two"));
    EXPECT_TRUE(takesOnWire.empty());
    ASSERT_EQ(out.missed.size(), 2u);
    EXPECT_EQ(out.missed[0].why, Why::NotConnected);
    EXPECT_EQ(out.missed[1].why, Why::NotConnected);
}

// The switcher goes silent during a recall and the link supervision calls
// the link down: the recall stops there instead of waiting out a timeout
// for every take still to go (a timeout far beyond the wait here).
TEST_F(SalvoRecallTest, ALinkLostDuringARecallStopsItAndTheRestIsNotConnected)
{
    sys.m.TakeConfirmTimeout = 600000;
    Salvo s;
    s.name = QStringLiteral("Late show");
    for (int o = 1; o <= 6; ++o) s.outputs[o] = {0, {o + 10}};
    s.outputs[7] = {0, {}};  // as the switcher has it already
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);
    silentFromTake = 3;
    dropLinkWhenSilent = true;

    std::vector<int> progress;
    QObject::connect(&salvos->recaller(), &SalvoRecall::progress, &context, [&](int done, int, int output) {
        if (output == 0) progress.push_back(done);
    });
    const SalvoRecall::Outcome out = recall(QStringLiteral("Late show"));
    EXPECT_EQ(takesOnWire.size(), 3u);
    EXPECT_TRUE(out.linkLost);
    EXPECT_EQ(out.takesSent, 3);
    EXPECT_EQ(out.reached, (QList<int>{1, 2, 7}));
    ASSERT_EQ(out.missed.size(), 4u);
    EXPECT_EQ(out.missed[0].output, 3);
    EXPECT_EQ(out.missed[0].why, Why::NotConfirmed);
    for (size_t k = 1; k < 4; ++k) {
        EXPECT_EQ(out.missed[k].output, static_cast<int>(k) + 3);
        EXPECT_EQ(out.missed[k].why, Why::NotConnected);
    }
    EXPECT_EQ(progress, std::vector<int>{3});  // the bar stops where the takes did
    EXPECT_TRUE(out.summary().startsWith(
        QStringLiteral("Salvo \"Late show\" recalled by Test: stopped after 3 of 6 takes: the link to the "
                       "switcher went down; 3 of 7 outputs reached; not reached: output 3 not confirmed "
                       "(input 13), output 4 not connected (the switcher does not answer)")))
        << out.summary().toStdString();
    EXPECT_EQ(recordsOf(QStringLiteral("Salvo")).last(), out.summary());
}

// Begun with the link down, a recall sends nothing; and an output the
// recall took on counts as reached only once a map frame of the switcher's
// has shown it, not from the map as last known.
TEST_F(SalvoRecallTest, WithTheLinkDownARecallSendsNothingAndOnlyHeardOutputsAreReached)
{
    Salvo s;
    s.name = QStringLiteral("Dark");
    s.outputs[1] = {0, {2}};
    s.outputs[2] = {0, {}};
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);
    link->setLinkStatus(false);
    const SalvoRecall::Outcome dark = recall(QStringLiteral("Dark"));
    EXPECT_TRUE(takesOnWire.empty());
    EXPECT_EQ(dark.reached, QList<int>{2});
    ASSERT_EQ(dark.missed.size(), 1u);
    EXPECT_EQ(dark.missed[0].why, Why::NotConnected);

    // The link is up; the switcher applies the take but its answer is lost.
    link->setLinkStatus(true);
    silent = true;
    sys.m.TakeConfirmTimeout = 20;
    // A map as last known that shows the take made, without a frame of the
    // switcher's after it.
    QObject::connect(&commands->takes(), &TakeTracker::marksChanged, &context, [&](int output) {
        if (output == 1 && !takesOnWire.empty()) sys.m.XpointMap.at(1, 2) = 1;
    });
    const SalvoRecall::Outcome unheard = recall(QStringLiteral("Dark"));
    EXPECT_EQ(takesOnWire.size(), 1u);
    EXPECT_EQ(unheard.reached, QList<int>{2});
    ASSERT_EQ(unheard.missed.size(), 1u);
    EXPECT_EQ(unheard.missed[0].output, 1);
}

// The program ends during a recall: it is abandoned on the record with how
// far it got.
TEST_F(SalvoRecallTest, AnAbandonedRecallIsRecordedWithHowFarItGot)
{
    sys.m.TakeConfirmTimeout = 600000;
    Salvo s;
    s.name = QStringLiteral("Three");
    for (int o = 1; o <= 3; ++o) s.outputs[o] = {0, {o + 20}};
    ASSERT_TRUE(salvos->store(s, {}, QStringLiteral("Test")).done);
    silentFromTake = 2;
    QString refusal;
    ASSERT_TRUE(salvos->recall(QStringLiteral("Three"), Actor::desk(QStringLiteral("Desk")), &refusal));
    ASSERT_TRUE(waitUntil([&] { return takesOnWire.size() == 2; }, 5000));
    salvos->recaller().abandon(QStringLiteral("the program ended"));
    EXPECT_FALSE(salvos->recaller().running());
    const SalvoRecall::Outcome& out = salvos->recaller().lastOutcome();
    EXPECT_EQ(out.reached, QList<int>{1});
    EXPECT_EQ(
        recordsOf(QStringLiteral("Salvo")).last(),
        QStringLiteral("Salvo \"Three\" recalled by Desk: abandoned after 2 of 3 takes (the program "
                       "ended); 1 of 3 outputs reached; not reached: output 2 not confirmed (input 22), "
                       "output 3 cancelled"));
}

TEST_F(SalvoRecallTest, SavingRenamingAndEditingKeepNamesApart)
{
    hold(1, {2});
    const QString by = QStringLiteral("Test");
    ASSERT_TRUE(salvos->saveLive(QStringLiteral("News"), {}, {1, 2}, false, by).done);
    EXPECT_EQ(stored(QStringLiteral("News")).outputs,
              (std::map<int, SalvoOutput>{{1, {0, {2}}}, {2, {0, {}}}}));
    EXPECT_EQ(salvos->saveLive(QStringLiteral("NEWS"), {}, {}, false, by).refusal,
              QStringLiteral("a salvo named \"News\" exists already"));
    EXPECT_TRUE(salvos->saveLive(QStringLiteral("NEWS"), {}, {3}, true, by).done);  // replaced
    EXPECT_EQ(stored(QStringLiteral("News")).outputs.size(), 1u);
    EXPECT_EQ(salvos->saveLive(QStringLiteral("Sport"), {}, {65}, false, by).refusal,
              QStringLiteral("output 65 is not a number from 1 to 64"));
    EXPECT_EQ(salvos->saveLive(QStringLiteral(" Sport"), {}, {}, false, by).refusal,
              QStringLiteral("the name starts or ends with a blank"));

    // A map not wholly received (the link was lost, or is new) is no salvo.
    sys.m.MapComplete = false;
    EXPECT_EQ(salvos->saveLive(QStringLiteral("Sport"), {}, {}, false, by).refusal,
              QStringLiteral("the switcher's whole map has not been received"));
    sys.m.MapComplete = true;
    ASSERT_TRUE(salvos->saveLive(QStringLiteral("Sport"), {}, {1}, false, by).done);
    EXPECT_EQ(salvos->rename(QStringLiteral("sport"), QStringLiteral("news"), by).refusal,
              QStringLiteral("a salvo named \"NEWS\" exists already"));
    ASSERT_TRUE(salvos->rename(QStringLiteral("sport"), QStringLiteral("Sport 2"), by).done);

    // An edit that renames as it stores: one salvo, under its new name.
    Salvo edited = stored(QStringLiteral("Sport 2"));
    edited.name = QStringLiteral("Sport 3");
    edited.outputs[8] = {1, {4}};
    ASSERT_TRUE(salvos->store(edited, QStringLiteral("Sport 2"), by).done);
    std::vector<Salvo> all = salvos->list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], edited);
    EXPECT_EQ(salvos->store(edited, {}, by).refusal,
              QStringLiteral("a salvo named \"Sport 3\" exists already"));
    ASSERT_TRUE(salvos->remove(QStringLiteral("SPORT 3"), by).done);
    EXPECT_EQ(salvos->list().size(), 1u);
    EXPECT_EQ(recordsOf(QStringLiteral("Salvo")).last(),
              QStringLiteral("Test deleted the salvo \"Sport 3\""));
}

TEST(SalvoPlan, TheTakesOfAnOutputBreakFirstAndMakeWithTheSalvosKind)
{
    SystemModel m;
    m.ChannelCount = 8;
    m.sizeXpointArrays();
    m.XpointMap.at(1, 2) = 1;
    m.XpointMap.at(1, 3) = 1;
    m.XpointModes[1] = 1;  // output 1 carries priority listens
    const struct {
        const char* name;
        SalvoOutput want;
        std::vector<SalvoPlan::Take> takes;
        const char* text;
    } cases[] = {
        {"the same", {1, {2, 3}}, {}, ""},
        {"one input fewer", {1, {2}}, {{3, 1, SalvoPlan::kPriorityOff}}, "output 1: added 3"},
        {"one other input",
         {1, {2, 5}},
         {{3, 1, SalvoPlan::kPriorityOff}, {5, 1, SalvoPlan::kPriorityOn}},
         "output 1: missing 5; added 3"},
        {"silent",
         {0, {}},
         {{2, 1, SalvoPlan::kPriorityOff}, {3, 1, SalvoPlan::kPriorityOff}},
         "output 1: added 2, 3"},
        {"plain listens",
         {0, {2, 3}},
         {{2, 1, SalvoPlan::kListenOn}, {3, 1, SalvoPlan::kListenOn}},
         "output 1: priority listen instead of listen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Salvo s;
        s.outputs[1] = c.want;
        const std::vector<SalvoPlan::Difference> d = SalvoPlan::compare(s, m);
        if (c.takes.empty()) {
            EXPECT_TRUE(d.empty());
            continue;
        }
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(SalvoPlan::takesFor(d[0], c.want), c.takes);
        EXPECT_EQ(SalvoPlan::differenceText(d[0]), QString::fromLatin1(c.text));
    }
    // A silent output has no kind: a salvo that makes inputs there makes them with its own.
    Salvo s;
    s.outputs[2] = {1, {4}};
    const std::vector<SalvoPlan::Difference> d = SalvoPlan::compare(s, m);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].modeDiffers());
    EXPECT_EQ(SalvoPlan::takesFor(d[0], s.outputs[2]),
              (std::vector<SalvoPlan::Take>{{4, 2, SalvoPlan::kPriorityOn}}));
}

}  // namespace
