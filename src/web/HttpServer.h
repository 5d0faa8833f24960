#pragma once

#include "net/FaceSettings.h"
#include "net/NetFace.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/WebIdentity.h"
#include "web/WebLimits.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class FaceListener;
class QSslSocket;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class QSslConfiguration;
class RefusalLog;

// Where and how the web service listens ("HTTP Port", "HTTP Bind", "HTTP
// Allowed Hosts", "HTTP Connections Per Peer", "HTTP Certificate", "HTTP
// Key"): the web face's settings record.
using WebSettings = FaceSettings;

// The web face's connections: the listener (TLS when a certificate is
// set), the peers it admits, each connection's requests read by our own
// bounded reader one at a time, and the upgrade of a connection to a
// WebSocket. What a request means is the handler's; the server only keeps
// the connections' bounds: their number, a request head's deadline, the
// idle connection's, and the largest request and WebSocket message.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    struct Handler {
        // The answer to one request from a peer.
        std::function<HttpResponse(const HttpRequest&, const QHostAddress&)> answer;
        // Who may have the WebSocket a request asks to upgrade to; none:
        // the request is answered as any other.
        std::function<std::optional<WebIdentity>(const HttpRequest&, const QHostAddress&)> admitStream;
        // A WebSocket made of an admitted upgrade; the handler owns it now.
        // `wire` is the connection it was made of (the WebSocket owns it).
        std::function<void(QWebSocket*, const WebIdentity&, QTcpSocket* wire)> streamOpened;
        // The WebSockets the handler holds open, all or those of one peer
        // (they count to the caps).
        std::function<int(const QHostAddress* peer)> streamCount;
        // A line for the activity log.
        std::function<void(const QString&)> note;
        // A request refused before it was answered (unreadable, or without
        // a valid token): why, and what was asked ("GET /api/v1/x", may be
        // empty). Gathered per peer and reason, never a record a request.
        std::function<void(const QHostAddress& peer, const QString& why, const QString& what)> refusedRequest;
    };

    HttpServer(const WebLimits& limits, Handler handler, QObject* parent = nullptr);
    ~HttpServer() override;
    Q_DISABLE_COPY_MOVE(HttpServer)

    // Opens the listener; false with `error` set when it cannot (port taken,
    // bad address, certificate unreadable).
    bool listen(const WebSettings& settings, QString* error);
    // Ends every HTTP connection and upgrade under way, and the listener
    // (the handler's WebSockets are its own to end).
    void close();
    bool isListening() const;
    quint16 serverPort() const;
    bool secure() const { return m_secure; }
    int httpCount() const { return static_cast<int>(m_http.size()); }
    QString listeningOn() const;
    // The HTTP connections (not yet WebSockets), as the clients window
    // lists them; an id is the connection's within the server.
    std::vector<FaceClient> connections() const;
    // Ends an HTTP connection at once; false when there is none of `id`.
    bool abortConnection(quint64 id);

signals:
    // An HTTP connection came or went.
    void connectionsChanged();

private:
    struct Http;
    struct Upgrade {
        WebIdentity who;
        QTcpSocket* socket = nullptr;  // the connection whose handshake the WebSocket server reads
        QHostAddress peer;
    };

    // Connections open, handshakes and upgrades under way included: all,
    // or those of `peer`.
    int openConnections(const QHostAddress* peer) const;
    // With TLS: the handshake of a connection the listener let in; once
    // encrypted it is a pending connection as any other.
    void startTls(qintptr handle);
    void onPendingConnection();
    // Beyond the places for connections that have not yet authenticated
    // (all but a quarter, kept for those that have): the oldest of them
    // goes, told 408, so that idle sockets cannot lock everyone out.
    void makeRoomForNewcomers(const QTcpSocket* newcomer);
    // Answers a request that is not served and closes the connection; what
    // else it sends is not read.
    void answerAndClose(QTcpSocket* socket, Http& h, const HttpResponse& answer);
    // The head's deadline passed: 408, and the connection closes.
    void requestTimedOut(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void finishHttp(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket, const WebIdentity& who);
    void onWebSocket();
    void releaseUpgrade(const QString& key, const QTcpSocket* socket);

    const WebLimits& m_limits;
    Handler m_handler;
    std::unique_ptr<FaceListener> m_server;
    RefusalLog* m_refusals = nullptr;
    std::unique_ptr<QSslConfiguration> m_tls;  // set with a certificate
    std::map<QSslSocket*, QHostAddress> m_handshaking;
    quint64 m_nextId = 1;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    bool m_secure = false;
    std::map<QTcpSocket*, std::unique_ptr<Http>> m_http;
    // "address:port" -> who asked for the WebSocket; released when the
    // handshake made a client, failed or did not end in time.
    QHash<QString, Upgrade> m_upgrading;
};
