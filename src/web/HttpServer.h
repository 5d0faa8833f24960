#pragma once

#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/WebIdentity.h"
#include "web/WebLimits.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// Where and how the web service listens ("HTTP Port", "HTTP Bind", "HTTP
// Allowed Hosts", "HTTP Certificate", "HTTP Key").
struct WebSettings {
    bool enabled = false;
    int port = 1251;
    QString bind = QStringLiteral("127.0.0.1");
    QString allowedHosts;  // comma-separated peer addresses; empty: every peer
    QString certificate;   // PEM files; both set: HTTPS and WSS only
    QString key;
};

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
        std::function<void(QWebSocket*, const WebIdentity&)> streamOpened;
        // The WebSockets the handler holds open (they count to the cap).
        std::function<int()> streamCount;
        // A line for the activity log.
        std::function<void(const QString&)> note;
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

private:
    struct Http;
    struct Upgrade {
        WebIdentity who;
        QTcpSocket* socket = nullptr;  // the connection whose handshake the WebSocket server reads
    };

    void onPendingConnection();
    void onReadyRead(QTcpSocket* socket);
    void finishHttp(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket, const WebIdentity& who);
    void onWebSocket();
    void releaseUpgrade(const QString& key, const QTcpSocket* socket);

    const WebLimits& m_limits;
    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    bool m_secure = false;
    QList<QHostAddress> m_allowed;
    std::map<QTcpSocket*, std::unique_ptr<Http>> m_http;
    // "address:port" -> who asked for the WebSocket; released when the
    // handshake made a client, failed or did not end in time.
    QHash<QString, Upgrade> m_upgrading;
};
