// A consumer's preset over Ember+ in the real service against the switcher
// simulator, with emberplus-connection: after "select" (1.8.1) its
// connections go into its own preset and nothing reaches the switcher;
// "take" (1.8.3) sends them; "direct" (1.8.2) takes at once again.
#include "EmberRun.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace ember_preset_test {

QString dump(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonArray result(const QJsonObject& answer) { return answer.value(QStringLiteral("result")).toArray(); }

TEST(EmberPresetRun, SelectedConnectionsSendNothingUntilTheTakeAndDirectTakesAtOnce)
{
    EmberService svc;
    ASSERT_TRUE(svc.start()) << svc.log().toStdString();
    Consumer c(svc.emberPort());
    ASSERT_TRUE(c.connected()) << c.errors().toStdString();
    const QByteArray output5input3 = QByteArray::fromHex("fd02000400020008ff");
    const QByteArray output7input2 = QByteArray::fromHex("fd02000600010009ff");
    const QByteArray output9input4 = QByteArray::fromHex("fd0200080003000dff");

    QJsonObject r = c.ask(QStringLiteral("walk"));
    ASSERT_FALSE(r.contains(QStringLiteral("error"))) << dump(r).toStdString();
    r = c.ask(QStringLiteral("invoke 1.8.1"));
    ASSERT_EQ(r.value(QStringLiteral("success")), QJsonValue(true)) << dump(r).toStdString();
    EXPECT_EQ(r.value(QStringLiteral("identifier")).toString(), QStringLiteral("select"));
    EXPECT_EQ(result(r), QJsonArray{QStringLiteral("selecting: 0 changes")});

    // Answered at once with the connection as the switcher holds it; the
    // selections are made before the answer, so nothing has gone out.
    r = c.ask(QStringLiteral("connect 4 2"));
    ASSERT_TRUE(r.value(QStringLiteral("answered")).toBool()) << dump(r).toStdString();
    r = c.ask(QStringLiteral("connect 6 1"));
    ASSERT_TRUE(r.value(QStringLiteral("answered")).toBool()) << dump(r).toStdString();
    EXPECT_FALSE(svc.bytesToSwitcher().contains(output5input3));
    EXPECT_FALSE(svc.bytesToSwitcher().contains(output7input2));
    EXPECT_TRUE(svc.waitForActivity(QStringLiteral(": selected input 3 to output 5"), 3000))
        << svc.activity().toStdString();

    r = c.ask(QStringLiteral("invoke 1.8.3"));
    EXPECT_EQ(r.value(QStringLiteral("success")), QJsonValue(true)) << dump(r).toStdString();
    EXPECT_EQ(result(r), QJsonArray{QStringLiteral("started: 2 takes")});
    EXPECT_TRUE(svc.waitForBytes(output5input3, 5000));
    EXPECT_TRUE(svc.waitForBytes(output7input2, 5000));
    EXPECT_TRUE(svc.waitForActivity(QStringLiteral("taken: 2 of 2 outputs reached"), 5000))
        << svc.activity().toStdString();
    EXPECT_TRUE(svc.activity().contains(QStringLiteral("Preset of Ember+ 127.0.0.1:")));
    EXPECT_TRUE(svc.simInputs(5).contains(QStringLiteral("3")))
        << svc.simInputs(5).join(QLatin1Char(' ')).toStdString();

    // Taken, the preset is empty; a take of it fails and says why.
    r = c.ask(QStringLiteral("invoke 1.8.3"));
    EXPECT_EQ(r.value(QStringLiteral("success")), QJsonValue(false)) << dump(r).toStdString();
    EXPECT_EQ(result(r), QJsonArray{QStringLiteral("the preset is empty")});

    // Direct: the connection is a take again.
    r = c.ask(QStringLiteral("invoke 1.8.2"));
    EXPECT_EQ(r.value(QStringLiteral("success")), QJsonValue(true)) << dump(r).toStdString();
    r = c.ask(QStringLiteral("connect 8 3"));
    ASSERT_TRUE(r.value(QStringLiteral("answered")).toBool()) << dump(r).toStdString();
    EXPECT_TRUE(svc.waitForBytes(output9input4, 5000));
}

}  // namespace ember_preset_test
