// Salvos on the web API: an operator saves the live map and recalls it (the
// takes that differ, one after the other's confirmation, the progress and
// the outcome on the event stream, a locked output reported, and passed by
// the recall of the token that locked it); a monitor may read the salvos and
// nothing more.
#include "WebFixture.h"

#include "control/Salvos.h"

#include <QJsonArray>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Plays both ends of a recall: the tests send HTTP requests as web clients and stand in for the
// switcher at the fake serial port. takesWritten empties the port and parses what was there,
// nextTakes polls it until something comes, and answerNextTake feeds back a map frame that lets
// the recall go on. Reading the port consumes it, so a test clears it just before the step whose
// takes it wants to see.
class WebSalvosTest : public WebTest {
protected:
    // The take frames written since the last call: (output, input, mode).
    std::vector<std::tuple<int, int, int>> takesWritten()
    {
        std::vector<std::tuple<int, int, int>> out;
        const QByteArray wire = port->takeWritten();
        // A frame is nine bytes starting at 0xFD and the search resumes nine bytes on, so with two
        // frames in 18 bytes it stops at 0 and 9 and then finds nothing. A start with fewer than
        // nine bytes left ends the loop, and those bytes are gone because the port was already
        // emptied.
        for (qsizetype at = wire.indexOf(static_cast<char>(0xFD)); at >= 0 && at + 9 <= wire.size();
             at = wire.indexOf(static_cast<char>(0xFD), at + 9)) {
            TakeFrame t;
            if (ParseTakeFrame(wire.mid(at, 9), &t) == 0) out.emplace_back(t.output, t.input, t.mode);
        }
        return out;
    }
    // The take frames once any has been written (none after 3 s).
    std::vector<std::tuple<int, int, int>> nextTakes()
    {
        std::vector<std::tuple<int, int, int>> t;
        // Each poll empties the port, and polling ends at the first non-empty result, so no frames
        // are dropped between polls. On timeout the test is marked failed and the caller gets an
        // empty vector.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                t = takesWritten();
                return !t.empty();
            },
            3000));
        return t;
    }
    // Waits for the next take frame, then answers it as the switcher does
    // with the output's map frame showing `inputs`.
    std::tuple<int, int, int> answerNextTake(std::initializer_list<int> inputs)
    {
        const std::vector<std::tuple<int, int, int>> t = nextTakes();
        // Exactly one take may be waiting, since a recall must not send the next before the last
        // is answered. Otherwise the zero tuple returned matches no expected take, so the caller's
        // comparison fails as well.
        if (t.size() != 1) {
            ADD_FAILURE() << t.size() << " takes at once";
            return {};
        }
        switcherShows(std::get<0>(t.front()), inputs, 0);
        return t.front();
    }
};

TEST_F(WebSalvosTest, AnOperatorSavesAndRecallsASalvoAndAMonitorOnlyReadsThem)
{
    // The switcher's whole map: output 3 hears 1 and 2, output 5 nothing.
    for (int o = 1; o <= 64; ++o) {
        if (o == 3)
            switcherShows(o, {1, 2}, 0);
        else
            switcherShows(o, {}, 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.MapComplete; }, 3000));

    // A monitor is refused both, and nothing is stored or sent.
    EXPECT_EQ(request("POST", "/api/v1/salvos", monitor, R"({"name":"Morning news"})").status, 403);
    EXPECT_EQ(request("POST", "/api/v1/salvos/Morning%20news/recall", monitor).status, 403);
    EXPECT_TRUE(rt->salvos().list().empty());

    HttpReply r =
        request("POST", "/api/v1/salvos", operatorToken, R"({"name":"Morning news","note":"Studio A"})");
    ASSERT_EQ(r.status, 201) << r.body.toStdString();
    EXPECT_EQ(
        r.json().value(QStringLiteral("salvo")).toObject().value(QStringLiteral("outputs")).toArray().size(),
        64);
    r = request("POST", "/api/v1/salvos", operatorToken, R"({"name":"Cams","outputs":[5,3]})");
    ASSERT_EQ(r.status, 201) << r.body.toStdString();
    const QJsonArray cams =
        r.json().value(QStringLiteral("salvo")).toObject().value(QStringLiteral("outputs")).toArray();
    ASSERT_EQ(cams.size(), 2);
    EXPECT_EQ(cams.at(0).toObject().value(QStringLiteral("inputs")).toArray(), (QJsonArray{1, 2}));
    EXPECT_EQ(request("POST", "/api/v1/salvos", operatorToken, R"({"name":"morning NEWS"})").status, 409);
    EXPECT_EQ(request("POST", "/api/v1/salvos", operatorToken, R"({"name":"A/B"})").status, 400);
    EXPECT_EQ(request("POST", "/api/v1/salvos", operatorToken, R"({"name":"X","outputs":[65]})").status, 400);
    EXPECT_EQ(request("POST", "/api/v1/salvos", operatorToken, R"({"name":"X","outputs":"all"})").status,
              400);

    r = request("GET", "/api/v1/salvos", monitor);
    ASSERT_EQ(r.status, 200);
    const QJsonArray list = r.json().value(QStringLiteral("salvos")).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Morning news"));
    EXPECT_EQ(list.at(1).toObject().value(QStringLiteral("note")).toString(), QStringLiteral("Studio A"));

    // The show goes on: output 3 loses input 2, output 5 hears input 4.
    switcherShows(3, {1}, 0);
    switcherShows(5, {4}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(5, 4) == 1; }, 2000));
    takesWritten();

    QWebSocket* ws = openEvents(monitor);
    QList<QJsonObject> events;
    QObject::connect(ws, &QWebSocket::textMessageReceived,
                     [&](const QString& m) { events << QJsonDocument::fromJson(m.toUtf8()).object(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 3000));

    r = request("POST", "/api/v1/salvos/Morning%20news/recall", operatorToken);
    ASSERT_EQ(r.status, 202) << r.body.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("takesPlanned")).toInt(), 2);
    EXPECT_EQ(request("POST", "/api/v1/salvos/Morning%20news/recall", operatorToken).status, 409);  // running
    EXPECT_EQ(request("POST", "/api/v1/salvos/Nothing/recall", operatorToken).status, 404);
    // One take, its answer, then the next.
    EXPECT_EQ(answerNextTake({1, 2}), std::make_tuple(3, 2, 0x02));
    EXPECT_EQ(answerNextTake({}), std::make_tuple(5, 4, 0x00));
    const auto outcomeOf = [&] {
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("type")) == QStringLiteral("salvo-outcome")) return e;
        return QJsonObject();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomeOf().isEmpty(); }, 3000));
    QJsonObject outcome = outcomeOf();
    EXPECT_EQ(outcome.value(QStringLiteral("reached")).toArray().size(), 64);
    EXPECT_TRUE(outcome.value(QStringLiteral("missed")).toArray().isEmpty());
    EXPECT_EQ(outcome.value(QStringLiteral("origin")).toString(), QStringLiteral("Web 127.0.0.1 token op"));
    int progress = 0;
    for (const QJsonObject& e : events)
        if (e.value(QStringLiteral("type")) == QStringLiteral("salvo-progress")) ++progress;
    EXPECT_EQ(progress, 3);  // before each take, and at the end

    // A locked output is reported and the rest recalled.
    ASSERT_EQ(request("PUT", "/api/v1/outputs/3/lock", engineer, R"({"locked":true})").status, 200);
    switcherShows(3, {1}, 0);
    switcherShows(5, {4}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(5, 4) == 1; }, 2000));
    takesWritten();
    events.clear();
    ASSERT_EQ(request("POST", "/api/v1/salvos/morning%20news/recall", operatorToken).status, 202);
    EXPECT_EQ(answerNextTake({}), std::make_tuple(5, 4, 0x00));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomeOf().isEmpty(); }, 3000));
    outcome = outcomeOf();
    const QJsonArray missed = outcome.value(QStringLiteral("missed")).toArray();
    ASSERT_EQ(missed.size(), 1);
    EXPECT_EQ(missed.at(0).toObject().value(QStringLiteral("output")).toInt(), 3);
    EXPECT_EQ(missed.at(0).toObject().value(QStringLiteral("why")).toString(), QStringLiteral("locked"));
    EXPECT_TRUE(missed.at(0)
                    .toObject()
                    .value(QStringLiteral("text"))
                    .toString()
                    .startsWith(QLatin1String("locked by eng at ")));
    EXPECT_TRUE(takesWritten().empty());
    EXPECT_EQ(request("GET", "/api/v1/salvos", monitor)
                  .json()
                  .value(QStringLiteral("recall"))
                  .toObject()
                  .value(QStringLiteral("last"))
                  .toObject()
                  .value(QStringLiteral("reached"))
                  .toArray()
                  .size(),
              63);

    // The token that locked the output recalls the salvo: the lock is its
    // own, and its recall's take on the output goes out.
    ASSERT_EQ(request("POST", "/api/v1/salvos/morning%20news/recall", engineer).status, 202);
    EXPECT_EQ(answerNextTake({1, 2}), std::make_tuple(3, 2, 0x02));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rt->salvos().recaller().running(); }, 3000));
    EXPECT_TRUE(rt->salvos().recaller().lastOutcome().missed.empty());
    EXPECT_EQ(rt->salvos().recaller().lastOutcome().reached.size(), 64);
}

TEST_F(WebSalvosTest, AnOperatorCancelsARunningRecallAfterTheTakeOnItsWay)
{
    for (int o = 1; o <= 64; ++o) switcherShows(o, {}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.MapComplete; }, 3000));
    QStringList notes;
    QObject::connect(&sys.live, &LiveState::noted, &owner, [&](const QString& category, const QString& text) {
        if (category == QLatin1String("Salvo")) notes << text;
    });
    for (const char* name : {"Cams", "Other"}) {
        Salvo s;
        s.name = QString::fromLatin1(name);
        // All three outputs start empty and want input 1, so a recall needs three takes, for 3, 5
        // and 7 in turn. The second salvo is there to be the one that is not running.
        for (int o : {3, 5, 7}) s.outputs[o] = SalvoOutput{0, {1}};
        ASSERT_TRUE(rt->salvos().store(s, {}, QStringLiteral("Test")).done);
    }
    EXPECT_EQ(request("DELETE", "/api/v1/salvos/Cams/recall", operatorToken).status, 409);  // none runs
    takesWritten();
    ASSERT_EQ(request("POST", "/api/v1/salvos/Cams/recall", operatorToken).status, 202);
    EXPECT_EQ(answerNextTake({1}), std::make_tuple(3, 1, 0x02));
    // The second take is on its way when the cancel comes.
    ASSERT_FALSE(nextTakes().empty());
    // The take for output 5 was read from the port but left unanswered, so the recall is still
    // waiting during this and the next two requests.
    EXPECT_EQ(request("DELETE", "/api/v1/salvos/Cams/recall", monitor).status, 403);
    EXPECT_EQ(request("DELETE", "/api/v1/salvos/Other/recall", operatorToken).status, 409);  // not this one
    const HttpReply r = request("DELETE", "/api/v1/salvos/cams/recall", operatorToken);
    ASSERT_EQ(r.status, 202) << r.body.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("state")).toString(), QStringLiteral("cancelling"));
    EXPECT_TRUE(rt->salvos().recaller().running());  // until the take on its way is answered
    switcherShows(5, {1}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rt->salvos().recaller().running(); }, 3000));
    // A further take would need a moment to appear, so it gets one before the port is checked.
    QTest::qWait(100);
    EXPECT_TRUE(takesWritten().empty());  // output 7's take never went out
    const QJsonObject last = request("GET", "/api/v1/salvos", monitor)
                                 .json()
                                 .value(QStringLiteral("recall"))
                                 .toObject()
                                 .value(QStringLiteral("last"))
                                 .toObject();
    EXPECT_TRUE(last.value(QStringLiteral("cancelled")).toBool());
    // Sent counts outputs 3 and 5, whereas the note below dates from the cancel, when only output
    // 3 was confirmed: 1 of 3.
    EXPECT_EQ(last.value(QStringLiteral("takesSent")).toInt(), 2);
    EXPECT_TRUE(notes.contains(
        QStringLiteral("Web 127.0.0.1 token op: cancel of the recall of salvo \"Cams\" (1 of 3 takes done)")))
        << notes.join(QLatin1Char('\n')).toStdString();
}

// Each salvo's `live` and `differs` in the list, and a "salvo-live" event
// when they change: at the switcher's frames, a recall and a take; while the
// switcher's whole map is not known, no salvo is live and none has a count.
TEST_F(WebSalvosTest, LiveAndDiffersFollowTheSwitcherARecallAndATake)
{
    port->receive(QByteArray(1, static_cast<char>(0xEB)));
    for (int o = 1; o <= 64; ++o) {
        if (o == 3)
            switcherShows(o, {1, 2}, 0);
        else
            switcherShows(o, {}, 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.MapComplete && sys.m.LinkState[0] == 1; }, 3000));
    HttpReply r = request("POST", "/api/v1/salvos", operatorToken, R"({"name":"Cams","outputs":[3,5]})");
    ASSERT_EQ(r.status, 201) << r.body.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("salvo")).toObject().value(QStringLiteral("live")),
              QJsonValue(true));
    Salvo other;
    other.name = QStringLiteral("Other");
    other.outputs[3] = SalvoOutput{0, {4}};
    ASSERT_TRUE(rt->salvos().store(other, {}, QStringLiteral("Test")).done);

    // name -> (live, differs) as the list has them.
    const auto listed = [&] {
        std::map<QString, std::pair<QJsonValue, QJsonValue>> out;
        const HttpReply got = request("GET", "/api/v1/salvos", monitor);
        for (const QJsonValue& v : got.json().value(QStringLiteral("salvos")).toArray()) {
            const QJsonObject s = v.toObject();
            out[s.value(QStringLiteral("name")).toString()] = {s.value(QStringLiteral("live")),
                                                               s.value(QStringLiteral("differs"))};
        }
        return out;
    };
    using LD = std::pair<QJsonValue, QJsonValue>;
    EXPECT_EQ(listed()[QStringLiteral("Cams")], (LD{true, 0}));
    EXPECT_EQ(listed()[QStringLiteral("Other")], (LD{false, 1}));

    QWebSocket* ws = openEvents(monitor);
    QList<QJsonObject> live;  // the salvo-live events
    QObject::connect(ws, &QWebSocket::textMessageReceived, [&](const QString& m) {
        const QJsonObject e = QJsonDocument::fromJson(m.toUtf8()).object();
        if (e.value(QStringLiteral("type")) == QStringLiteral("salvo-live")) live << e;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws->state() == QAbstractSocket::ConnectedState; }, 3000));
    // The next event's salvos: name -> (live, differs).
    const auto nextEvent = [&] {
        std::map<QString, LD> out;
        if (!QTest::qWaitFor([&] { return !live.isEmpty(); }, 3000)) return out;
        const QJsonObject e = live.takeFirst();
        for (const QJsonValue& v : e.value(QStringLiteral("salvos")).toArray()) {
            const QJsonObject s = v.toObject();
            out[s.value(QStringLiteral("name")).toString()] = {s.value(QStringLiteral("live")),
                                                               s.value(QStringLiteral("differs"))};
        }
        return out;
    };

    // Another controller changes output 3 at the switcher: only Cams changes.
    switcherShows(3, {1}, 0);
    EXPECT_EQ(nextEvent(), (std::map<QString, LD>{{QStringLiteral("Cams"), {false, 1}}}));

    // Recalled, Cams is live again.
    takesWritten();
    ASSERT_EQ(request("POST", "/api/v1/salvos/Cams/recall", operatorToken).status, 202);
    EXPECT_EQ(answerNextTake({1, 2}), std::make_tuple(3, 2, 0x02));
    EXPECT_EQ(nextEvent(), (std::map<QString, LD>{{QStringLiteral("Cams"), {true, 0}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rt->salvos().recaller().running(); }, 3000));

    // A take the switcher confirms on an output of Cams.
    ASSERT_EQ(request("POST", "/api/v1/crosspoints", operatorToken,
                      R"({"output":5,"input":7,"action":"listen-on"})")
                  .status,
              202);
    EXPECT_EQ(answerNextTake({7}), std::make_tuple(5, 7, 0x02));
    EXPECT_EQ(nextEvent(), (std::map<QString, LD>{{QStringLiteral("Cams"), {false, 1}}}));
    EXPECT_EQ(listed()[QStringLiteral("Cams")], (LD{false, 1}));

    // The link goes down: both in one event, with no count.
    rt->link().setLinkStatus(false);
    EXPECT_EQ(nextEvent(), (std::map<QString, LD>{{QStringLiteral("Cams"), {false, QJsonValue()}},
                                                  {QStringLiteral("Other"), {false, QJsonValue()}}}));
    EXPECT_EQ(listed()[QStringLiteral("Other")], (LD{false, QJsonValue()}));
    EXPECT_EQ(request("GET", "/api/v1/salvos", monitor).json().value(QStringLiteral("mapKnown")),
              QJsonValue(false));
}

}  // namespace
