// The API's description matches the program: every path and method the
// OpenAPI file lists is served and answers with one of the statuses the
// file gives for it; the program serves the same file at /openapi.json.
#include "WebFixture.h"

#include <QFile>
#include "control/Salvos.h"

#include <QJsonArray>

namespace {

TEST_F(WebTest, EveryPathOfTheOpenApiFileAnswersAsItSays)
{
    QFile f(QStringLiteral(ORV_OPENAPI_FILE));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    const QJsonObject paths =
        QJsonDocument::fromJson(file).object().value(QStringLiteral("paths")).toObject();
    ASSERT_GE(paths.size(), 10);
    // A valid body for each operation that takes one.
    const QHash<QString, QByteArray> bodies{
        {QStringLiteral("post /api/v1/signin"), "{\"token\":\"" + monitor + "\"}"},
        {QStringLiteral("post /api/v1/crosspoints"), R"({"output":5,"input":3,"action":"listen-on"})"},
        {QStringLiteral("put /api/v1/inputs/{n}/gain"), R"({"gain":40})"},
        {QStringLiteral("put /api/v1/outputs/{n}/lock"), R"({"locked":true})"},
        {QStringLiteral("post /api/v1/sends"), R"({"table":"inhibits"})"},
        {QStringLiteral("post /api/v1/sessions"), R"({"kind":"retrieve"})"},
        {QStringLiteral("post /api/v1/salvos"), R"({"name":"Morning news"})"},
        {QStringLiteral("post /api/v1/preset"), R"({"output":5,"input":4,"action":"listen-on"})"},
    };
    Salvo show;
    show.name = QStringLiteral("Show");
    show.outputs[7] = {0, {2}};
    ASSERT_TRUE(rt->salvos().store(show, {}, QStringLiteral("Test")).done);
    const QString id =
        request("POST", "/api/v1/crosspoints", operatorToken, R"({"output":6,"input":2,"action":"call-on"})")
            .json()
            .value(QStringLiteral("id"))
            .toString();
    ASSERT_FALSE(id.isEmpty());
    int checked = 0;
    for (auto p = paths.begin(); p != paths.end(); ++p) {
        const QJsonObject methods = p.value().toObject();
        for (auto m = methods.begin(); m != methods.end(); ++m) {
            const QString key = m.key() + QLatin1Char(' ') + p.key();
            QString path = p.key();
            path.replace(QLatin1String("{id}"), id)
                .replace(QLatin1String("{n}"), QLatin1String("1"))
                .replace(QLatin1String("{name}"), QLatin1String("Show"));
            const HttpReply r =
                request(m.key().toUpper().toLatin1(), path.toLatin1(), engineer, bodies.value(key));
            const QJsonObject responses = m.value().toObject().value(QStringLiteral("responses")).toObject();
            if (p.key() == QLatin1String("/api/v1/events")) {
                // Asked as plain HTTP it says it is a WebSocket; upgraded, it is (the other tests).
                EXPECT_EQ(r.status, 400) << key.toStdString();
            }
            EXPECT_TRUE(responses.contains(QString::number(r.status)))
                << key.toStdString() << " answered " << r.status << " " << r.body.toStdString();
            EXPECT_NE(r.status, 404) << key.toStdString();
            EXPECT_NE(r.status, 405) << key.toStdString();
            ++checked;
        }
    }
    EXPECT_GE(checked, paths.size());
    EXPECT_EQ(request("GET", "/openapi.json").body, file);
}

}  // namespace
