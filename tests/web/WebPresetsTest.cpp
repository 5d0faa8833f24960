// Presets on the web API: each token selects changes that send nothing, and
// takes them as one recall with its progress and outcome on its own event
// streams; two tokens' presets do not mix, and neither hears of the other's.
#include "WebFixture.h"

#include <QJsonArray>

#include <tuple>
#include <vector>

namespace web_presets_test {

using T = std::tuple<int, int, int>;

// Drives the preset routes as two operators and a monitor against an emulated switcher. Set-up
// adds the second operator and gives the switcher a complete, empty map. The tests then select
// changes over HTTP, read the frames written to the port and answer them with map frames, which is
// what moves a take on to its next step. Presets are compared as (output, input, mode) tuples,
// whether they come from a reply or from an event.
class WebPresetsTest : public WebTest {
protected:
    // The base set-up has to run first: the lines after it already use web, sys and port.
    void SetUp() override
    {
        WebTest::SetUp();
        QString error;
        second = web->tokens().add(QStringLiteral("op2"), WebRole::Operator, &error).toLatin1();
        ASSERT_FALSE(second.isEmpty()) << error.toStdString();
        // All 64 outputs are reported, each with no input, because the map counts as complete once
        // every output has been heard. The tests start from that known empty state.
        for (int o = 1; o <= 64; ++o) switcherShows(o, {}, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.MapComplete; }, 3000));
        // Drops what was written during set-up, so a test's first takesWritten() holds nothing
        // older than the test.
        port->takeWritten();
    }
    // Reading empties the port's buffer, so each call returns just the frames written since the
    // one before, and a result that is still needed must be kept.
    std::vector<T> takesWritten()
    {
        std::vector<T> out;
        const QByteArray wire = port->takeWritten();
        // A frame is 9 bytes starting with 0xFD. The search resumes 9 bytes on, so a 0xFD inside a
        // frame is not taken for a start. With frames at 0 and 9, 18 bytes give both; 17 give the
        // first alone, as 9 + 9 > 17.
        for (qsizetype at = wire.indexOf(static_cast<char>(0xFD)); at >= 0 && at + 9 <= wire.size();
             at = wire.indexOf(static_cast<char>(0xFD), at + 9)) {
            TakeFrame t;
            if (ParseTakeFrame(wire.mid(at, 9), &t) == 0) out.emplace_back(t.output, t.input, t.mode);
        }
        return out;
    }
    // Follows a token's event stream; true once its snapshot has come.
    bool follow(const QByteArray& token, QList<QJsonObject>* events)
    {
        // The list must be empty on entry, or the wait below ends before the snapshot arrives. It
        // is filled through the pointer for as long as messages come, so it has to outlive them.
        QWebSocket* ws = openEvents(token);
        QObject::connect(ws, &QWebSocket::textMessageReceived, &owner, [events](const QString& m) {
            *events << QJsonDocument::fromJson(m.toUtf8()).object();
        });
        return QTest::qWaitFor([&] { return !events->isEmpty(); }, 3000);
    }
    // Keeps the order of arrival, so last() is the newest event of that type.
    static QList<QJsonObject> ofType(const QList<QJsonObject>& events, const char* type)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("type")).toString() == QLatin1String(type)) out << e;
        return out;
    }
    // A body without a "changes" array gives an empty vector, the same as an empty preset; check
    // the status first where the difference matters.
    static std::vector<T> changesOf(const QJsonObject& preset)
    {
        std::vector<T> out;
        for (const QJsonValue& v : preset.value(QStringLiteral("changes")).toArray()) {
            const QJsonObject c = v.toObject();
            out.emplace_back(c.value(QStringLiteral("output")).toInt(),
                             c.value(QStringLiteral("input")).toInt(),
                             c.value(QStringLiteral("mode")).toInt());
        }
        return out;
    }

    QByteArray second;
};

TEST_F(WebPresetsTest, TwoTokensPresetsDoNotMixAndEachStreamHearsOnlyItsOwn)
{
    QList<QJsonObject> mine;
    QList<QJsonObject> theirs;
    ASSERT_TRUE(follow(operatorToken, &mine));
    ASSERT_TRUE(follow(second, &theirs));
    // Gives output 4 a crosspoint to break, so that the listen-off below is a real change. The
    // wait makes sure the model has it before the request.
    switcherShows(4, {9}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.XpointMap.at(4, 9) == 1; }, 2000));

    HttpReply r =
        request("POST", "/api/v1/preset", operatorToken, R"({"output":5,"input":3,"action":"listen-on"})");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(changesOf(r.json()), (std::vector<T>{{5, 3, 0x02}}));
    r = request("POST", "/api/v1/preset", operatorToken, R"({"output":4,"input":9,"action":"listen-off"})");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    r = request("POST", "/api/v1/preset", second, R"({"output":6,"input":2,"action":"priority-listen-on"})");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(
        request("POST", "/api/v1/preset", monitor, R"({"output":6,"input":2,"action":"listen-on"})").status,
        403);
    EXPECT_EQ(
        request("POST", "/api/v1/preset", operatorToken, R"({"output":6,"input":2,"action":"jump"})").status,
        400);

    // Each token reads its own; a monitor has none. Nothing went out.
    EXPECT_EQ(changesOf(request("GET", "/api/v1/preset", operatorToken).json()),
              (std::vector<T>{{4, 9, 0x00}, {5, 3, 0x02}}));
    EXPECT_EQ(changesOf(request("GET", "/api/v1/preset", second).json()), (std::vector<T>{{6, 2, 0x8A}}));
    EXPECT_TRUE(changesOf(request("GET", "/api/v1/preset", monitor).json()).empty());
    EXPECT_TRUE(takesWritten().empty());
    // One "preset" event per accepted change: one for the second token, two for the first. The
    // refused requests add none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ofType(theirs, "preset").size() == 1; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ofType(mine, "preset").size() == 2; }, 2000));
    EXPECT_EQ(changesOf(ofType(mine, "preset").last()), (std::vector<T>{{4, 9, 0x00}, {5, 3, 0x02}}));
    EXPECT_EQ(changesOf(ofType(theirs, "preset").last()), (std::vector<T>{{6, 2, 0x8A}}));

    // The take: the break first, each after its answer.
    r = request("POST", "/api/v1/preset/take", operatorToken);
    ASSERT_EQ(r.status, 202) << r.body.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("takesPlanned")).toInt(), 2);
    EXPECT_EQ(request("POST", "/api/v1/preset/take", second).status, 409);  // one recall at a time
    std::vector<T> sent;
    // The frames are assigned inside the condition because each poll empties the port; reading
    // them again afterwards would find nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(sent = takesWritten()).empty(); }, 3000));
    // A single frame here shows that the take on output 5 is held back until output 4 has
    // answered.
    EXPECT_EQ(sent, (std::vector<T>{{4, 9, 0x00}}));
    // Output 4 shown without input 9 confirms the break and releases the next take.
    switcherShows(4, {}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(sent = takesWritten()).empty(); }, 3000));
    EXPECT_EQ(sent, (std::vector<T>{{5, 3, 0x02}}));
    switcherShows(5, {3}, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ofType(mine, "preset-outcome").isEmpty(); }, 3000));
    const QJsonObject outcome = ofType(mine, "preset-outcome").first();
    EXPECT_EQ(outcome.value(QStringLiteral("reached")).toArray(), (QJsonArray{4, 5}));
    EXPECT_EQ(outcome.value(QStringLiteral("origin")).toString(), QStringLiteral("Web 127.0.0.1 token op"));
    EXPECT_EQ(ofType(mine, "preset-take").size(), 1);
    EXPECT_EQ(ofType(mine, "preset-progress").size(), 3);  // before each take, and at the end
    // Once taken, the preset is empty, and the stream says so.
    EXPECT_TRUE(changesOf(ofType(mine, "preset").last()).empty());

    // The other token heard nothing of it, and no stream a salvo's recall.
    EXPECT_TRUE(ofType(theirs, "preset-take").isEmpty());
    EXPECT_TRUE(ofType(theirs, "preset-outcome").isEmpty());
    EXPECT_TRUE(ofType(mine, "salvo-outcome").isEmpty());
    EXPECT_EQ(ofType(theirs, "preset").size(), 1);
    EXPECT_EQ(changesOf(request("GET", "/api/v1/preset", second).json()), (std::vector<T>{{6, 2, 0x8A}}));

    // Cleared: nothing goes out.
    r = request("DELETE", "/api/v1/preset", second);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(changesOf(r.json()).empty());
    // Lets the event loop run briefly, so a frame wrongly queued by the clearing would be seen.
    QTest::qWait(20);
    EXPECT_TRUE(takesWritten().empty());
}

TEST_F(WebPresetsTest, ALockedChangeIsMarkedAndATakeWithTheLinkDownKeepsThePreset)
{
    ASSERT_EQ(request("PUT", "/api/v1/outputs/7/lock", engineer, R"({"locked":true})").status, 200);
    HttpReply r =
        request("POST", "/api/v1/preset", operatorToken, R"({"output":7,"input":1,"action":"listen-on"})");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // A change on a locked output is accepted with 200 and kept, but carries the reason it would
    // be refused; "marked" counts such changes.
    const QJsonObject c = r.json().value(QStringLiteral("changes")).toArray().at(0).toObject();
    EXPECT_EQ(c.value(QStringLiteral("why")).toString(), QStringLiteral("locked"));
    EXPECT_TRUE(
        c.value(QStringLiteral("refused")).toString().startsWith(QStringLiteral("locked by eng at ")));
    EXPECT_EQ(r.json().value(QStringLiteral("marked")).toInt(), 1);
    ASSERT_EQ(
        request("POST", "/api/v1/preset", operatorToken, R"({"output":8,"input":1,"action":"listen-on"})")
            .status,
        200);
    // Out of range: never kept.
    EXPECT_EQ(
        request("POST", "/api/v1/preset", operatorToken, R"({"output":65,"input":1,"action":"listen-on"})")
            .status,
        409);

    // The link goes down before the take, so the refusal comes at the request and no recall
    // starts.
    rt->link().setLinkStatus(false);
    r = request("POST", "/api/v1/preset/take", operatorToken);
    EXPECT_EQ(r.status, 409);
    EXPECT_TRUE(
        r.json().value(QStringLiteral("error")).toString().startsWith(QStringLiteral("not connected")))
        << r.body.toStdString();
    // Both changes survive the refused take, the locked one included, while output 65 never got
    // in.
    EXPECT_EQ(changesOf(request("GET", "/api/v1/preset", operatorToken).json()),
              (std::vector<T>{{7, 1, 0x02}, {8, 1, 0x02}}));
    EXPECT_TRUE(takesWritten().empty());

    // One change dropped by its crosspoint.
    r = request("DELETE", "/api/v1/preset?output=7&input=1", operatorToken);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(changesOf(r.json()), (std::vector<T>{{8, 1, 0x02}}));
    // The same crosspoint a second time is no longer in the preset, hence 404 and not an empty
    // success.
    EXPECT_EQ(request("DELETE", "/api/v1/preset?output=7&input=1", operatorToken).status, 404);
}

}  // namespace web_presets_test
