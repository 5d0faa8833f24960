// The one gate decides by who acts, alike for every face: a lock passes its
// holder's takes (and the holder's salvo recalls') and refuses every other
// actor, a web token named "desk" among them; a read-only face and a role
// too low are refused alike; each refusal leaves one record that names the
// actor. The old locks file, written before the faces were kept, still
// loads with the right holders.
#include "ControlFixture.h"

#include "support/FileBytes.h"

#include "control/OutputLocks.h"
#include "control/SalvoRecall.h"
#include "control/Salvos.h"
#include "core/Actor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kLockedOutput = 3;
constexpr int kInput = 5;

Actor deskActor() { return Actor::desk(QStringLiteral("Crosspoint view")); }
Actor panelActor()
{
    return Actor::panel(1, QStringLiteral("slot 1 (127.0.0.1:40000, kind 30, Soft panel)"),
                        QStringLiteral("127.0.0.1:40000"));
}
Actor tokenActor(const QString& name, ActorRole role = ActorRole::Engineer)
{
    return Actor::webToken(name, role, name.toUtf8() + "-id", QStringLiteral("127.0.0.1"));
}
Actor emberActor(bool readOnly = false)
{
    return Actor::emberConsumer(QStringLiteral("127.0.0.1:9100"), readOnly);
}

class ActorGate : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // No switcher answers: a take that passes the gate changes the map
        // at once, so a recall ends without waiting for one.
        sys.m.DemoMode = 1;
        salvos = std::make_unique<Salvos>(sys, *commands);
    }
    void TearDown() override
    {
        salvos.reset();
        ControlTest::TearDown();
    }

    // The records of every category that say a command was refused.
    QStringList refusals() const { return records.filter(QStringLiteral(": refused")); }

    // A take on the locked output by `actor`, directly or through the
    // recall of a salvo it starts; whether it reached the map.
    bool takes(const Actor& actor, bool throughRecall)
    {
        sys.m.XpointMap.at(kLockedOutput, kInput) = 0;
        if (!throughRecall) return commands->take({kLockedOutput, kInput}, TakeMode::of(0x02), actor).sent();
        Salvo salvo{QStringLiteral("S"), {}, {{kLockedOutput, SalvoOutput{0, {kInput}}}}};
        QString refusal;
        EXPECT_TRUE(salvos->recaller().start(salvo, actor, &refusal)) << refusal.toStdString();
        EXPECT_TRUE(waitUntil([&] { return !salvos->recaller().running(); }, 5000));
        const SalvoRecall::Outcome& out = salvos->recaller().lastOutcome();
        return out.reached.contains(kLockedOutput);
    }

    std::unique_ptr<Salvos> salvos;
};

TEST_F(ActorGate, ALockPassesItsHolderAndRefusesEveryOtherActorOfEveryFace)
{
    struct Origin {
        const char* name;
        Actor actor;
    };
    const std::vector<Origin> origins = {
        {"desk", deskActor()},
        {"panel", panelActor()},
        {"token eng", tokenActor(QStringLiteral("eng"))},
        {"token named desk", tokenActor(QStringLiteral("desk"))},
        {"Ember+ consumer", emberActor()},
        {"test channel", Actor::testChannel()},
    };
    // The holders: every origin whose role may lock. A lock passes its
    // holder's own takes (directly and through its recalls) and refuses
    // every other origin's.
    struct Holder {
        const char* name;
        Actor actor;
    };
    const std::vector<Holder> holders = {
        {"desk", deskActor()},
        {"token eng", tokenActor(QStringLiteral("eng"))},
        {"token named desk", tokenActor(QStringLiteral("desk"))},
        {"test channel", Actor::testChannel()},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.name);
        ASSERT_TRUE(commands->setLock(kLockedOutput, true, h.actor).sent());
        const QString lockText = commands->locks().refusalText(kLockedOutput);
        for (const Origin& o : origins) {
            for (const bool recall : {false, true}) {
                SCOPED_TRACE(std::string(o.name) + (recall ? ", through a recall" : ", directly"));
                const bool own = o.actor.holder() == h.actor.holder();
                const bool shouldPass = own;
                records.clear();
                EXPECT_EQ(takes(o.actor, recall), shouldPass);
                EXPECT_EQ(sys.m.XpointMap.at(kLockedOutput, kInput) == 1, shouldPass);
                const QStringList refused = refusals();
                if (shouldPass) {
                    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
                    continue;
                }
                // One record, naming who acted (the recall's takes: the
                // salvo and its starter) and whose lock it met.
                ASSERT_EQ(refused.size(), 1) << refused.join(QLatin1Char('\n')).toStdString();
                const QString who =
                    recall ? QStringLiteral("Salvo \"S\" (%1)").arg(o.actor.origin) : o.actor.origin;
                EXPECT_TRUE(refused.front().startsWith(QStringLiteral("Take | ") + who +
                                                       QStringLiteral(": refused (") + lockText +
                                                       QLatin1Char(')')))
                    << refused.front().toStdString();
            }
        }
        ASSERT_TRUE(commands->setLock(kLockedOutput, false, h.actor).sent());
    }
}

TEST_F(ActorGate, ATokenNamedDeskIsNoDeskOnTheDesksLock)
{
    ASSERT_TRUE(commands->setLock(kLockedOutput, true, deskActor()).sent());
    EXPECT_EQ(commands->locks().lockOf(kLockedOutput)->by, (LockHolder{Face::Desk, QStringLiteral("desk")}));
    const CommandOutcome out =
        commands->take({kLockedOutput, kInput}, TakeMode::of(0x02), tokenActor(QStringLiteral("desk")));
    EXPECT_EQ(out.refusal, Refusal::Locked);
    EXPECT_TRUE(out.text.startsWith(QStringLiteral("locked by desk at "))) << out.text.toStdString();
    EXPECT_EQ(sys.m.XpointMap.at(kLockedOutput, kInput), 0);
}

TEST_F(ActorGate, AReadOnlyFaceAndARoleTooLowAreRefusedAlikeWithOneRecordNamingTheActor)
{
    struct Command {
        const char* name;
        ActorRole needs;
        // The outcome; none for a recall, whose start says only whether it began.
        std::function<std::optional<CommandOutcome>(const Actor&)> run;
    };
    Salvos* const s = salvos.get();
    const std::vector<Command> all = {
        {"take", ActorRole::Operator,
         [this](const Actor& a) {
             return commands->take({4, 6}, TakeMode::of(0x02), a);
         }},
        {"gain", ActorRole::Operator, [this](const Actor& a) { return commands->setGain(2, 40, a); }},
        {"refresh map", ActorRole::Operator, [this](const Actor& a) { return commands->refreshMap(a); }},
        {"salvo recall", ActorRole::Operator,
         [s](const Actor& a) -> std::optional<CommandOutcome> {
             QString why;
             const Salvo salvo{QStringLiteral("S"), {}, {{4, SalvoOutput{0, {6}}}}};
             EXPECT_FALSE(s->recaller().start(salvo, a, &why));
             EXPECT_FALSE(s->recaller().running());
             return std::nullopt;
         }},
        {"inhibit", ActorRole::Engineer,
         [this](const Actor& a) {
             return commands->toggleInhibit({4, 7}, a);
         }},
        {"lock", ActorRole::Engineer, [this](const Actor& a) { return commands->setLock(4, true, a); }},
        {"confirm locks", ActorRole::Engineer, [this](const Actor& a) { return commands->confirmLocks(a); }},
        {"send", ActorRole::Engineer,
         [this](const Actor& a) { return commands->send(SendTable::inhibits(), a); }},
        {"download", ActorRole::Engineer,
         [this](const Actor& a) { return commands->download(DownloadKind::AllData, a, true); }},
    };
    struct Who {
        const char* name;
        Actor actor;
        Refusal refusal;
        const char* text;  // what the record says of why
    };
    const std::vector<Who> refusedActors = {
        {"Ember+ read only", emberActor(true), Refusal::ReadOnly, "Ember Read Only is on"},
        {"monitor token", tokenActor(QStringLiteral("mon"), ActorRole::Monitor), Refusal::Role,
         "the role monitor may not do this"},
        {"operator token", tokenActor(QStringLiteral("op"), ActorRole::Operator), Refusal::Role,
         "the role operator may not do this; it needs engineer"},
        {"panel", panelActor(), Refusal::Role, "the role operator may not do this; it needs engineer"},
    };
    const bool mapBefore = sys.m.MapComplete;
    for (const Who& w : refusedActors) {
        for (const Command& c : all) {
            // An operator's role does what an operator may.
            if (w.refusal == Refusal::Role && w.actor.role >= c.needs) continue;
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            records.clear();
            port.takeWritten();
            if (const std::optional<CommandOutcome> out = c.run(w.actor)) {
                EXPECT_EQ(out->kind, CommandOutcome::Kind::Refused);
                EXPECT_EQ(out->refusal, w.refusal);
            }
            const QStringList refused = refusals();
            ASSERT_EQ(refused.size(), 1) << refused.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(refused.front().contains(w.actor.origin + QStringLiteral(": refused (") +
                                                 QLatin1String(w.text)))
                << refused.front().toStdString();
            EXPECT_EQ(records.size(), 1) << records.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(port.takeWritten().isEmpty());
        }
    }
    // Nothing changed: no crosspoint, gain, lock, inhibit or map state.
    EXPECT_EQ(sys.m.XpointMap.at(4, 6), 0);
    EXPECT_FALSE(sys.m.GainKnown[2]);
    EXPECT_FALSE(commands->locks().locked(4));
    EXPECT_FALSE(commands->inhibited({4, 7}));
    EXPECT_EQ(sys.m.MapComplete, mapBefore);
}

TEST_F(ActorGate, NoTableGoesOutWhileASessionRunsWhicheverFaceAsks)
{
    commands->setSessions({[] { return true; }, {}});
    for (const Actor& a : {deskActor(), tokenActor(QStringLiteral("eng")), Actor::testChannel()}) {
        SCOPED_TRACE(a.origin.toStdString());
        records.clear();
        port.takeWritten();
        const CommandOutcome out = commands->send(SendTable::alphas(), a);
        EXPECT_EQ(out.refusal, Refusal::SessionRunning);
        EXPECT_EQ(refusals(),
                  QStringList{QStringLiteral("Send | ") + a.origin +
                              QStringLiteral(": refused (a retrieve or download session runs): Alphas")});
        EXPECT_TRUE(port.takeWritten().isEmpty());
    }
}

TEST_F(ActorGate, RefreshMapIsACommandWithItsOriginAndRecord)
{
    sys.m.MapComplete = true;
    EXPECT_TRUE(commands->refreshMap(deskActor()).sent());
    EXPECT_FALSE(sys.m.MapComplete);
    EXPECT_EQ(recordsOf(QStringLiteral("Map")),
              QStringList{QStringLiteral("Crosspoint view: refresh the map")});
}

// output-locks.json as a run before the faces were kept wrote it: "by" only.
TEST_F(ActorGate, AnOldLocksFileLoadsWithTheDeskAndTheTokensAsTheirHolders)
{
    const QString path = folder.file(QLatin1String(OutputLocks::kFileName));
    const QByteArray old = R"({"locks":[)"
                           R"({"output":3,"by":"desk","at":"2026-12-01T14:03:00"},)"
                           R"({"output":4,"by":"eng","at":"2026-12-01T14:04:00"}]})";
    ASSERT_TRUE(writeBytes(path, old));
    ASSERT_TRUE(commands->locks().open(folder.path()));
    EXPECT_EQ(commands->locks().lockOf(3)->by, (LockHolder{Face::Desk, QStringLiteral("desk")}));
    EXPECT_EQ(commands->locks().lockOf(4)->by, (LockHolder{Face::Web, QStringLiteral("eng")}));
    EXPECT_TRUE(commands->locks().refusalText(4).startsWith(QStringLiteral("locked by eng at ")));

    // The token "eng" passes its own lock; a token named "desk" is not the desk.
    EXPECT_TRUE(commands->take({4, kInput}, TakeMode::of(0x02), tokenActor(QStringLiteral("eng"))).sent());
    EXPECT_EQ(commands->take({3, kInput}, TakeMode::of(0x02), tokenActor(QStringLiteral("desk"))).refusal,
              Refusal::Locked);

    // Written again, each lock keeps its name and says its face.
    ASSERT_TRUE(commands->setLock(9, true, tokenActor(QStringLiteral("desk"))).sent());
    const QJsonArray locks =
        QJsonDocument::fromJson(readBytes(path)).object().value(QStringLiteral("locks")).toArray();
    QStringList written;
    for (const QJsonValue& v : locks) {
        const QJsonObject o = v.toObject();
        written << QStringLiteral("%1 %2 %3")
                       .arg(o.value(QStringLiteral("output")).toInt())
                       .arg(o.value(QStringLiteral("by")).toString(),
                            o.value(QStringLiteral("face")).toString());
    }
    EXPECT_EQ(written, (QStringList{QStringLiteral("3 desk desk"), QStringLiteral("4 eng web"),
                                    QStringLiteral("9 desk web")}));
    OutputLocks again(folder.path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.lockOf(3)->by, (LockHolder{Face::Desk, QStringLiteral("desk")}));
    EXPECT_EQ(again.lockOf(9)->by, (LockHolder{Face::Web, QStringLiteral("desk")}));
}

}  // namespace
