#pragma once

#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "serial/Frames.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/TestFolder.h"
#include "web/WebService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

// One HTTP answer as a client reads it.
struct HttpReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;  // the service closed the connection after it
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Reads one answer off `socket`, running the event loop (the service runs
// on the same one) for at most `ms`.
inline HttpReply readReply(QTcpSocket& socket, int ms = 5000)
{
    HttpReply r;
    QByteArray data;
    // Whether the answer came whole is read from what arrived, below.
    (void)QTest::qWaitFor(
        [&] {
            data += socket.readAll();
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0) return socket.state() == QAbstractSocket::UnconnectedState;
            const QByteArray head = data.left(end);
            const qsizetype at = head.toLower().indexOf("content-length: ");
            const qsizetype length =
                at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
            return data.size() >= end + 4 + length;
        },
        ms);
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) {
        r.closed = socket.state() == QAbstractSocket::UnconnectedState;
        return r;
    }
    r.head = data.left(end);
    r.body = data.mid(end + 4);
    r.status = r.head.mid(9, 3).toInt();
    QTest::qWait(1);
    r.closed = socket.state() == QAbstractSocket::UnconnectedState || r.head.contains("Connection: close");
    return r;
}

// A run on a fake serial port with the web service listening on a free
// loopback port, the demonstration database's labels, and one token per role.
class WebTest : public ::testing::Test {
protected:
    WebTest()
    {
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        sys.ui = &ui;
        ui.watch(sys);
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys, std::move(fake));
        QObject::connect(&sys.live, &LiveState::noted, &owner,
                         [this](const QString& category, const QString& text) {
                             if (category == QLatin1String("Web")) webNotes << text;
                         });
    }
    ~WebTest() override { rt.reset(); }

    void SetUp() override
    {
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ASSERT_TRUE(ini.save());
        StartUp(*rt, folder.path());
        ASSERT_TRUE(port->isOpen());
        // Only what the requests cause goes out: a poll between two requests
        // (a loaded machine runs a test past the poll's second) is not theirs.
        rt->link().setPollEnabled(false);
        ASSERT_NE(rt->web(), nullptr);
        web = rt->web();
        web->limits().headTimeoutMs = 400;
        web->limits().behindTimeoutMs = 400;
        QString why;
        WebSettings s;
        s.port = 0;
        ASSERT_TRUE(web->listen(s, &why)) << why.toStdString();
        QString error;
        monitor = web->tokens().add(QStringLiteral("mon"), WebRole::Monitor, &error).toLatin1();
        operatorToken = web->tokens().add(QStringLiteral("op"), WebRole::Operator, &error).toLatin1();
        engineer = web->tokens().add(QStringLiteral("eng"), WebRole::Engineer, &error).toLatin1();
        ASSERT_FALSE(engineer.isEmpty()) << error.toStdString();
        port->takeWritten();
    }

    bool connectTo(QTcpSocket& socket)
    {
        socket.connectToHost(QHostAddress::LocalHost, web->serverPort());
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000);
    }

    HttpReply request(const QByteArray& method, const QByteArray& path, const QByteArray& token = {},
                      const QByteArray& body = {})
    {
        QTcpSocket socket;
        if (!connectTo(socket)) return {};
        QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!token.isEmpty()) bytes += "Authorization: Bearer " + token + "\r\n";
        if (!body.isEmpty())
            bytes += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n";
        socket.write(bytes + "\r\n" + body);
        return readReply(socket);
    }

    // The switcher's answer to a take: output's map frame with `inputs` made.
    void switcherShows(int output, std::initializer_list<int> inputs, int mode = 2)
    {
        QString flags(64, QLatin1Char('0'));
        for (int i : inputs) flags[i - 1] = QLatin1Char('1');
        port->receive(BuildXpointMapFrame({mode, output, flags}, FrameCounts{}));
    }

    QWebSocket* openEvents(const QByteArray& token)
    {
        auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &owner);
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(web->serverPort())));
        req.setRawHeader("Authorization", "Bearer " + token);
        ws->open(req);
        return ws;
    }

    TestFolder folder;
    RecordingUi ui;
    System sys;
    FakeSerialPort* port = nullptr;
    std::unique_ptr<Runtime> rt;
    WebService* web = nullptr;
    QByteArray monitor, operatorToken, engineer;
    QObject owner;
    QStringList webNotes;  // the "Web" records of the activity log
};
