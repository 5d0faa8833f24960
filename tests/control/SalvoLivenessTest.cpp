// Which salvo is live, kept as the switcher's map changes: a map frame, a
// take the switcher confirms, a recall; a salvo stored, renamed or deleted;
// and never live against a map the switcher has not given whole since the
// link came up. The switcher is played on the fake port: every take frame
// is applied and answered with the output's map frame.
#include "ControlFixture.h"

#include "control/SalvoLiveness.h"
#include "control/Salvos.h"
#include "db/SalvoTable.h"

#include <QTimer>

#include <array>
#include <map>

namespace {

using State = SalvoLiveness::State;

class SalvoLivenessTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        sys.m.TakeConfirmTimeout = 2000;
        salvos = std::make_unique<Salvos>(sys, *commands);
        for (auto& s : map) s = none();
        QObject::connect(&salvos->liveness(), &SalvoLiveness::changed, &context,
                         [this](const QString& name) { ++changes[name]; });
        QObject::connect(&salvos->liveness(), &SalvoLiveness::reset, &context, [this] { ++resets; });
        port.onWrite = [this] { answerTakes(); };
    }
    void TearDown() override
    {
        port.onWrite = {};
        salvos.reset();
        ControlTest::TearDown();
    }

    void answerTakes()
    {
        const QByteArray wire = port.takeWritten();
        for (qsizetype start = 0; start < wire.size();) {
            const qsizetype end = wire.indexOf(static_cast<char>(0xFF), start);
            if (end < 0) break;
            TakeFrame t;
            const int status = ParseTakeFrame(wire.mid(start, end - start + 1), &t);
            start = end + 1;
            if (status != 0) continue;
            map[static_cast<size_t>(t.output - 1)][t.input - 1] =
                (t.mode & 0x02) != 0 ? QLatin1Char('1') : QLatin1Char('0');
            QTimer::singleShot(1, &context, [this, o = t.output] { report(o); });
        }
    }
    void report(int output) { switcherReports(output, map[static_cast<size_t>(output - 1)]); }
    // The link comes up and the switcher sends its whole map.
    void linkUpWithWholeMap()
    {
        link->setLinkStatus(true);
        for (int o = 1; o <= 64; ++o) report(o);
        ASSERT_TRUE(sys.m.MapComplete);
    }
    // The switcher changes an output on its own (a panel, another
    // controller) and reports it.
    void hold(int output, std::initializer_list<int> inputs)
    {
        QString& s = map[static_cast<size_t>(output - 1)];
        s = none();
        for (int i : inputs) s[i - 1] = QLatin1Char('1');
        report(output);
    }
    void store(const QString& name, const std::map<int, QList<int>>& outputs)
    {
        Salvo s;
        s.name = name;
        for (const auto& [o, inputs] : outputs) s.outputs[o] = {0, inputs};
        const Salvos::Result r = salvos->store(s, {}, QStringLiteral("Test"));
        ASSERT_TRUE(r.done) << r.problem().toStdString();
    }
    State stateOf(const QString& name) const
    {
        const std::optional<State> s = salvos->liveness().state(name);
        EXPECT_TRUE(s.has_value()) << name.toStdString();
        return s.value_or(State{});
    }
    static State live() { return {true, 0, true}; }
    static State differing(int n) { return {false, n, true}; }

    std::unique_ptr<Salvos> salvos;
    std::array<QString, 64> map;
    std::map<QString, int> changes;
    int resets = 0;
};

TEST_F(SalvoLivenessTest, LiveAndDiffersFollowTheSwitchersFramesAndChangedComesOnlyWhenTheyChange)
{
    linkUpWithWholeMap();
    store(QStringLiteral("News"), {{1, {2, 3}}, {2, {}}, {5, {7}}});
    store(QStringLiteral("Sport"), {{1, {4}}});
    EXPECT_EQ(stateOf(QStringLiteral("News")), differing(2));  // outputs 1 and 5; 2 is silent as held
    EXPECT_EQ(stateOf(QStringLiteral("sport")), differing(1));
    changes.clear();

    // Each step: what the switcher reports, then both salvos' states and
    // how many changed() each has had in all.
    const struct {
        int output;
        std::initializer_list<int> inputs;
        State news, sport;
        int newsChanges, sportChanges;
    } steps[] = {
        {1, {2}, differing(2), differing(1), 0, 0},     // output 1 still differs from both
        {1, {2, 3}, differing(1), differing(1), 1, 0},  // News' output 1 reached
        {9, {1}, differing(1), differing(1), 1, 0},     // an output neither names
        {1, {2, 3}, differing(1), differing(1), 1, 0},  // the same state reported again
        {5, {7}, live(), differing(1), 2, 0},           // News is live
        {1, {4}, differing(1), live(), 3, 1},           // now Sport is
        {2, {6}, differing(2), live(), 4, 1},           // News' silent output hears something
    };
    for (const auto& s : steps) {
        hold(s.output, s.inputs);
        SCOPED_TRACE(testing::Message() << "output " << s.output);
        EXPECT_EQ(stateOf(QStringLiteral("News")), s.news);
        EXPECT_EQ(stateOf(QStringLiteral("Sport")), s.sport);
        EXPECT_EQ(changes[QStringLiteral("News")], s.newsChanges);
        EXPECT_EQ(changes[QStringLiteral("Sport")], s.sportChanges);
    }
    // The list in the salvos' order, and no state for a salvo not kept.
    const auto all = salvos->liveness().states();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].first, QStringLiteral("News"));
    EXPECT_EQ(all[1].second, live());
    EXPECT_FALSE(salvos->liveness().state(QStringLiteral("Weather")).has_value());
    EXPECT_EQ(resets, 2);  // one for each salvo stored, none for the map
}

TEST_F(SalvoLivenessTest, NoSalvoIsLiveAgainstAMapTheSwitcherHasNotGivenWhole)
{
    store(QStringLiteral("Empty"), {{1, {}}});
    const State unknown{false, -1, false};
    // The port is open but the switcher has not answered yet.
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), unknown);
    EXPECT_FALSE(salvos->liveness().mapKnown());

    // The link comes up and the map arrives: not known until its last output.
    link->setLinkStatus(true);
    for (int o = 1; o < 64; ++o) report(o);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), unknown);
    EXPECT_EQ(changes[QStringLiteral("Empty")], 0);
    report(64);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), live());
    EXPECT_EQ(changes[QStringLiteral("Empty")], 1);

    // The link goes down: the map the screen keeps is not the switcher's.
    link->setLinkStatus(false);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), unknown);
    EXPECT_EQ(changes[QStringLiteral("Empty")], 2);
    // Up again, the switcher may have changed meanwhile: unknown until the
    // whole map has come again, then counted against it.
    map[0][4] = QLatin1Char('1');
    link->setLinkStatus(true);
    report(1);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), unknown);
    for (int o = 2; o <= 64; ++o) report(o);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), differing(1));

    // A Refresh Map asks for the whole map again: unknown from its first frame.
    ASSERT_TRUE(commands->refreshMap(Actor::desk(QStringLiteral("Test"))).sent());
    report(1);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), unknown);
    for (int o = 2; o <= 64; ++o) report(o);
    EXPECT_EQ(stateOf(QStringLiteral("Empty")), differing(1));
}

TEST_F(SalvoLivenessTest, ATakeTheSwitcherConfirmsAndARecallMakeTheirSalvoLive)
{
    linkUpWithWholeMap();
    hold(3, {1});
    store(QStringLiteral("Show"), {{1, {2}}, {2, {5, 6}}, {3, {}}});
    store(QStringLiteral("One"), {{1, {2}}});
    EXPECT_EQ(stateOf(QStringLiteral("Show")), differing(3));

    // A take goes out: nothing changes until the switcher's map confirms it.
    ASSERT_TRUE(commands->take({1, 2}, TakeMode::of(0x02), Actor::desk(QStringLiteral("Test"))).sent());
    EXPECT_EQ(stateOf(QStringLiteral("One")), differing(1));
    ASSERT_TRUE(waitUntil([&] { return stateOf(QStringLiteral("One")) == live(); }, 5000));
    EXPECT_EQ(stateOf(QStringLiteral("Show")), differing(2));

    int finished = 0;
    QObject::connect(&salvos->recaller(), &SalvoRecall::finished, &context, [&] { ++finished; });
    QString refusal;
    ASSERT_TRUE(salvos->recall(QStringLiteral("Show"), Actor::desk(QStringLiteral("Test")), &refusal))
        << refusal.toStdString();
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }, 10000));
    EXPECT_EQ(stateOf(QStringLiteral("Show")), live());
    EXPECT_EQ(stateOf(QStringLiteral("One")), live());  // output 1 was already as both have it
    // changed() came for the take (3 to 2) and for each output the recall
    // reached (1, then 0); output 2 half made was no change.
    EXPECT_EQ(changes[QStringLiteral("Show")], 3);
}

TEST_F(SalvoLivenessTest, StoringRenamingAndDeletingASalvoAreTold)
{
    linkUpWithWholeMap();
    store(QStringLiteral("A"), {{1, {}}});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(stateOf(QStringLiteral("A")), live());

    // Edited under the same name: its state changes, the list does not.
    Salvo edited;
    edited.name = QStringLiteral("A");
    edited.outputs[1] = {0, {3}};
    edited.outputs[2] = {0, {3}};
    ASSERT_TRUE(salvos->store(edited, QStringLiteral("A"), QStringLiteral("Test")).done);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(changes[QStringLiteral("A")], 1);
    EXPECT_EQ(stateOf(QStringLiteral("A")), differing(2));

    ASSERT_TRUE(salvos->rename(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Test")).done);
    EXPECT_EQ(resets, 2);
    EXPECT_FALSE(salvos->liveness().state(QStringLiteral("A")).has_value());
    EXPECT_EQ(stateOf(QStringLiteral("B")), differing(2));

    // The live map saved as a salvo is live at once.
    ASSERT_TRUE(salvos->saveLive(QStringLiteral("Now"), {}, {}, false, QStringLiteral("Test")).done);
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(stateOf(QStringLiteral("Now")), live());

    ASSERT_TRUE(salvos->remove(QStringLiteral("b"), QStringLiteral("Test")).done);
    EXPECT_EQ(resets, 4);
    EXPECT_EQ(salvos->liveness().states().size(), 1u);
}

// Another configuration in use (a restore, an open) brings its own salvos:
// written underneath, then announced for every station.
TEST_F(SalvoLivenessTest, AConfigurationComingIntoUseIsReadAgain)
{
    linkUpWithWholeMap();
    store(QStringLiteral("Old"), {{1, {}}});
    Salvo s;
    s.name = QStringLiteral("Restored");
    s.outputs[3] = {0, {4}};
    DbError err;
    ASSERT_TRUE(SalvoTable::write(db.connection(), {s}, &err));
    ASSERT_TRUE(SalvoTable::remove(db.connection(), QStringLiteral("Old"), &err));
    EXPECT_EQ(salvos->liveness().states().size(), 1u);  // nothing announced yet
    const int before = resets;
    emit sys.changes.stationsChanged(1, sys.m.StationCount);
    EXPECT_EQ(resets, before + 1);
    EXPECT_FALSE(salvos->liveness().state(QStringLiteral("Old")).has_value());
    EXPECT_EQ(stateOf(QStringLiteral("Restored")), differing(1));
}

TEST_F(SalvoLivenessTest, TheDemonstrationsMapIsAlwaysKnown)
{
    sys.m.DemoMode = 1;
    store(QStringLiteral("Demo"), {{4, {1}}});
    EXPECT_EQ(stateOf(QStringLiteral("Demo")), differing(1));
    ASSERT_TRUE(commands->take({4, 1}, TakeMode::of(0x02), Actor::desk(QStringLiteral("Test"))).sent());
    EXPECT_EQ(stateOf(QStringLiteral("Demo")), live());
}

}  // namespace
