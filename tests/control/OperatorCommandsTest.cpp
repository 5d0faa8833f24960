// The operator commands' rules, for any origin: inhibited crosspoints, made
// crosspoints and inhibits, demonstration mode, a closed port, and the poll
// off while a single table goes out. Bytes as the fake port saw them.
#include "ControlFixture.h"

#include "db/Schema.h"
#include "serial/Senders.h"

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using Kind = CommandOutcome::Kind;

const QString kInhibitedText = QStringLiteral("Action Not Allowed On Inhibited Crosspoint");
const QString kMadeText = QStringLiteral("Inhibit Not Possible With Existing Crosspoint");

// One take on output 4 and what must come of it. A sent take has Refusal::None with empty text and
// title; a refused one has its reason and text, and a title only where the desk has a box for it.
struct TakeCase {
    const char* name;
    // Before the take: the switcher's map of output 4 (inputs made). Input 4
    // is inhibited, as in every new database: a station's own input.
    QString made;
    int input;
    int mode;
    Kind kind;
    Refusal refusal;
    QString text;   // the refusal's text
    QString title;  // the desk's box title
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TakeCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

// ControlTest is already a ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TakeRules : public ControlTest, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(TakeRules, TheSwitchersRulesDecideWhatGoesOut)
{
    const TakeCase& c = GetParam();
    // An empty map means no report at all, so the case runs on the counts and the new database as
    // SetUp left them. What the report caused on the port and in the log is dropped next, so that
    // the checks see the take alone.
    if (!c.made.isEmpty()) switcherReports(4, c.made);
    port.takeWritten();
    records.clear();

    const CommandOutcome out =
        commands->take({4, c.input}, TakeMode::of(c.mode), Actor::desk(QStringLiteral("Test origin")));
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.refusal, c.refusal);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.title, c.title);
    // TakeText has the input first and the output second, the other way round from the {output,
    // input} pair that take and mark are given.
    const QString take = QStringLiteral("Test origin: ") + TakeText(c.input, 4, c.mode);
    ASSERT_EQ(recordsOf(QStringLiteral("Take")).size(), 1);
    if (c.kind == Kind::Sent) {
        EXPECT_EQ(port.takeWritten(), BuildTakeFrame({c.mode, 4, c.input}));
        EXPECT_EQ(recordsOf(QStringLiteral("Take")).first(), take);
        // An open port is enough for a take to be sent: MakeFree gets here without one byte from
        // the switcher. The crosspoint then stays pending, since outside demonstration mode only
        // the switcher's answer changes the map.
        EXPECT_EQ(commands->takes().mark({4, c.input}), TakeTracker::Mark::Pending);
    } else {
        EXPECT_TRUE(port.takeWritten().isEmpty());
        EXPECT_EQ(recordsOf(QStringLiteral("Take")).first(), QStringLiteral("Test origin: refused (") +
                                                                 c.text + QStringLiteral("): ") +
                                                                 TakeText(c.input, 4, c.mode));
        // A refused take must leave no pending mark, because no frame went out that the switcher
        // could answer.
        EXPECT_EQ(commands->takes().mark({4, c.input}), TakeTracker::Mark::None);
    }
    EXPECT_TRUE(ui.messages.empty());  // boxes are the desk's to show
}

// Builds the 64-character flag string of a map report. Inputs count from 1 and the string from 0,
// so input 4 sets s[3]; the inputs must lie in 1 to 64.
QString madeInputs(std::initializer_list<int> inputs)
{
    QString s = none();
    for (int i : inputs) s[i - 1] = QLatin1Char('1');
    return s;
}

// The inhibit stops the modes that make a crosspoint (0x03, 0x86, 0x02), even where the switcher
// has it made already, but not those that break it (0x00, 0x84); otherwise a crosspoint made in
// spite of its inhibit could not be taken down. Input 65 is one past the last of the 64 channels,
// and its refusal has a text but no box title.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeRules,
    ::testing::Values(
        TakeCase{"MakeFree", {}, 5, 0x03, Kind::Sent, Refusal::None, {}, {}},
        TakeCase{"MakeInhibited",
                 {},
                 4,
                 0x03,
                 Kind::Refused,
                 Refusal::Inhibited,
                 kInhibitedText,
                 QStringLiteral("Control Error")},
        TakeCase{"CallOnInhibited",
                 {},
                 4,
                 0x86,
                 Kind::Refused,
                 Refusal::Inhibited,
                 kInhibitedText,
                 QStringLiteral("Control Error")},
        TakeCase{"ListenOnInhibitedTheSwitcherMade", madeInputs({4}), 4, 0x02, Kind::Refused,
                 Refusal::Inhibited, kInhibitedText, QStringLiteral("Control Error")},
        TakeCase{
            "BreakInhibitedTheSwitcherMade", madeInputs({4}), 4, 0x00, Kind::Sent, Refusal::None, {}, {}},
        TakeCase{
            "CallOffInhibitedTheSwitcherMade", madeInputs({4}), 4, 0x84, Kind::Sent, Refusal::None, {}, {}},
        TakeCase{"BreakMadeFree", madeInputs({5}), 5, 0x00, Kind::Sent, Refusal::None, {}, {}},
        TakeCase{"OutOfRange",
                 {},
                 65,
                 0x03,
                 Kind::Refused,
                 Refusal::OutOfRange,
                 QStringLiteral("no crosspoint output 4, input 65 of 64 channels, mode 3"),
                 {}}),
    [](const ::testing::TestParamInfo<TakeCase>& p) { return std::string(p.param.name); });

// In demonstration mode the command changes the map itself and emits mapChanged once, so no mark
// stays pending although the frame is still written.
TEST_F(ControlTest, ADemonstrationTakeChangesTheMapAsTheSwitchersAnswerWould)
{
    sys.m.DemoMode = 1;
    std::vector<std::pair<int, int>> changed;  // mapChanged's output and mode
    QObject::connect(&sys.live, &LiveState::mapChanged, &context,
                     [&changed](int output, int mode) { changed.emplace_back(output, mode); });
    struct Step {
        int mode;
        uint8_t after;  // XpointMap(3, 5)
        // Not the same as the map's value: mode 0x03 makes the crosspoint, so after is 1, yet the
        // signal carries 0. Of the modes tried here only 0x86 and 0x8A carry 1.
        int frameMode;  // the mode mapChanged carries
    };
    // The steps build on each other, so their order matters: the map goes 1, 0, 1, 0, 1. Each step
    // flips the value the one before it left, so a take that changed nothing would fail its check.
    for (const Step& s :
         {Step{0x86, 1, 1}, Step{0x84, 0, 0}, Step{0x03, 1, 0}, Step{0x00, 0, 0}, Step{0x8A, 1, 1}}) {
        SCOPED_TRACE(s.mode);
        changed.clear();
        EXPECT_EQ(
            commands->take({3, 5}, TakeMode::of(s.mode), Actor::desk(QStringLiteral("Crosspoint view"))).kind,
            Kind::Sent);
        EXPECT_EQ(port.takeWritten(), BuildTakeFrame({s.mode, 3, 5}));  // the frame goes out all the same
        EXPECT_EQ(sys.m.XpointMap.at(3, 5), s.after);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed[0], std::pair(3, s.frameMode));
        EXPECT_EQ(commands->takes().mark({3, 5}), TakeTracker::Mark::None);  // nothing waits
    }
    // Without demonstration mode only the switcher's answer changes the map.
    sys.m.DemoMode = 0;
    changed.clear();
    // Input 6 is used because the last step, 0x8A, left input 5 made; input 6 is still 0, so a
    // change by the command would show.
    EXPECT_EQ(commands->take({3, 6}, TakeMode::of(0x03), Actor::desk(QStringLiteral("Crosspoint view"))).kind,
              Kind::Sent);
    EXPECT_EQ(sys.m.XpointMap.at(3, 6), 0);
    EXPECT_TRUE(changed.empty());
}

// The inhibit is refused only when it would be set on a made crosspoint. Setting it on a free one
// and clearing it on a made one both go through, and each attempt leaves a record, refused or not.
TEST_F(ControlTest, InhibitsGoOnlyWhereNoCrosspointIsMade)
{
    // Free: on, then off again, stored in the Stations row.
    const QString before = field(3, QStringLiteral("Inhibits"));
    EXPECT_EQ(commands->toggleInhibit({3, 5}, Actor::desk(QStringLiteral("Web 127.0.0.1"))).kind, Kind::Sent);
    EXPECT_TRUE(commands->inhibited({3, 5}));
    QString expected = before;
    // Input 5 is the character at index 4, as the flags count from 0. Comparing the whole string
    // also shows that the station's other inhibits were left alone.
    expected[4] = QLatin1Char('1');
    EXPECT_EQ(field(3, QStringLiteral("Inhibits")), expected);
    EXPECT_EQ(commands->toggleInhibit({3, 5}, Actor::desk(QStringLiteral("Web 127.0.0.1"))).kind, Kind::Sent);
    EXPECT_EQ(field(3, QStringLiteral("Inhibits")), before);
    EXPECT_EQ(recordsOf(QStringLiteral("Inhibit")),
              QStringList({QStringLiteral("Web 127.0.0.1: inhibit on output 3 \u2190 input 5"),
                           QStringLiteral("Web 127.0.0.1: inhibit off output 3 \u2190 input 5")}));

    // Made by the switcher: refused, nothing stored.
    switcherReports(3, madeInputs({5}));
    records.clear();
    const CommandOutcome out =
        commands->toggleInhibit({3, 5}, Actor::desk(QStringLiteral("Crosspoint view")));
    EXPECT_EQ(out.kind, Kind::Refused);
    EXPECT_EQ(out.refusal, Refusal::CrosspointMade);
    EXPECT_EQ(out.text, kMadeText);
    EXPECT_EQ(out.title, QStringLiteral("Control Error"));
    EXPECT_EQ(field(3, QStringLiteral("Inhibits")), before);
    // The refused record names the direction the toggle would have taken: the crosspoint was not
    // inhibited, so it reads "inhibit on".
    EXPECT_EQ(recordsOf(QStringLiteral("Inhibit")),
              QStringList(QStringLiteral("Crosspoint view: refused (") + kMadeText +
                          QStringLiteral("): inhibit on output 3 \u2190 input 5")));

    // An inhibited crosspoint the switcher made anyway may lose its inhibit.
    switcherReports(4, madeInputs({4}));
    // Output 4 with input 4 is inhibited from the new database on, so this toggle can only clear
    // it. The made crosspoint does not stand in the way of that.
    EXPECT_EQ(commands->toggleInhibit({4, 4}, Actor::desk(QStringLiteral("Crosspoint view"))).kind,
              Kind::Sent);
    EXPECT_FALSE(commands->inhibited({4, 4}));
    // Nothing of it reaches the switcher until "Send Inhibits".
    EXPECT_TRUE(port.takeWritten().isEmpty());
}

TEST_F(ControlTest, AGainIsStoredRecordedAndSent)
{
    // Every face that shows gains hears of it, whoever set it.
    int announced = 0;
    QObject::connect(&sys.live, &LiveState::gainsChanged, [&announced] { ++announced; });
    // While the switcher is silent a gain is refused: nothing would confirm
    // it, and no face may show it as the switcher's.
    EXPECT_EQ(commands->setGain(3, 100, Actor::desk(QStringLiteral("Level view"))).kind, Kind::NotConnected);
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(port.takeWritten().isEmpty());
    EXPECT_EQ(recordsOf(QStringLiteral("Gain")).size(), 1);
    records.clear();
    // The switcher answers the poll: the link is up.
    port.receive(QByteArray(1, static_cast<char>(0xEB)));
    // The link state changes while events are processed, so the test has to run the event loop
    // here. waitUntil returns as soon as the state is 1 and gives up after about 3000 ms.
    ASSERT_TRUE(waitUntil([this] { return sys.m.LinkState[0] == 1; }, 3000));
    // Drops whatever was written while the link came up, so that the next read holds the gain's
    // frame alone.
    port.takeWritten();
    EXPECT_EQ(commands->setGain(3, 100, Actor::desk(QStringLiteral("Level view"))).kind, Kind::Sent);
    EXPECT_EQ(sys.m.GainMap[3], 100);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(port.takeWritten(), BuildGainCommandFrame({3, 100}));
    EXPECT_EQ(recordsOf(QStringLiteral("Gain")),
              QStringList(QStringLiteral("Level view: ") + GainText(3, 100)));

    // Gain channels count from 0, so 64 is already one past the last, while inputs count from 1
    // and are refused from 65 on. The third pair has a good channel, so only its gain of 128 can
    // be the cause. The link is up by now, which rules out NotConnected as the answer.
    for (auto [channel, gain] : {std::pair{64, 10}, std::pair{-1, 10}, std::pair{3, 128}}) {
        const CommandOutcome out =
            commands->setGain(channel, gain, Actor::desk(QStringLiteral("Level view")));
        EXPECT_EQ(out.kind, Kind::Refused);
        EXPECT_EQ(out.refusal, Refusal::OutOfRange);
    }
    EXPECT_EQ(sys.m.GainMap[3], 100);
    EXPECT_TRUE(port.takeWritten().isEmpty());
    EXPECT_EQ(announced, 1);  // a refused gain changed nothing
}

// The port is closed here, not merely silent, and each command has to tell the operator itself,
// with exactly one message on the screen.
TEST_F(ControlTest, WithThePortClosedEveryCommandIsNotConnectedAndTheSenderSaysWhy)
{
    port.close();
    // A take says it with one notice that counts them (a burst would bury
    // the desk in boxes); the others with the sender's box.
    struct Command {
        const char* name;
        std::function<CommandOutcome()> run;
        const char* title;
    };
    const Command cases[] = {
        {"take",
         [&] {
             return commands->take({3, 5}, TakeMode::of(0x03), Actor::desk(QStringLiteral("Test channel")));
         },
         "Serial Port Closed"},
        {"gain", [&] { return commands->setGain(0, 10, Actor::desk(QStringLiteral("Level view"))); },
         "Serial Communications Error"},
        {"send",
         [&] {
             return commands->send(SendTable::inhibits(), Actor::desk(QStringLiteral("Crosspoint view")));
         },
         "Serial Communications Error"},
    };
    for (const Command& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        const CommandOutcome out = c.run();
        EXPECT_EQ(out.kind, Kind::NotConnected);
        EXPECT_FALSE(out.sent());
        // With an inhibited crosspoint the title is filled and the screen left alone, so that the
        // desk shows the box. Here the box is on the screen already, and an empty title keeps a
        // caller that goes by it from showing a second one.
        EXPECT_TRUE(out.title.isEmpty());  // told already:
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].title, QString::fromLatin1(c.title));
    }
    EXPECT_EQ(commands->takes().mark({3, 5}), TakeTracker::Mark::None);
    EXPECT_TRUE(port.takeWritten().isEmpty());
}

TEST_F(ControlTest, ADownloadBeginsOnlyWhileNoSessionRuns)
{
    // Without the run's sessions wired there is nothing to begin.
    EXPECT_EQ(commands->download(DownloadKind::AllData, Actor::desk(QStringLiteral("Web")), false).refusal,
              Refusal::Failed);

    // The test owns the session, and commands works through the reference the factory returns.
    // Both functions capture these locals, so no download may be asked for once the test body has
    // ended.
    std::unique_ptr<DownloadSession> session;
    bool otherRunning = false;  // a retrieve, say
    // The first function says whether any session runs and is asked before the second, which makes
    // a new one. Calling the factory while a session exists would destroy that session through the
    // assignment.
    commands->setSessions({[&] { return otherRunning || session != nullptr; },
                           [&](DownloadKind kind) -> DownloadSession& {
                               session = std::make_unique<DownloadSession>(sys, *link, kind);
                               return *session;
                           }});
    records.clear();
    // The last argument says whether to start at once: false leaves the session Ready for a
    // dialog's Ok, true brings it to Running.
    EXPECT_EQ(
        commands->download(DownloadKind::ButtonData, Actor::desk(QStringLiteral("Main window")), false).kind,
        Kind::Sent);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->kind(), DownloadKind::ButtonData);
    EXPECT_EQ(session->state(), DownloadSession::State::Ready);  // waiting for its Ok
    EXPECT_EQ(recordsOf(QStringLiteral("Download")),
              QStringList(QStringLiteral("Main window: download of the button data")));

    // One session at a time: a second would end the first.
    DownloadSession* first = session.get();
    records.clear();
    const CommandOutcome out =
        commands->download(DownloadKind::AllData, Actor::desk(QStringLiteral("Web")), true);
    EXPECT_EQ(out.kind, Kind::Refused);
    EXPECT_EQ(out.refusal, Refusal::SessionRunning);
    // The same pointer shows that the factory was not called again. make_unique builds the new
    // object before the old one is freed, so a replacement could not have the same address.
    EXPECT_EQ(session.get(), first);
    EXPECT_EQ(recordsOf(QStringLiteral("Download")), QStringList(QStringLiteral("Web: refused (") + out.text +
                                                                 QStringLiteral("): download of all data")));

    // A face without a dialog starts it at once.
    session.reset();
    EXPECT_EQ(commands->download(DownloadKind::AllData, Actor::desk(QStringLiteral("Web")), true).kind,
              Kind::Sent);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->kind(), DownloadKind::AllData);
    EXPECT_EQ(session->state(), DownloadSession::State::Running);
    // With the test's own session gone, otherRunning alone makes the first function answer true,
    // so a session of another kind blocks a download as well.
    session.reset();
    otherRunning = true;
    EXPECT_EQ(commands->download(DownloadKind::AllData, Actor::desk(QStringLiteral("Web")), true).refusal,
              Refusal::SessionRunning);
    EXPECT_EQ(session, nullptr);
}

struct SendCase {
    const char* name;
    SendTable table;
    // Writes the same tables straight to the port, without the command and its handling of the
    // poll, and returns a count that must be above 0. Its bytes are the measure for what the
    // command sent.
    std::function<int(System&)> sender;  // the tables alone, as a full download sends them
    uint8_t firstType;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SingleSend : public ControlTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SingleSend, GoesOutWithThePollOffAndThePollComesOnAgainOnceTheLineHasCarriedIt)
{
    const SendCase& c = GetParam();
    // SetUp switched the poll off, so it has to be on here for the test to see the command switch
    // it off and the line bring it back.
    link->setPollEnabled(true);
    port.stallWrites = true;
    const CommandOutcome out = commands->send(c.table, Actor::desk(QStringLiteral("Buttons view")));
    EXPECT_EQ(out.kind, Kind::Sent);
    EXPECT_FALSE(link->pollEnabled());
    // More than one byte has to be waiting, or carrying all but the last would carry nothing and
    // the check in the middle of the sending would prove nothing.
    ASSERT_GT(port.bytesPending(), 1);
    port.carry(port.bytesPending() - 1);
    link->pollTick();  // no poll goes between the tables
    EXPECT_FALSE(link->pollEnabled());
    // The last byte is what brings the poll back. It was still off with one byte waiting, so
    // having handed the data to the port is not enough; the port must have carried it.
    port.carryAll();
    EXPECT_TRUE(link->pollEnabled());
    const QByteArray sent = port.takeWritten();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(static_cast<uint8_t>(sent.at(0)), c.firstType);

    // Exactly the bytes of the tables, nothing before, between or after.
    port.stallWrites = false;
    EXPECT_GT(c.sender(sys), 0);
    EXPECT_EQ(sent, port.takeWritten());
    EXPECT_EQ(recordsOf(QStringLiteral("Send")).first(), QStringLiteral("Buttons view: ") + c.table.what());
    EXPECT_TRUE(ui.messages.empty());
}

// The byte at the end of each case is the first one on the line. Alphas and Station are made up of
// two tables each, so their sender adds up two counts.
INSTANTIATE_TEST_SUITE_P(
    Tables, SingleSend,
    ::testing::Values(
        SendCase{"Inhibits", SendTable::inhibits(),
                 [](System& s) { return DownloadInhibitTable(s, kAllStations); }, 0xF5},
        SendCase{"Alphas", SendTable::alphas(),
                 [](System& s) {
                     return DownloadAlphaTable(s, LabelTable::Outputs) +
                            DownloadAlphaTable(s, LabelTable::Inputs);
                 },
                 0xF7},
        SendCase{"Station", SendTable::forStation(3),
                 [](System& s) { return DownloadButtonTable(s, 3) + DownloadRelayTable(s, 3); }, 0xFB},
        SendCase{"OptoData", SendTable::optoData(), [](System& s) { return DownloadOptoData(s); }, 0xE1}),
    [](const ::testing::TestParamInfo<SendCase>& p) { return std::string(p.param.name); });

}  // namespace
