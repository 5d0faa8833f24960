#pragma once

#include "web/HttpRequest.h"
#include "web/WebTokens.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct System;
class QFileSystemWatcher;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class OutputLocks;
class Salvos;
class WebActivity;
class WebCommands;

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

// The web face of the run: the JSON API under /api/v1, the WebSocket
// /api/v1/events that pushes every change, and the operator page at /.
// Every request is read by our own bounded reader (head, body, fields),
// connections are capped, a request head must arrive within a few seconds,
// and each WebSocket client has a bounded queue: one that cannot keep up
// is sent a fresh snapshot once it has caught up, and closed (1008) when it
// stays behind. Nothing here waits; the event loop is never held.
class WebService final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxConnections = 512;            // HTTP and WebSocket together
        HttpRequestReader::Limits request;   // head, body, fields
        qint64 maxQueuedBytes = 512 * 1024;  // per client, before events are held back
        int headTimeoutMs = 10000;           // a request's head must arrive within this
        int idleTimeoutMs = 60000;           // a kept-alive HTTP connection with nothing to do
        int behindTimeoutMs = 10000;         // a WebSocket client behind for this long is closed
        int sessionsPerToken = 32;           // page sessions of one token; its oldest goes first
        int failedTokens = 10;               // failed tokens from one peer within failureWindowMs ...
        int failureWindowMs = 10000;
        int firstBlockMs = 10000;     // ... refuse its tokens (429) this long, twice as long each time
        int longestBlockMs = 300000;  // up to this
    };
    // What an engineer's request for a session or a send turns into, wired by
    // the run: empty when begun, the reason otherwise.
    struct EngineerActions {
        std::function<QString()> retrieve;
        std::function<QString()> download;
        std::function<QString(const QString& table)> send;
    };

    // `locks` are the run's output locks, which the command layer keeps.
    WebService(System& sys, OutputLocks& locks, QString dataFolder, QObject* parent = nullptr);
    ~WebService() override;
    Q_DISABLE_COPY_MOVE(WebService)

    Limits& limits() { return m_limits; }
    WebTokens& tokens() { return m_tokens; }
    OutputLocks& locks() { return m_locks; }
    WebCommands& commands() { return *m_commands; }
    void setEngineerActions(EngineerActions actions) { m_engineer = std::move(actions); }
    // The run's salvos, served under /api/v1/salvos (none: those routes
    // answer 503); their recalls' progress and outcomes are pushed as events.
    void setSalvos(Salvos* salvos);
    // Pushes a "link" event when the link's state as the API shows it
    // (answering, port open, map complete) differs from the last one pushed;
    // the run calls it whenever its link supervision changes its verdict.
    void linkMayHaveChanged();

    // Opens the listener; false with `error` set when it cannot (port taken,
    // bad address, certificate unreadable).
    bool listen(const WebSettings& settings, QString* error);
    void close();
    bool isListening() const;
    quint16 serverPort() const;
    bool secure() const { return m_secure; }
    int connectionCount() const { return static_cast<int>(m_http.size() + m_clients.size()); }
    int webSocketCount() const { return static_cast<int>(m_clients.size()); }
    // The most bytes that ever waited for one WebSocket client (the cap's proof).
    qint64 mostQueuedBytes() const { return m_mostQueued; }
    // How often a client fell behind and was sent the whole state again.
    int catchUps() const { return m_catchUps; }
    // How many WebSocket clients are behind now (their events held back until
    // they have caught up).
    int behindCount() const;

    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        void addHeader(const QByteArray& name, const QByteArray& value)
        {
            headers.append(qMakePair(name, value));
        }
        // `body` as compact JSON.
        static Response json(int status, const QJsonObject& body);
        // {"error": text}, the body of every refusal.
        static Response error(int status, const QString& text);
    };
    // The answer to one request from `peer` (the routes, authentication and
    // roles); exposed for the tests of the routes.
    Response answer(const HttpRequest& request, const QHostAddress& peer);

signals:
    // Every message pushed to the WebSocket clients (the bench follows it).
    void pushed(const QByteArray& message);

private:
    struct Http;
    struct Client;
    struct Auth {
        WebTokens::Holder holder;
        bool viaCookie = false;
        QByteArray session;  // the session's key, when signed in by cookie
    };

    void onPendingConnection();
    void onReadyRead(QTcpSocket* socket);
    void finishHttp(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket, const HttpRequest& request, const Auth& auth);
    void onWebSocket();
    void releaseUpgrade(const QString& key, const QTcpSocket* socket);
    void dropClient(QWebSocket* ws);
    // Ends a client's stream now (1008 with `reason`): it is sent nothing more.
    void endStream(Client& c, const QString& reason);
    // Ends the streams and sessions of tokens no longer stored.
    void sweepRevoked();

    std::optional<Auth> authenticate(const HttpRequest& request);
    Response api(const HttpRequest& request, const Auth& auth, const QHostAddress& peer);
    Response page(const HttpRequest& request);
    Response salvosApi(const HttpRequest& request, const Auth& auth, const QHostAddress& peer);
    // Whether a route that serves the method `wanted` to `role` and above
    // serves this request; when not, `refusal` says why (405 or 403) and a
    // refused role is recorded.
    bool permits(const HttpRequest& request, const Auth& auth, const QHostAddress& peer, const char* wanted,
                 WebRole role, Response* refusal);
    Response signIn(const HttpRequest& request, const QHostAddress& peer);
    QString originOf(const Auth& auth, const QHostAddress& peer) const;
    // How long `peer` must wait before its tokens are looked at again (0: now).
    qint64 blockedFor(const QHostAddress& peer) const;
    // Counts a failed token of `peer` (and blocks it after too many); whether
    // the failure is the window's first, the one the activity log records.
    bool failedToken(const QHostAddress& peer);
    static Response tooManyFailures(qint64 ms);
    void note(const QString& text);

    QByteArray snapshotMessage() const;
    void push(const QJsonObject& message);
    void sendTo(Client& c, const QByteArray& message);
    // `text` is the message of `bytes` UTF-8 bytes (what the queue cap counts).
    void sendTo(Client& c, const QString& text, qsizetype bytes);
    void onMapChanged(int output);
    void onGainsChanged();
    void checkLabels();

    System& m_sys;
    QJsonObject m_lastLink;  // the link's state as last pushed
    QString m_dataFolder;
    Limits m_limits;
    WebTokens m_tokens;
    OutputLocks& m_locks;
    std::unique_ptr<WebCommands> m_commands;
    std::unique_ptr<WebActivity> m_activity;
    EngineerActions m_engineer;
    Salvos* m_salvos = nullptr;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    bool m_secure = false;
    QList<QHostAddress> m_allowed;
    std::map<QTcpSocket*, std::unique_ptr<Http>> m_http;
    std::map<QWebSocket*, std::unique_ptr<Client>> m_clients;
    struct Upgrade {
        Auth auth;
        QTcpSocket* socket = nullptr;  // the connection whose handshake the WebSocket server reads
    };
    // "address:port" -> who asked for the WebSocket; released when the
    // handshake made a client, failed or did not end in time.
    QHash<QString, Upgrade> m_upgrading;
    struct Session {
        QByteArray tokenId;  // WebTokens::Holder::id: a new token of the same name is not this one
        qint64 expires = 0;  // msecs since epoch
        quint64 seq = 0;     // the order of the sign-ins
    };
    QHash<QByteArray, Session> m_sessions;  // SHA-256 of the cookie -> the token it was signed in with
    quint64 m_sessionSeq = 0;
    struct Failures {
        qint64 windowStart = 0;   // msecs since epoch
        int inWindow = 0;         // failed tokens since windowStart
        qint64 last = 0;          // the last failure
        qint64 blockedUntil = 0;  // tokens refused (429) until then
        int blocks = 0;           // blocks in a row: each is twice as long
    };
    QHash<QString, Failures> m_failures;  // peer address -> its failed tokens
    // The data folder: the token file is replaced by a rename.
    std::unique_ptr<QFileSystemWatcher> m_tokenWatch;
    std::array<int16_t, 64> m_lastGains{};
    QStringList m_lastOutLabels, m_lastInLabels;  // as the clients last had them
    qint64 m_mostQueued = 0;
    int m_catchUps = 0;
};
