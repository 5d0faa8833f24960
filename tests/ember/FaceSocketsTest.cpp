// Every face's accepted sockets send without delay (TCP_NODELAY): a reply
// or an update is small and due at once, and must not wait for the peer's
// acknowledgement of the one before. A run of the program's services (a
// fake serial port, the real database in a temporary folder) with the
// panel service, the web API and the Ember+ provider on loopback ports; the
// option is read from the kernel, on the program's own end of each
// connection.
#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

int unusedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The port of an IPv4 or IPv6 socket address, 0 for another family.
int portOf(const sockaddr_storage& a)
{
    if (a.ss_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, &a, sizeof in);
        return ntohs(in.sin_port);
    }
    if (a.ss_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &a, sizeof in6);
        return ntohs(in6.sin6_port);
    }
    return 0;
}

// TCP_NODELAY on this process's end of the connection from `clientPort` to
// `serverPort` (the accepted socket); empty while there is no such socket.
std::optional<bool> acceptedNoDelay(int serverPort, int clientPort)
{
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok) continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (portOf(local) != serverPort || portOf(peer) != clientPort) continue;
        int on = 0;
        socklen_t len = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0) return std::nullopt;
        return on != 0;
    }
    return std::nullopt;
}

TEST(FaceSockets, EveryFaceSendsWithoutDelay)
{
    TestFolder folder;
    const int panelPort = unusedPort();
    const int webPort = unusedPort();
    const int emberPort = unusedPort();
    ASSERT_GT(panelPort, 0);
    ASSERT_GT(webPort, 0);
    ASSERT_GT(emberPort, 0);
    IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
    const QString section = QStringLiteral("CONFIGURATION");
    ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("Yes"));
    ini.setValue(section, QStringLiteral("IP Port"), QString::number(panelPort));
    ini.setValue(section, QStringLiteral("HTTP Service"), QStringLiteral("Yes"));
    ini.setValue(section, QStringLiteral("HTTP Port"), QString::number(webPort));
    ini.setValue(section, QStringLiteral("Ember Support"), QStringLiteral("Yes"));
    ini.setValue(section, QStringLiteral("Ember Port"), QString::number(emberPort));
    ASSERT_TRUE(ini.save());
    System sys;
    RecordingUi ui;
    sys.ui = &ui;
    auto rt = std::make_unique<Runtime>(sys, std::make_unique<FakeSerialPort>());
    StartUp(*rt, folder.path());

    struct Face {
        const char* name;
        int port;
    };
    for (const Face& face : {Face{"panel", panelPort}, Face{"web", webPort}, Face{"Ember+", emberPort}}) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(face.port));
        ASSERT_TRUE(client.waitForConnected(3000)) << face.name;
        // The program takes the connection in its event loop; until then the
        // kernel's socket has the default (off).
        std::optional<bool> noDelay;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                noDelay = acceptedNoDelay(face.port, client.localPort());
                return noDelay.value_or(false);
            },
            3000))
            << face.name << (noDelay ? ": TCP_NODELAY is off" : ": no accepted socket found");
    }
}

}  // namespace
