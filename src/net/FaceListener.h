#pragma once

#include "net/AllowedHosts.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <functional>

// The listening socket of a network face. It refuses before it accepts: a
// connection from a peer the allowed hosts leave out, one beyond the face's
// total limit or beyond its limit per peer is closed on its handle, before
// any socket object is made or any byte read, and reported (refused) for
// the face to record. The others go to the face's acceptor, or, without
// one, become pending connections as QTcpServer makes them.
class FaceListener final : public QTcpServer {
    Q_OBJECT
public:
    struct Peer {
        QHostAddress address;  // a v4-mapped address as plain IPv4
        quint16 port = 0;
        QString text() const;  // "127.0.0.1:50123"
    };
    // Who may connect and how many at once, and the reasons of refusals:
    // %1 the connections open (all, or the peer's), %2 the limit.
    struct Gate {
        AllowedHosts hosts;
        int maxConnections = 64;
        // When set, the total limit as it is now (a face whose limit may
        // change while it listens); maxConnections otherwise.
        std::function<int()> maxNow;
        int perPeer = 16;  // 0: no limit per peer
        QString notAllowedText = QStringLiteral("not in the allowed hosts");
        QString overMaxText = QStringLiteral("%1 connections are open, the most allowed");
        QString overPerPeerText =
            QStringLiteral("%1 connections from this address are open, the most allowed");
    };
    // The face's connections open now: all of them, or those of `peer`.
    using Counter = std::function<int(const QHostAddress* peer)>;
    using Acceptor = std::function<void(qintptr handle, const Peer& peer)>;

    explicit FaceListener(Counter counter, Acceptor acceptor = {}, QObject* parent = nullptr);

    void setGate(Gate gate) { m_gate = std::move(gate); }
    const Gate& gate() const { return m_gate; }

    // The peer of a connection's handle (null address when unknown).
    static Peer peerOf(qintptr handle);
    // Closes a connection's handle that no socket object took.
    static void closeHandle(qintptr handle);

    // A socket the face made of a handle it was given (after a TLS
    // handshake): pending now, as those QTcpServer makes.
    void takeConnection(QTcpSocket* socket) { addPendingConnection(socket); }

    // Why a connection from `peer` is refused now, or nothing.
    QString refusal(const QHostAddress& peer) const;

signals:
    void refused(const FaceListener::Peer& peer, const QString& why);

protected:
    void incomingConnection(qintptr handle) override;

private:
    Counter m_counter;
    Acceptor m_acceptor;
    Gate m_gate;
};
