#pragma once
#include "core/Crosspoint.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/WebAuth.h"
#include "web/WebIdentity.h"
#include "web/WebLimits.h"
#include "web/WebTokens.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct System;
struct Actor;
class OperatorCommands;
class RefusalLog;
class OutputLocks;
class Salvos;
class Presets;
struct PresetKey;
class WebActivity;
class WebCommands;
class WebEvents;

// A request's path as a record shows it: at most 120 characters, anything
// but printable ASCII as %XX.
QString ShownPath(const QString& path);

// The web face of the run: the JSON API under /api/v1, the WebSocket
// /api/v1/events that pushes every change, and the operator page at /.
// Every request is read by our own bounded reader (head, body, fields),
// connections are capped, a request head must arrive within a few seconds,
// and each WebSocket client has a bounded queue: one that cannot keep up
// is sent a fresh snapshot once it has caught up, and closed (1008) when it
// stays behind. Nothing here waits; the event loop is never held. The
// service puts the parts together: the connections are HttpServer's, who
// a request is from WebAuth's, the streams WebEvents'; the routes are its
// own (WebRoutes.cpp, WebSalvos.cpp).
class WebService final : public QObject, public NetFace {
    Q_OBJECT
public:
    using Limits = WebLimits;
    // What an engineer's request for a session or a send turns into, wired by
    // the run, for the token that asks: empty when begun, the reason otherwise.
    struct EngineerActions {
        std::function<QString(const Actor&)> retrieve;
        std::function<QString(const Actor&)> download;
        std::function<QString(const QString& table, const Actor&)> send;
    };

    // `commands` is the run's one gate, which keeps the output locks too.
    WebService(System& sys, OperatorCommands& commands, QString dataFolder, QObject* parent = nullptr);
    ~WebService() override;
    Q_DISABLE_COPY_MOVE(WebService)

    Limits& limits() { return m_limits; }
    WebTokens& tokens() { return m_auth->tokens(); }
    OutputLocks& locks() { return m_locks; }
    WebCommands& commands() { return *m_commands; }
    void setEngineerActions(EngineerActions actions) { m_engineer = std::move(actions); }
    // The run's salvos, served under /api/v1/salvos (none: those routes
    // answer 503); their recalls' progress and outcomes are pushed as events.
    void setSalvos(Salvos* salvos);
    // The run's presets, served under /api/v1/preset (none: those routes
    // answer 503), each token its own; a change of a token's preset and its
    // take's progress and outcome are pushed to that token's streams only.
    void setPresets(Presets* presets);
    // Pushes a "link" event when the link's state as the API shows it
    // (answering, port open, map complete) differs from the last one pushed;
    // the run calls it whenever its link supervision changes its verdict.
    void linkMayHaveChanged();

    // Opens the listener; false with `error` set when it cannot (port taken,
    // bad address, certificate unreadable).
    bool listen(const WebSettings& settings, QString* error);
    void close();

    // NetFace: the HTTP connections and the event streams.
    Face face() const override { return Face::Web; }
    bool isListening() const override;
    QString listeningOn() const override { return m_server->listeningOn(); }
    std::vector<FaceClient> faceClients() const override;
    bool disconnectClient(quint64 id, const QString& by) override;
    void closeAll() override { close(); }

    quint16 serverPort() const override;
    bool secure() const { return m_server->secure(); }
    int connectionCount() const { return m_server->httpCount() + webSocketCount(); }
    int webSocketCount() const;
    // The most bytes that ever waited for one WebSocket client (the cap's proof).
    qint64 mostQueuedBytes() const;
    // How often a client fell behind and was sent the whole state again.
    int catchUps() const;
    // How many WebSocket clients are behind now (their events held back until
    // they have caught up).
    int behindCount() const;

    using Response = HttpResponse;
    // The answer to one request from `peer` (the routes, authentication and
    // roles); exposed for the tests of the routes.
    Response answer(const HttpRequest& request, const QHostAddress& peer);

signals:
    // Every message pushed to the WebSocket clients (the bench follows it).
    void pushed(const QByteArray& message);

public:
    // The longest path a record of a refused request shows.
    static constexpr int kShownPathChars = 120;

private:
    void refusedRequest(const QHostAddress& peer, const QString& why, const QString& what);
    using Auth = WebIdentity;

    // Who may have the event stream a WebSocket upgrade asks for.
    std::optional<Auth> admitStream(const HttpRequest& request, const QHostAddress& peer);
    Response api(const HttpRequest& request, const Auth& auth, const QHostAddress& peer);
    Response page(const HttpRequest& request);
    Response salvosApi(const HttpRequest& request, const Auth& auth, const QHostAddress& peer);
    Response presetApi(const HttpRequest& request, const Auth& auth, const QHostAddress& peer);
    // The token's preset as the API shows it.
    QJsonObject presetJson(const PresetKey& whose) const;
    // The crosspoint and take mode a body of POST /api/v1/crosspoints (or
    // /api/v1/preset) asks for, its action read against the live map as it
    // stands; none, with the answer in `refusal`, for a body that is not one
    // (400) or an action the crosspoint shows already (409).
    std::optional<std::pair<Crosspoint, TakeMode>> crosspointChange(const QByteArray& body,
                                                                    Response* refusal) const;
    // Whether a route that serves the method `wanted` to `role` and above
    // serves this request; when not, `refusal` says why (405 or 403) and a
    // refused role is recorded.
    bool permits(const HttpRequest& request, const Auth& auth, const QHostAddress& peer, const char* wanted,
                 WebRole role, Response* refusal);
    // 405 with the methods the resource serves in Allow.
    static Response notAllowed(const HttpRequest& request, const QByteArray& allow);
    // Who acts for the authenticated token from `peer`.
    static Actor actorOf(const Auth& auth, const QHostAddress& peer);
    void note(const QString& text);
    void push(const QJsonObject& message);
    // One "salvo-live" event for the salvos in m_liveChanged.
    void pushLiveness();

    System& m_sys;
    QString m_dataFolder;
    Limits m_limits;
    OperatorCommands& m_operatorCommands;
    OutputLocks& m_locks;
    std::unique_ptr<WebAuth> m_auth;
    std::unique_ptr<WebCommands> m_commands;
    std::unique_ptr<WebActivity> m_activity;
    std::unique_ptr<WebEvents> m_events;
    std::unique_ptr<HttpServer> m_server;
    RefusalLog* m_requestRefusals = nullptr;
    EngineerActions m_engineer;
    Salvos* m_salvos = nullptr;
    QStringList m_liveChanged;  // salvos whose live state changed since the last event
    Presets* m_presets = nullptr;
};
