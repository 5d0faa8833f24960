#pragma once

#include "control/OperatorCommands.h"
#include "core/ErrorText.h"
#include "panel/PanelCodec.h"
#include "panel/PanelReplyReader.h"
#include "panel/PanelService.h"
#include "serial/SwitcherLink.h"
#include "support/TestSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Lets the event loop run until `done` holds or `timeoutMs` has passed.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// A run as start-up leaves it: counts of a new database, the crosspoint
// arrays sized, the database open in a fresh folder, a fake serial port with
// the switcher link and the operator commands on it, and the panel service
// wired into the system, listening on a port of the system's choice on
// loopback.
class PanelHarness : public TestSystem {
public:
    PanelHarness()
    {
        SystemModel& m = sys.m;
        m.DownloadInterval = 50;
        link = std::make_unique<SwitcherLink>(sys);
        link->setPollEnabled(false);  // the link state is set by each test
        commands = std::make_unique<OperatorCommands>(sys, *link);
        service = std::make_unique<PanelService>(sys, *commands);
        m.IpPort = 0;
        m.LinkState[0] = 1;
    }
    ~PanelHarness()
    {
        service.reset();
        commands.reset();
        link.reset();
        sys.port = nullptr;
    }

    bool listen(QString* why = nullptr) { return service->listen(why); }
    quint16 tcpPort() const { return service->serverPort(); }
    PanelSession& session(int slot) { return sys.m.PanelSessions.at(static_cast<size_t>(slot)); }

    std::unique_ptr<SwitcherLink> link;
    std::unique_ptr<OperatorCommands> commands;
    std::unique_ptr<PanelService> service;
};

// A panel on loopback: collects what it receives and reads it back as replies.
class TestPanel {
public:
    explicit TestPanel(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received.append(socket.readAll()); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool waitConnected()
    {
        return spinUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool waitForBytes(qsizetype n, int timeoutMs = 5000)
    {
        return spinUntil([&] { return received.size() >= n; }, timeoutMs);
    }
    // Connected and the identify request taken off the received bytes.
    bool waitGreeted()
    {
        if (!waitConnected() || !waitForBytes(4)) return false;
        greeting = received.left(4);
        received.remove(0, 4);
        return true;
    }
    void send(const QByteArray& b)
    {
        socket.write(b);
        socket.flush();
    }
    // Identifies as `kind` and waits until the service has decoded it.
    bool identify(PanelHarness& h, int slot, uint8_t kind = 30)
    {
        send(PanelCodec::identifyAnswer(kind));
        return spinUntil([&] { return h.session(slot).PanelKind == kind; });
    }
    // The next complete reply, waiting for it up to `timeoutMs`.
    bool nextReply(PanelReplyReader::Reply& r, int timeoutMs = 5000)
    {
        using PanelReplyReader::ReadStatus;
        ReadStatus status = ReadStatus::Incomplete;
        spinUntil(
            [&] {
                QByteArray copy = received;
                status = PanelReplyReader::readReply(copy, r);
                if (status != ReadStatus::Incomplete) received = copy;
                return status != ReadStatus::Incomplete;
            },
            timeoutMs);
        return status == ReadStatus::Ok;
    }

    QTcpSocket socket;
    QByteArray received;
    QByteArray greeting;
};
