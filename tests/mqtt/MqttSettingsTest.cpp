// The bus's settings as its keys and the command line give them, the
// password file's guard, and the topic level a salvo's name becomes.
#include "core/SystemModel.h"
#include "mqtt/MqttSettings.h"
#include "mqtt/MqttTopics.h"
#include "support/TestFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(MqttSettings, TheUrlGivesHostPortAndTlsAndABadOneIsRefusedWithWhy)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool tls;
        const char* problem;  // a word of the refusal; empty: none
    } cases[] = {
        {"mqtt://127.0.0.1:18830", "127.0.0.1", 18830, false, ""},
        {"mqtt://broker.example", "broker.example", 1883, false, ""},
        {"mqtts://broker.example", "broker.example", 8883, true, ""},
        {"MQTTS://broker.example:9999/", "broker.example", 9999, true, ""},
        {"http://broker.example", "", 0, false, "not mqtt://"},
        {"mqtt://user:secret@broker.example", "", 0, false, "MQTT Password File"},
        {"mqtt://broker.example/orvtolk", "", 0, false, "Topic Prefix"},
        {"mqtt://", "", 0, false, "no broker host"},
    };
    for (const Case& c : cases) {
        SystemModel m;
        m.MqttUrl = QString::fromLatin1(c.url);
        const MqttSettings s = mqttSettings(m);
        SCOPED_TRACE(c.url);
        EXPECT_TRUE(s.on());
        EXPECT_EQ(s.host.toStdString(), c.host);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.tls, c.tls);
        if (*c.problem == 0)
            EXPECT_TRUE(s.problem().isEmpty()) << s.problem().toStdString();
        else
            EXPECT_TRUE(s.problem().contains(QLatin1String(c.problem))) << s.problem().toStdString();
        // A refusal never repeats a password the URL carried.
        EXPECT_FALSE(s.problem().contains(QLatin1String("secret")));
    }
}

TEST(MqttSettings, ThePrefixFollowsTheMatrixNameUnlessSetAndTheCommandLineWins)
{
    SystemModel m;
    EXPECT_FALSE(mqttSettings(m).on());
    EXPECT_EQ(mqttSettings(m).prefix, QStringLiteral("orvtolk/switcher"));
    m.MatrixName = QStringLiteral("studio-b");
    EXPECT_EQ(mqttSettings(m).prefix, QStringLiteral("orvtolk/studio-b"));
    EXPECT_EQ(mqttSettings(m).clientId, QStringLiteral("orvtolk-studio-b"));
    m.MqttTopicPrefix = QStringLiteral("site/b/");
    EXPECT_EQ(mqttSettings(m).prefix, QStringLiteral("site/b"));
    m.RunSettings.insert(QStringLiteral("MQTT Topic Prefix"), QStringLiteral("test/one"));
    m.MqttUrl = QStringLiteral("mqtt://10.0.0.1");
    m.RunSettings.insert(QStringLiteral("MQTT URL"), QStringLiteral("mqtt://127.0.0.1:2000"));
    const MqttSettings s = mqttSettings(m);
    EXPECT_EQ(s.prefix, QStringLiteral("test/one"));
    EXPECT_EQ(s.port, 2000);
    EXPECT_FALSE(s.commands);  // off unless "MQTT Commands=Yes"
    EXPECT_EQ(s.protocol, 5);
    EXPECT_EQ(s.activity, MqttSettings::Activity::Warnings);

    for (const char* bad : {"a/+/b", "a/#", "$SYS/x", "a//b", "/a"}) {
        m.RunSettings.insert(QStringLiteral("MQTT Topic Prefix"), QString::fromLatin1(bad));
        EXPECT_FALSE(mqttSettings(m).problem().isEmpty()) << bad;
    }
}

TEST(MqttSettings, APasswordFileOthersMayReadIsRefusedAndSaysWhy)
{
    TestFolder dir;
    const QString path = dir.file(QStringLiteral("mqtt-password"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("s3cret\nignored\n");
    f.close();
    QByteArray password;
    QString problem;
    for (const mode_t mode : {0644, 0640, 0604, 0660}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        EXPECT_FALSE(readMqttPassword(path, &password, &problem)) << std::oct << mode;
        EXPECT_TRUE(problem.contains(QStringLiteral("chmod 600"))) << problem.toStdString();
        EXPECT_FALSE(problem.contains(QLatin1String("s3cret")));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_TRUE(readMqttPassword(path, &password, &problem)) << problem.toStdString();
    EXPECT_EQ(password, QByteArray("s3cret"));
    EXPECT_FALSE(readMqttPassword(dir.file(QStringLiteral("missing")), &password, &problem));
}

TEST(MqttTopics, ANameCannotChangeTheTopicTreeAndReadsBackAsItWas)
{
    struct Case {
        QString name;
        QString level;
    } cases[] = {
        {QStringLiteral("Morning news"), QStringLiteral("Morning news")},
        {QStringLiteral("News/Late #2"), QStringLiteral("News%2FLate %232")},
        {QStringLiteral("a+b"), QStringLiteral("a%2Bb")},
        {QStringLiteral("100%"), QStringLiteral("100%25")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QStringLiteral("nul%00x")},
        {QStringLiteral("tab\there"), QStringLiteral("tab%09here")},
        {QStringLiteral("Übertragung"), QStringLiteral("Übertragung")},
    };
    for (const Case& c : cases) {
        const QString level = MqttTopics::topicLevel(c.name);
        EXPECT_EQ(level, c.level);
        for (const QChar ch : {QChar(u'/'), QChar(u'+'), QChar(u'#'), QChar(0)})
            EXPECT_FALSE(level.contains(ch));
        EXPECT_EQ(MqttTopics::fromTopicLevel(level), c.name);
    }
}
