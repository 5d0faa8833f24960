// Salvos over Ember+ in the real service against the switcher simulator,
// with both consumer libraries a controller may be built on
// (emberplus-connection and node-emberplus): a salvo saved while the
// consumer holds the salvos node reaches it as a node of its own, whose
// name holds a dot, the consumer goes on reading, and its recall is
// invoked, answered and carried out on the switcher's line; each salvo's
// read-only "live" follows the switcher, a take and a recall; a read-only
// provider answers the Invoke with the failure and why.
#include "EmberRun.h"

#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

struct SalvoConsumerCase {
    const char* library;  // as a test name has it
    const char* script;
};

const SalvoConsumerCase kSalvoConsumers[] = {
    {"EmberplusConnection", EMBER_CONSUMER},
    {"NodeEmberplus", EMBER_CONSUMER_NODE_EMBERPLUS},
};

std::string libraryName(const ::testing::TestParamInfo<SalvoConsumerCase>& param)
{
    return param.param.library;
}

// A POST with a JSON body to the service's web API; the HTTP status (0
// without an answer).
int postToWeb(int port, const QByteArray& token, const QByteArray& path, const QByteArray& body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return 0;
    socket.write("POST " + path +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QByteArray data;
    while (socket.waitForReadyRead(3000)) data += socket.readAll();
    data += socket.readAll();
    return data.mid(9, 3).toInt();
}

// The service with its web API, an operator's token for it and the
// consumer holding the salvos node, which has no salvo yet.
class SalvoRun {
public:
    explicit SalvoRun(bool readOnly) : m_readOnly(readOnly) {}

    ::testing::AssertionResult start(const char* script)
    {
        if (m_readOnly) svc.setSetting(QStringLiteral("Ember Read Only"), QStringLiteral("Yes"));
        QDir().mkpath(svc.dataFolder());
        QProcess add;
        add.start(QStringLiteral(ORVTOLKD_PATH),
                  {QStringLiteral("--data"), svc.dataFolder(), QStringLiteral("--add-token"),
                   QStringLiteral("web"), QStringLiteral("operator")});
        if (!add.waitForFinished(10000) || add.exitCode() != 0)
            return ::testing::AssertionFailure() << "no token";
        token = add.readAllStandardOutput().trimmed();
        webPort = freePort();
        if (!svc.start({QStringLiteral("--demo")}, {QStringLiteral("--http-port"), QString::number(webPort)}))
            return ::testing::AssertionFailure() << svc.log().toStdString();
        consumer = std::make_unique<Consumer>(svc.emberPort(), QString::fromUtf8(script));
        if (!consumer->connected()) return ::testing::AssertionFailure() << consumer->errors().toStdString();
        const QJsonObject listed = consumer->ask(QStringLiteral("salvos"));
        if (!listed.value(QStringLiteral("salvos")).toArray().isEmpty() ||
            listed.contains(QStringLiteral("error")))
            return ::testing::AssertionFailure() << QJsonDocument(listed).toJson().toStdString();
        return ::testing::AssertionSuccess();
    }
    int post(const QByteArray& path, const QByteArray& body) { return postToWeb(webPort, token, path, body); }

    EmberService svc;
    std::unique_ptr<Consumer> consumer;
    QByteArray token;
    int webPort = 0;

private:
    bool m_readOnly;
};

QString dump(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class EmberSalvosRun : public ::testing::TestWithParam<SalvoConsumerCase> {};

TEST_P(EmberSalvosRun, ANewSalvoReachesAHoldingConsumerAsItsOwnNodeAndItsRecallIsInvokedOnTheSwitcher)
{
    SalvoRun run(false);
    ASSERT_TRUE(run.start(GetParam().script));
    Consumer& c = *run.consumer;

    // Output 5 as it is now is the salvo; then input 3 goes onto it, which
    // the recall is to break again.
    ASSERT_EQ(run.post("/api/v1/salvos", R"({"name":"Show 1.5","note":"Studio A","outputs":[5]})"), 201);
    ASSERT_EQ(run.post("/api/v1/crosspoints", R"({"output":5,"input":3,"action":"listen-on"})"), 202);
    ASSERT_TRUE(run.svc.waitForBytes(QByteArray::fromHex("fd02000400020008ff"), 5000));
    ASSERT_TRUE(run.svc.waitForActivity(QStringLiteral("output 5: inputs 1, 3"), 5000))
        << run.svc.activity().toStdString();

    const QJsonObject seen = c.ask(QStringLiteral("wait-salvo 5000 Show 1.5"));
    ASSERT_TRUE(seen.value(QStringLiteral("ok")).toBool()) << dump(seen).toStdString();
    const int number = seen.value(QStringLiteral("number")).toInt();
    EXPECT_EQ(seen.value(QStringLiteral("identifier")).toString(), QStringLiteral("salvo-%1").arg(number));
    EXPECT_TRUE(seen.value(QStringLiteral("online")).toBool());
    // The consumer still reads after the news.
    EXPECT_EQ(c.ask(QStringLiteral("value 1.5")).value(QStringLiteral("value")), QJsonValue(true));

    const QJsonObject result = c.ask(QStringLiteral("recall %1").arg(number));
    EXPECT_EQ(result.value(QStringLiteral("success")), QJsonValue(true)) << dump(result).toStdString();
    EXPECT_EQ(result.value(QStringLiteral("result")).toArray(), QJsonArray{QStringLiteral("started: 1 take")})
        << dump(result).toStdString();
    // Its one take: input 3 off output 5 again.
    EXPECT_TRUE(run.svc.waitForBytes(QByteArray::fromHex("fd00000400020006ff"), 5000));
    EXPECT_TRUE(
        run.svc.waitForActivity(QStringLiteral("Salvo \"Show 1.5\" recalled by Ember+ 127.0.0.1:"), 5000))
        << run.svc.activity().toStdString();
    EXPECT_TRUE(run.svc.activity().contains(QStringLiteral("1 of 1 output")));
    EXPECT_TRUE(run.svc.simInputs(5) == QStringList{QStringLiteral("1")})
        << run.svc.simInputs(5).join(QLatin1Char(' ')).toStdString();
}

// The salvo's "live" parameter as the consumer holds it, once it holds `value`.
::testing::AssertionResult liveBecomes(Consumer& c, int number, bool value)
{
    const QJsonObject seen = c.ask(QStringLiteral("wait-live %1 5000 %2")
                                       .arg(number)
                                       .arg(value ? QStringLiteral("true") : QStringLiteral("false")));
    if (seen.value(QStringLiteral("ok")).toBool()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "live is not " << value << ": " << dump(seen).toStdString();
}

TEST_P(EmberSalvosRun, ASalvosLiveFollowsTheSwitcherATakeAndARecall)
{
    SalvoRun run(false);
    ASSERT_TRUE(run.start(GetParam().script));
    Consumer& c = *run.consumer;
    // Output 5 as it is now: the salvo is live.
    ASSERT_EQ(run.post("/api/v1/salvos", R"({"name":"Show","outputs":[5]})"), 201);
    const QJsonObject seen = c.ask(QStringLiteral("wait-salvo 5000 Show"));
    ASSERT_TRUE(seen.value(QStringLiteral("ok")).toBool()) << dump(seen).toStdString();
    const int number = seen.value(QStringLiteral("number")).toInt();
    ASSERT_TRUE(liveBecomes(c, number, true));

    // Another controller changes output 5 at the switcher, and undoes it.
    run.svc.sim().command(QStringLiteral("xpoint 5 9 on"));
    EXPECT_TRUE(liveBecomes(c, number, false));
    run.svc.sim().command(QStringLiteral("xpoint 5 9 off"));
    EXPECT_TRUE(liveBecomes(c, number, true));

    // A take the switcher confirms, then the recall that undoes it.
    ASSERT_EQ(run.post("/api/v1/crosspoints", R"({"output":5,"input":3,"action":"listen-on"})"), 202);
    EXPECT_TRUE(liveBecomes(c, number, false));
    const QJsonObject result = c.ask(QStringLiteral("recall %1").arg(number));
    EXPECT_EQ(result.value(QStringLiteral("success")), QJsonValue(true)) << dump(result).toStdString();
    EXPECT_TRUE(liveBecomes(c, number, true));

    // The consumer holds it as read only.
    const QJsonObject access = c.ask(QStringLiteral("wait-live %1 0 true").arg(number));
    EXPECT_TRUE(access.value(QStringLiteral("access")).toString().contains(QStringLiteral("read")))
        << dump(access).toStdString();
    EXPECT_FALSE(access.value(QStringLiteral("access")).toString().contains(QStringLiteral("write")))
        << dump(access).toStdString();
}

TEST_P(EmberSalvosRun, AReadOnlyProviderAnswersTheInvokeWithTheFailureAndWhy)
{
    SalvoRun run(true);
    ASSERT_TRUE(run.start(GetParam().script));
    Consumer& c = *run.consumer;
    ASSERT_EQ(run.post("/api/v1/salvos", R"({"name":"Show 1.5","outputs":[5]})"), 201);
    const QJsonObject seen = c.ask(QStringLiteral("wait-salvo 5000 Show 1.5"));
    ASSERT_TRUE(seen.value(QStringLiteral("ok")).toBool()) << dump(seen).toStdString();

    const QJsonObject result =
        c.ask(QStringLiteral("recall %1").arg(seen.value(QStringLiteral("number")).toInt()));
    EXPECT_EQ(result.value(QStringLiteral("success")), QJsonValue(false)) << dump(result).toStdString();
    const QJsonArray why = result.value(QStringLiteral("result")).toArray();
    ASSERT_EQ(why.size(), 1) << dump(result).toStdString();
    EXPECT_TRUE(why.at(0).toString().contains(QStringLiteral("Ember Read Only")))
        << dump(result).toStdString();
    EXPECT_TRUE(
        run.svc.waitForActivity(QStringLiteral("refused (Ember Read Only is on): recall of salvo"), 3000))
        << run.svc.activity().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Libraries, EmberSalvosRun, ::testing::ValuesIn(kSalvoConsumers), libraryName);

}  // namespace
