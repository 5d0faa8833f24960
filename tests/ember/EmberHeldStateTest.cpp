// Requests that ask for what the program already holds change nothing: a
// connection that names no operation (a consumer's copy of the matrix), a
// connection equal to the switcher's, a write of the value a parameter
// holds. Nothing goes to the switcher and nothing is recorded; each is
// answered with the element as it is. A run of the program's services (a
// fake serial port, the real database in a temporary folder) with the
// provider on a loopback port; a connect that does change the map shows
// that the same way does reach the switcher.
#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "ember/Ber.h"
#include "ember/EmberTree.h"
#include "ember/Glow.h"
#include "ember/S101.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/TestFolder.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A connection of the matrix, with its operation when one is given.
QByteArray connectionRequest(int target, const std::vector<int>& sources, std::optional<int> operation)
{
    QByteArray fields = Ber::field(0, Ber::integer(target)) + Ber::field(1, Ber::relativeOid(sources));
    if (operation) fields += Ber::field(2, Ber::integer(*operation));
    const QByteArray connection =
        Ber::tlv(Ber::application(static_cast<uint32_t>(Glow::Type::Connection)), fields);
    const QByteArray lists = Ber::field(5, Ber::sequence(Ber::field(0, connection)));
    return Glow::root(Glow::child(
        Glow::qualified(Glow::Type::QualifiedMatrix, EmberTree::matrixPath(), {}, std::nullopt, lists)));
}

QByteArray valueWrite(const Glow::Path& path, const Glow::Value& value)
{
    Glow::ParameterContents c;
    c.withIdentifier = false;
    c.value = value;
    return Glow::root(
        Glow::child(Glow::qualified(Glow::Type::QualifiedParameter, path, Glow::parameterContents(c))));
}

// What the program wrote to the switcher, less the poll's one-byte requests.
QByteArray framesWritten(FakeSerialPort& port)
{
    QByteArray out;
    for (char b : port.takeWritten()) {
        const auto u = static_cast<uint8_t>(b);
        if (u != 0xE4 && u != 0xE5 && u != 0xED) out.append(b);
    }
    return out;
}

class EmberHeldState : public ::testing::Test {
protected:
    void SetUp() override
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("No"));
        ini.setValue(section, QStringLiteral("Ember Support"), QStringLiteral("Yes"));
        ini.setValue(section, QStringLiteral("Ember Port"), QString::number(port));
        ASSERT_TRUE(ini.save());
        sys.ui = &ui;
        QObject::connect(&sys.live, &LiveState::noted,
                         [this](const QString&, const QString& text) { notes << text; });
        rt = std::make_unique<Runtime>(sys, std::make_unique<FakeSerialPort>());
        StartUp(*rt, folder.path());
        serial = dynamic_cast<FakeSerialPort*>(sys.port);
        ASSERT_NE(serial, nullptr);
        ASSERT_TRUE(serial->isOpen());
        // The switcher answers: takes and gains may go out.
        serial->receive(QByteArray(1, static_cast<char>(0xEB)));
        ASSERT_EQ(sys.m.LinkState[0], 1);
        consumer.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        ASSERT_TRUE(consumer.waitForConnected(3000));
    }

    // Sends one request and waits for the provider's answer.
    bool answered(const QByteArray& glow)
    {
        // The switcher answers (the poll counts unanswered requests).
        serial->receive(QByteArray(1, static_cast<char>(0xEB)));
        for (const QByteArray& f : S101::emberFrames(glow)) consumer.write(f);
        return QTest::qWaitFor([&] { return consumer.bytesAvailable() > 0; }, 3000) &&
               !consumer.readAll().isEmpty();
    }
    // The records of the consumer's requests.
    QStringList consumerNotes() const
    {
        QStringList out;
        for (const QString& n : notes)
            if (n.startsWith(QLatin1String("Ember+ 127.0.0.1:"))) out << n;
        return out;
    }

    TestFolder folder;
    RecordingUi ui;
    System sys;
    std::unique_ptr<Runtime> rt;
    FakeSerialPort* serial = nullptr;
    QTcpSocket consumer;
    int port = 0;
    QStringList notes;
};

TEST_F(EmberHeldState, WhatIsHeldAlreadySendsNothingAndIsNotRecorded)
{
    // A new database's map: output 3 (target 2) has no input.
    ASSERT_TRUE(sys.m.XpointMap.size() >= 3);
    sys.m.GainKnown[0] = true;  // as the switcher reported it
    const int gain = sys.m.GainMap[0];
    const auto absolute = static_cast<int>(Glow::Operation::Absolute);
    struct Case {
        const char* what;
        QByteArray request;
    };
    const std::vector<Case> cases{
        {"a connection that names no operation", connectionRequest(2, {3}, std::nullopt)},
        {"an absolute connection equal to the switcher's", connectionRequest(2, {}, absolute)},
        {"a gain write of the gain held", valueWrite(EmberTree::gainPath(1), int64_t{gain})},
        {"a write of the link as it is (read only)", valueWrite(EmberTree::linkPath(), true)},
    };
    serial->takeWritten();
    for (const Case& c : cases) {
        EXPECT_TRUE(answered(c.request)) << c.what;
        EXPECT_EQ(framesWritten(*serial).toHex(), QByteArray()) << c.what;
        EXPECT_EQ(consumerNotes(), QStringList()) << c.what;
    }

    // The same way with a change: the take goes out, and is recorded.
    EXPECT_TRUE(answered(connectionRequest(2, {3}, absolute)));
    EXPECT_TRUE(framesWritten(*serial).startsWith(QByteArray::fromHex("fd02000200")));
    EXPECT_EQ(consumerNotes().size(), 1) << consumerNotes().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
