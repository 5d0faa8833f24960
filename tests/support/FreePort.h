#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <atomic>
#include <cstdint>

// A TCP port that nothing listens on right now, for a service a test starts.
//
// A port the kernel picks for a listen on port 0 comes from the range it
// also gives the local ends of outgoing connections: between the probe and
// the service's own listen, a client socket of any test running beside this
// one may take it, and the service then fails to listen. So the port is
// looked for below that range, starting at a place of this process's own, so
// that tests started side by side try different ones, and each call moves on.
inline quint16 freePort()
{
    int low = 32768;  // the kernel's default first local port
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int read =
            QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok) low = read;
    }
    const int first = 10000;
    const int span = low - first;
    if (span < 1000) {  // a range that leaves no room below it: the kernel's pick
        QTcpServer probe;
        return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
    }
    static std::atomic<uint32_t> calls{0};
    const uint32_t seed = static_cast<uint32_t>(QCoreApplication::applicationPid()) * 2654435761u;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint32_t step = calls.fetch_add(1) * 7919u;
        const auto port =
            static_cast<quint16>(first + static_cast<int>((seed + step) % static_cast<uint32_t>(span)));
        QTcpServer probe;  // on every address: a service may listen on any of them
        if (probe.listen(QHostAddress::Any, port)) return port;
    }
    return 0;
}
