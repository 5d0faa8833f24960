#pragma once

#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QTcpServer>

#include <functional>

// The listening socket of slot 0. It hands each pending connection's handle
// to the panel service, which accepts it onto the socket object of a slot;
// with an allow list set, connections from other addresses are closed here,
// before any slot is given.
class PanelListener final : public QTcpServer {
    Q_OBJECT
public:
    using Acceptor = std::function<void(qintptr handle)>;

    explicit PanelListener(Acceptor acceptor, QObject* parent = nullptr);

    // Comma-separated addresses ("IP Allowed Hosts"); empty allows every
    // peer. Entries that are not addresses are left out (and listed in
    // *ignored). False when the text holds no address at all (nobody could
    // connect).
    bool setAllowedHosts(const QString& list, QStringList* ignored = nullptr);
    const QList<QHostAddress>& allowedHosts() const { return m_allowed; }

    // The peer address of a pending connection's handle (null when unknown).
    static QHostAddress peerOf(qintptr handle);
    // Closes a pending connection's handle that no socket object took.
    static void closeHandle(qintptr handle);

signals:
    // A connection from `peer` was closed: it is not on the allow list.
    void refused(const QHostAddress& peer);

protected:
    void incomingConnection(qintptr handle) override;

private:
    bool allowed(const QHostAddress& peer) const;

    Acceptor m_acceptor;
    bool m_restricted = false;
    QList<QHostAddress> m_allowed;
};
