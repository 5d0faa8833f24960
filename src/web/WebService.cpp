#include "web/WebService.h"

#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "platform/SerialPort.h"
#include "web/WebActivity.h"
#include "web/WebCommands.h"
#include "web/WebJson.h"
#include "web/WebState.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <vector>

namespace {

const QByteArray kCookie = "orv_session";
constexpr qint64 kSessionLifetimeMs = 12LL * 3600 * 1000;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QByteArray serialize(const WebService::Response& r, bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return out + "\r\n" + r.body;
}

QString peerKey(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

QByteArray cookieValue(const QByteArray& header, const QByteArray& name)
{
    for (const QByteArray& part : header.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith(name + '=')) return p.mid(name.size() + 1);
    }
    return {};
}

// A request a page of another site (another scheme, host or port) made the
// browser send is known by its Origin; a client that is no browser sends
// none.
bool fromOwnPage(const HttpRequest& request)
{
    const QByteArray origin = request.header("origin");
    if (origin.isEmpty()) return true;
    const QByteArray host = request.header("host");
    return origin == "http://" + host || origin == "https://" + host;
}

QByteArray sessionKey(const QByteArray& cookie)
{
    return QCryptographicHash::hash(cookie, QCryptographicHash::Sha256);
}

}  // namespace

WebService::Response WebService::Response::json(int status, const QJsonObject& body)
{
    Response r;
    r.status = status;
    r.body = compact(body);
    return r;
}

WebService::Response WebService::Response::error(int status, const QString& text)
{
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

struct WebService::Http {
    QTcpSocket* socket = nullptr;
    QHostAddress peer;
    QTimer timer;            // the head's deadline, or the idle connection's
    bool inRequest = false;  // bytes of a request have come, its head's deadline runs
    bool closing = false;
};

struct WebService::Client {
    QWebSocket* ws = nullptr;
    Auth auth;
    QString origin;
    bool behind = false;  // events held back: a snapshot follows once it caught up
    bool ended = false;   // closed by the service: sent nothing more
    QTimer behindTimer;
};

WebService::WebService(System& sys, OutputLocks& locks, QString dataFolder, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_dataFolder(std::move(dataFolder)),
      m_tokens(m_dataFolder),
      m_locks(locks),
      m_activity(std::make_unique<WebActivity>())
{
    m_commands = std::make_unique<WebCommands>(sys);
    // A damaged token file fails closed; why is said where the operator and
    // the journal see it, and in the activity log.
    m_tokens.setNoticeHandler([&sys](const QString& text) {
        emit sys.live.noted(QStringLiteral("Web"), text);
        if (sys.ui != nullptr) sys.ui->showNotice(QStringLiteral("Web Tokens"), Ui::Icon::Exclamation, text);
    });
    // Read now, so that a damaged file is said at the start of the run, not
    // at the first request.
    (void)m_tokens.entries();
    connect(&sys.live, &LiveState::mapChanged, this, [this](int output, int) { onMapChanged(output); });
    if (sys.commands != nullptr)
        connect(&sys.commands->takes(), &TakeTracker::marksChanged, this,
                [this](int output) { onMapChanged(output); });
    connect(&sys.live, &LiveState::gainsChanged, this, &WebService::onGainsChanged);
    // Every change of the link's state is one event: down, up with its map
    // being read again, and up with the map whole once its last output came.
    m_lastLink = WebState::link(sys);
    connect(&sys.live, &LiveState::linkChanged, this, [this](bool) { linkMayHaveChanged(); });
    connect(&sys.live, &LiveState::mapChanged, this, [this](int, int) { linkMayHaveChanged(); });
    connect(&sys.live, &LiveState::noted, this, [this](const QString& category, const QString& text) {
        const WebActivity::Record& r = m_activity->append(category, text);
        if (m_clients.empty()) return;
        QJsonObject o = WebActivity::json(r);
        o.insert(QStringLiteral("type"), QStringLiteral("activity"));
        push(o);
    });
    connect(m_commands.get(), &WebCommands::commandChanged, this, [this](const QJsonObject& c) {
        QJsonObject o = c;
        o.insert(QStringLiteral("type"), QStringLiteral("command"));
        push(o);
    });
    connect(&m_locks, &OutputLocks::lockChanged, this, [this](int output, bool locked) {
        QJsonObject o{{QStringLiteral("type"), QStringLiteral("lock")},
                      {QStringLiteral("output"), output},
                      {QStringLiteral("locked"), locked}};
        if (const auto lock = m_locks.lockOf(output)) {
            o.insert(QStringLiteral("by"), lock->by);
            o.insert(QStringLiteral("at"), lock->at.toString(Qt::ISODate));
        }
        push(o);
    });
    // What is stored in the configuration: labels and inhibits as they come
    // (a view's edit, a table from the switcher, an import, an open).
    connect(&sys.changes, &ConfigChanges::labelsChanged, this, [this] { checkLabels(); });
    connect(&sys.changes, &ConfigChanges::stationsChanged, this, [this] {
        checkLabels();
        onMapChanged(kAllStations);
    });
    connect(&sys.changes, &ConfigChanges::inhibitsChanged, this,
            [this](int output) { onMapChanged(output); });
    m_lastGains = WebState::gainsShown(sys);
    // A token revoked or replaced from the command line (another process
    // writes the file) ends its streams and sessions as the file is renamed
    // into place, not at the next request.
    m_tokenWatch = std::make_unique<QFileSystemWatcher>();
    const QFileInfo tokenFile(m_tokens.path());
    if (tokenFile.dir().exists()) m_tokenWatch->addPath(tokenFile.absolutePath());
    connect(m_tokenWatch.get(), &QFileSystemWatcher::directoryChanged, this, &WebService::sweepRevoked);
}

WebService::~WebService() { close(); }

int WebService::behindCount() const
{
    return static_cast<int>(
        std::count_if(m_clients.cbegin(), m_clients.cend(), [](const auto& c) { return c.second->behind; }));
}

bool WebService::listen(const WebSettings& s, QString* errorText)
{
    close();
    const QHostAddress bind(s.bind.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : s.bind.trimmed());
    if (bind.isNull()) {
        *errorText = QStringLiteral("\"%1\" is not an IP address").arg(s.bind);
        return false;
    }
    m_allowed.clear();
    for (const QString& host : s.allowedHosts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QHostAddress a(host.trimmed());
        if (a.isNull()) {
            *errorText = QStringLiteral("\"%1\" is not an IP address").arg(host.trimmed());
            return false;
        }
        m_allowed << a;
    }
    m_secure = !s.certificate.isEmpty() || !s.key.isEmpty();
    if (m_secure) {
        QFile certFile(s.certificate), keyFile(s.key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *errorText =
                QStringLiteral("cannot read the certificate %1 or the key %2").arg(s.certificate, s.key);
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QByteArray keyBytes = keyFile.readAll();
        QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull()) {
            *errorText =
                QStringLiteral("%1 holds no PEM certificate or %2 no PEM key").arg(s.certificate, s.key);
            return false;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(config);
        server->setHandshakeTimeout(m_limits.headTimeoutMs);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    m_server->setMaxPendingConnections(64);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &WebService::onPendingConnection);
    if (!m_server->listen(bind, static_cast<quint16>(s.port))) {
        *errorText = QStringLiteral("cannot listen on %1 port %2: %3")
                         .arg(bind.toString())
                         .arg(s.port)
                         .arg(m_server->errorString());
        m_server.reset();
        return false;
    }
    m_wsServer =
        std::make_unique<QWebSocketServer>(QStringLiteral("orvtolk"), QWebSocketServer::NonSecureMode);
    m_wsServer->setHandshakeTimeout(m_limits.headTimeoutMs);
    m_wsServer->setMaxPendingConnections(m_limits.maxConnections);
    connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, &WebService::onWebSocket);
    return true;
}

void WebService::close()
{
    for (auto& [ws, client] : m_clients) {
        ws->disconnect(this);
        ws->abort();
        ws->deleteLater();
    }
    m_clients.clear();
    for (auto& [socket, http] : m_http) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_http.clear();
    m_upgrading.clear();
    m_wsServer.reset();
    m_server.reset();
}

bool WebService::isListening() const { return m_server && m_server->isListening(); }
quint16 WebService::serverPort() const { return m_server ? m_server->serverPort() : 0; }

void WebService::note(const QString& text) { emit m_sys.live.noted(QStringLiteral("Web"), text); }

void WebService::onPendingConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (socket == nullptr) break;
        const QHostAddress peer = socket->peerAddress();
        const bool allowed =
            m_allowed.isEmpty() || std::any_of(m_allowed.cbegin(), m_allowed.cend(),
                                               [&](const QHostAddress& a) { return a.isEqual(peer); });
        if (!allowed || connectionCount() + m_upgrading.size() >= m_limits.maxConnections) {
            if (allowed)
                note(QStringLiteral("%1: connection refused, %2 connections are open")
                         .arg(peer.toString())
                         .arg(connectionCount()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto http = std::make_unique<Http>();
        http->socket = socket;
        http->peer = peer;
        // Qt reads no more from the kernel than the largest request: a
        // client that sends more waits (and is refused once it is read).
        socket->setReadBufferSize(m_limits.request.maxHeadBytes + m_limits.request.maxBodyBytes);
        // Replies and events (the WebSocket made of this socket keeps it)
        // are small and due at once: none waits for the client's
        // acknowledgement of the one before.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        http->timer.setSingleShot(true);
        connect(&http->timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        http->timer.start(m_limits.headTimeoutMs);
        http->inRequest = true;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (socket->bytesToWrite() == 0 && socket->bytesAvailable() > 0) onReadyRead(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { finishHttp(socket); });
        m_http.emplace(socket, std::move(http));
    }
}

void WebService::finishHttp(QTcpSocket* socket)
{
    const auto it = m_http.find(socket);
    if (it == m_http.end()) return;
    socket->disconnect(this);
    m_http.erase(it);
    socket->deleteLater();
}

void WebService::onReadyRead(QTcpSocket* socket)
{
    const auto it = m_http.find(socket);
    if (it == m_http.end()) return;
    Http& h = *it->second;
    if (h.closing) {
        socket->read(socket->bytesAvailable());
        return;
    }
    // One answer at a time: a client that sends requests without reading
    // the answers is not read further until it does.
    if (socket->bytesToWrite() > 0) return;
    if (!h.inRequest) {
        h.inRequest = true;
        h.timer.start(m_limits.headTimeoutMs);
    }
    const QByteArray data = socket->peek(m_limits.request.maxHeadBytes + m_limits.request.maxBodyBytes);
    HttpRequestReader reader(m_limits.request);
    const HttpRequestReader::State state = reader.feed(data);
    if (state == HttpRequestReader::State::NeedMore) return;
    if (state == HttpRequestReader::State::Failed) {
        note(QStringLiteral("%1: request refused (%2): %3")
                 .arg(h.peer.toString())
                 .arg(reader.errorStatus())
                 .arg(reader.errorText()));
        h.closing = true;
        socket->read(socket->bytesAvailable());
        socket->write(serialize(Response::error(reader.errorStatus(), reader.errorText()), false));
        socket->disconnectFromHost();
        return;
    }
    const HttpRequest& request = reader.request();
    const bool upgradeAsked = request.header("upgrade").toLower() == "websocket";
    if (upgradeAsked && request.path == QLatin1String("/api/v1/events") && request.method == "GET" &&
        blockedFor(h.peer) == 0) {
        const std::optional<Auth> auth = authenticate(request);
        if (auth) {
            upgrade(socket, request, *auth);
            return;
        }
    }
    socket->read(data.size() - reader.leftover().size());
    const Response r = answer(request, h.peer);
    const bool keep = request.keepAlive() && !upgradeAsked;
    socket->write(serialize(r, keep));
    h.inRequest = false;
    if (!keep) {
        h.closing = true;
        h.timer.stop();
        socket->disconnectFromHost();
        return;
    }
    h.timer.start(m_limits.idleTimeoutMs);
    // A request sent behind this one is read in a turn of its own.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            this, [this, socket] { onReadyRead(socket); }, Qt::QueuedConnection);
}

void WebService::upgrade(QTcpSocket* socket, const HttpRequest& request, const Auth& auth)
{
    const auto it = m_http.find(socket);
    Q_UNUSED(request);
    // The WebSocket server reads the handshake itself: the bytes are still
    // in the socket, only peeked at.
    socket->disconnect(this);
    it->second->timer.stop();
    const QHostAddress peer = it->second->peer;
    const QString key = peerKey(peer, socket->peerPort());
    m_upgrading.insert(key, Upgrade{auth, socket});
    // A handshake the WebSocket server refuses (another version, no key)
    // makes no client: its place is given back when the connection ends,
    // or when the handshake has not ended in time, whatever came of it.
    connect(socket, &QTcpSocket::disconnected, this, [this, key, socket] { releaseUpgrade(key, socket); });
    connect(socket, &QObject::destroyed, this, [this, key, socket] { releaseUpgrade(key, socket); });
    QTimer::singleShot(m_limits.headTimeoutMs, socket, [this, key, socket] {
        if (!m_upgrading.contains(key) || m_upgrading.value(key).socket != socket) return;
        releaseUpgrade(key, socket);
        socket->abort();
    });
    socket->setReadBufferSize(0);
    socket->setParent(nullptr);  // the WebSocket made of it owns it
    m_http.erase(it);
    m_wsServer->handleConnection(socket);
}

void WebService::releaseUpgrade(const QString& key, const QTcpSocket* socket)
{
    // Only this connection's entry: a later one from the same address and
    // port may have taken the key.
    const auto it = m_upgrading.find(key);
    if (it != m_upgrading.end() && it->socket == socket) m_upgrading.erase(it);
}

void WebService::onWebSocket()
{
    while (m_wsServer && m_wsServer->hasPendingConnections()) {
        QWebSocket* ws = m_wsServer->nextPendingConnection();
        if (ws == nullptr) break;
        const Auth auth = m_upgrading.take(peerKey(ws->peerAddress(), ws->peerPort())).auth;
        if (auth.holder.name.isEmpty()) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not signed in"));
            ws->deleteLater();
            continue;
        }
        auto client = std::make_unique<Client>();
        client->ws = ws;
        client->auth = auth;
        client->origin = originOf(auth, ws->peerAddress());
        ws->setMaxAllowedIncomingMessageSize(4096);
        ws->setMaxAllowedIncomingFrameSize(4096);
        client->behindTimer.setSingleShot(true);
        connect(&client->behindTimer, &QTimer::timeout, ws, [this, ws] {
            note(QStringLiteral("%1: event stream closed, the client did not keep up")
                     .arg(m_clients.at(ws)->origin));
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too slow"));
            ws->abort();
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] { dropClient(ws); });
        connect(ws, &QWebSocket::bytesWritten, this, [this, ws] {
            const auto c = m_clients.find(ws);
            if (c == m_clients.end() || !c->second->behind) return;
            if (ws->bytesToWrite() > m_limits.maxQueuedBytes / 4) return;
            c->second->behind = false;
            c->second->behindTimer.stop();
            ++m_catchUps;
            sendTo(*c->second, snapshotMessage());
        });
        // Nothing is asked of the client on the stream; what it sends is read and dropped.
        connect(ws, &QWebSocket::textMessageReceived, this, [](const QString&) {});
        Client& c = *client;
        m_clients.emplace(ws, std::move(client));
        if (m_clients.size() == 1) {
            m_lastOutLabels = WebState::labels(m_sys, QStringLiteral("Label"));
            m_lastInLabels = WebState::labels(m_sys, QStringLiteral("InLabel"));
        }
        sendTo(c, snapshotMessage());
    }
}

void WebService::endStream(Client& c, const QString& reason)
{
    if (c.ended) return;
    c.ended = true;
    c.behindTimer.stop();
    note(QStringLiteral("%1: event stream closed, %2").arg(c.origin, reason));
    // The close may end the client (and `c`) at once; the socket itself is
    // deleted later. A client that does not answer the close is cut off.
    QWebSocket* ws = c.ws;
    QTimer::singleShot(m_limits.headTimeoutMs, ws, [ws] { ws->abort(); });
    ws->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
}

void WebService::sweepRevoked()
{
    QSet<QByteArray> stored;
    for (const WebTokens::Entry& e : m_tokens.entries()) stored.insert(e.hash);
    std::vector<Client*> gone;
    for (auto& [ws, client] : m_clients)
        if (!client->ended && !stored.contains(client->auth.holder.id)) gone.push_back(client.get());
    for (Client* c : gone) endStream(*c, QStringLiteral("the token was revoked"));
    m_sessions.removeIf([&stored](const auto& it) { return !stored.contains(it.value().tokenId); });
}

void WebService::dropClient(QWebSocket* ws)
{
    const auto it = m_clients.find(ws);
    if (it == m_clients.end()) return;
    ws->disconnect(this);
    m_clients.erase(it);
    ws->deleteLater();
}

QByteArray WebService::snapshotMessage() const
{
    QJsonObject o = WebState::state(m_sys, m_locks);
    o.insert(QStringLiteral("type"), QStringLiteral("state"));
    o.insert(QStringLiteral("activitySeq"), m_activity->lastSeq());
    return compact(o);
}

void WebService::sendTo(Client& c, const QByteArray& message)
{
    sendTo(c, QString::fromUtf8(message), message.size());
}

void WebService::sendTo(Client& c, const QString& text, qsizetype bytes)
{
    if (c.behind || c.ended) return;
    if (c.ws->bytesToWrite() + bytes > m_limits.maxQueuedBytes) {
        // Held back from here on; once the queue has gone down the client
        // is sent the whole state again instead of what it missed.
        c.behind = true;
        c.behindTimer.start(m_limits.behindTimeoutMs);
        return;
    }
    c.ws->sendTextMessage(text);
    m_mostQueued = std::max(m_mostQueued, c.ws->bytesToWrite());
}

void WebService::push(const QJsonObject& message)
{
    if (m_clients.empty()) return;
    const QByteArray bytes = compact(message);
    // One text for every client: a change reaches hundreds of them.
    const QString text = QString::fromUtf8(bytes);
    for (auto& [ws, client] : m_clients) sendTo(*client, text, bytes.size());
    emit pushed(bytes);
}

void WebService::linkMayHaveChanged()
{
    const QJsonObject now = WebState::link(m_sys);
    if (now == m_lastLink) return;
    m_lastLink = now;
    push(QJsonObject{{QStringLiteral("type"), QStringLiteral("link")}, {QStringLiteral("link"), now}});
}

void WebService::onMapChanged(int output)
{
    if (m_clients.empty()) return;
    if (output == kAllStations || output < 1 || output > WebState::channels(m_sys)) {
        const QByteArray snapshot = snapshotMessage();
        const QString text = QString::fromUtf8(snapshot);
        for (auto& [ws, client] : m_clients) sendTo(*client, text, snapshot.size());
        emit pushed(snapshot);
        return;
    }
    const QJsonObject o = WebState::output(
        m_sys, m_locks, output, WebState::labels(m_sys, QStringLiteral("Label")), WebState::inhibits(m_sys));
    QJsonObject message = o;
    message.insert(QStringLiteral("type"), QStringLiteral("crosspoint"));
    message.insert(QStringLiteral("output"), output);
    push(message);
}

void WebService::onGainsChanged()
{
    // A gain goes out once the switcher has reported it, and when it changes.
    const auto gains = WebState::gainsShown(m_sys);
    const int n = std::min<int>(WebState::channels(m_sys), static_cast<int>(gains.size()));
    for (int c = 0; c < n; ++c) {
        const auto k = static_cast<size_t>(c);
        if (gains[k] == m_lastGains[k]) continue;
        push(QJsonObject{{QStringLiteral("type"), QStringLiteral("gain")},
                         {QStringLiteral("input"), c + 1},
                         {QStringLiteral("gain"), WebState::gainValue(m_sys, c + 1)}});
    }
    m_lastGains = gains;
}

void WebService::checkLabels()
{
    if (m_clients.empty()) return;
    const QStringList outs = WebState::labels(m_sys, QStringLiteral("Label"));
    const QStringList ins = WebState::labels(m_sys, QStringLiteral("InLabel"));
    if (outs == m_lastOutLabels && ins == m_lastInLabels) return;
    m_lastOutLabels = outs;
    m_lastInLabels = ins;
    push(QJsonObject{{QStringLiteral("type"), QStringLiteral("labels")},
                     {QStringLiteral("outputs"), QJsonArray::fromStringList(outs)},
                     {QStringLiteral("inputs"), QJsonArray::fromStringList(ins)}});
}

std::optional<WebService::Auth> WebService::authenticate(const HttpRequest& request)
{
    const QByteArray authorization = request.header("authorization");
    if (authorization.startsWith("Bearer ")) {
        if (const auto h = m_tokens.holder(authorization.mid(7).trimmed())) return Auth{*h, false, {}};
        return std::nullopt;
    }
    const QByteArray cookie = cookieValue(request.header("cookie"), kCookie);
    if (cookie.isEmpty()) return std::nullopt;
    const auto it = m_sessions.find(sessionKey(cookie));
    if (it == m_sessions.end()) return std::nullopt;
    if (it->expires < QDateTime::currentMSecsSinceEpoch()) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    // A session lasts only as long as the token it was signed in with.
    const auto h = m_tokens.byId(it->tokenId);
    if (!h) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    // A cookie is sent by the browser alone: a request another site's page
    // makes it send is refused by its Origin.
    if (!fromOwnPage(request)) return std::nullopt;
    return Auth{*h, true, it.key()};
}

QString WebService::originOf(const Auth& auth, const QHostAddress& peer) const
{
    return QStringLiteral("Web %1 token %2").arg(peer.toString(), auth.holder.name);
}

WebService::Response WebService::answer(const HttpRequest& request, const QHostAddress& peer)
{
    if (!request.path.startsWith(QLatin1String("/api/"))) return page(request);
    // A token or a cookie is a guess until it is found: a peer that guessed
    // wrong too often is not listened to for a while.
    const bool presented = !request.header("authorization").isEmpty() ||
                           !cookieValue(request.header("cookie"), kCookie).isEmpty();
    const bool signingIn = request.path == QLatin1String("/api/v1/signin") && request.method == "POST";
    if (presented || signingIn) {
        if (const qint64 ms = blockedFor(peer); ms > 0) return tooManyFailures(ms);
    }
    if (request.path == QLatin1String("/api/v1/signin")) return signIn(request, peer);
    const std::optional<Auth> auth = authenticate(request);
    if (!auth) {
        // One record for each window of failures, not one a request: the
        // records are pushed to every event stream.
        if (!presented || failedToken(peer))
            note(QStringLiteral("%1: %2 %3 refused (401): no valid token")
                     .arg(peer.toString(), QString::fromLatin1(request.method), request.path));
        Response r =
            Response::error(401, QStringLiteral("a valid token is needed (Authorization: Bearer TOKEN)"));
        r.addHeader("WWW-Authenticate", "Bearer realm=\"orvtolk\"");
        return r;
    }
    return api(request, *auth, peer);
}

qint64 WebService::blockedFor(const QHostAddress& peer) const
{
    const auto it = m_failures.constFind(peer.toString());
    if (it == m_failures.cend()) return 0;
    return std::max<qint64>(it->blockedUntil - QDateTime::currentMSecsSinceEpoch(), 0);
}

bool WebService::failedToken(const QHostAddress& peer)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 quietMs = m_limits.longestBlockMs;
    // Peers long quiet are forgotten, so the table holds the recent ones only.
    if (m_failures.size() > 4096)
        m_failures.removeIf([&](const auto& it) {
            return now - std::max(it.value().last, it.value().blockedUntil) > quietMs;
        });
    Failures& f = m_failures[peer.toString()];
    // A peer quiet for as long as the longest block starts again from the first.
    if (now - std::max(f.last, f.blockedUntil) > quietMs) f.blocks = 0;
    f.last = now;
    if (now - f.windowStart >= m_limits.failureWindowMs) {
        f.windowStart = now;
        f.inWindow = 0;
    }
    const bool first = ++f.inWindow == 1;
    if (f.inWindow < m_limits.failedTokens) return first;
    const qint64 ms = std::min<qint64>(static_cast<qint64>(m_limits.firstBlockMs) << std::min(f.blocks, 20),
                                       m_limits.longestBlockMs);
    ++f.blocks;
    f.blockedUntil = now + ms;
    // The window after the block begins with the next failure.
    f.windowStart = 0;
    f.inWindow = 0;
    note(QStringLiteral("%1: %2 failed tokens within %3 s; its tokens are refused (429) for %4 s")
             .arg(peer.toString())
             .arg(m_limits.failedTokens)
             .arg((m_limits.failureWindowMs + 999) / 1000)
             .arg((ms + 999) / 1000));
    return first;
}

WebService::Response WebService::tooManyFailures(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    Response r = Response::error(
        429, QStringLiteral("too many failed tokens from this address; try again in %1 s").arg(seconds));
    r.addHeader("Retry-After", QByteArray::number(seconds));
    return r;
}

WebService::Response WebService::signIn(const HttpRequest& request, const QHostAddress& peer)
{
    // Another site's page could sign the browser in (or out) with a token
    // of its own choosing, under the operator's page.
    if (!fromOwnPage(request)) {
        note(QStringLiteral("%1: sign-in refused (403): a page of %2")
                 .arg(peer.toString(), QString::fromLatin1(request.header("origin").left(200))));
        return Response::error(403, QStringLiteral("sign-in is only from the page of this service"));
    }
    if (request.method == "DELETE") {
        const QByteArray cookie = cookieValue(request.header("cookie"), kCookie);
        if (!cookie.isEmpty()) {
            const QByteArray key = sessionKey(cookie);
            m_sessions.remove(key);
            // The streams the page opened with the session end with it.
            std::vector<Client*> gone;
            for (auto& [ws, client] : m_clients)
                if (client->auth.viaCookie && client->auth.session == key) gone.push_back(client.get());
            for (Client* c : gone) endStream(*c, QStringLiteral("signed out"));
        }
        Response r = Response::json(200, QJsonObject{{QStringLiteral("signedIn"), false}});
        r.addHeader("Set-Cookie", kCookie + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
        return r;
    }
    if (request.method != "POST")
        return Response::error(405, QStringLiteral("POST signs in, DELETE signs out"));
    QJsonObject body;
    QString problem;
    if (!WebJson::object(request.body, {{QStringLiteral("token"), WebJson::Type::String}},
                         {QStringLiteral("token")}, &body, &problem))
        return Response::error(400, problem);
    const auto holder = m_tokens.holder(body.value(QStringLiteral("token")).toString().toUtf8());
    if (!holder) {
        if (failedToken(peer))
            note(QStringLiteral("%1: sign-in refused (401): no such token").arg(peer.toString()));
        return Response::error(401, QStringLiteral("no such token"));
    }
    const QByteArray cookie =
        RandomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Old sessions go as new ones come. A token has a few at most: its own
    // oldest goes to make room, never another token's.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_sessions.removeIf([now](const auto& it) { return it.value().expires < now; });
    std::vector<std::pair<quint64, QByteArray>> own;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        if (it->tokenId == holder->id) own.emplace_back(it->seq, it.key());
    std::sort(own.begin(), own.end());
    const auto keep = static_cast<size_t>(std::max(m_limits.sessionsPerToken - 1, 0));
    for (size_t i = 0; i + keep < own.size(); ++i) m_sessions.remove(own[i].second);
    m_sessions.insert(sessionKey(cookie), Session{holder->id, now + kSessionLifetimeMs, ++m_sessionSeq});
    note(QStringLiteral("%1 token %2 (%3): signed in to the page")
             .arg(peer.toString(), holder->name, WebRoleName(holder->role)));
    Response r = Response::json(200, QJsonObject{{QStringLiteral("name"), holder->name},
                                                 {QStringLiteral("role"), WebRoleName(holder->role)}});
    QByteArray set = kCookie + '=' + cookie + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" +
                     QByteArray::number(kSessionLifetimeMs / 1000);
    if (m_secure) set += "; Secure";
    r.addHeader("Set-Cookie", set);
    return r;
}

WebService::Response WebService::page(const HttpRequest& request)
{
    if (request.method != "GET" && request.method != "HEAD")
        return Response::error(405, QStringLiteral("only GET"));
    static const QHash<QString, std::pair<const char*, QByteArray>> files{
        {QStringLiteral("/"), {":/web/index.html", "text/html; charset=utf-8"}},
        {QStringLiteral("/index.html"), {":/web/index.html", "text/html; charset=utf-8"}},
        {QStringLiteral("/app.js"), {":/web/app.js", "text/javascript; charset=utf-8"}},
        {QStringLiteral("/style.css"), {":/web/style.css", "text/css; charset=utf-8"}},
        {QStringLiteral("/openapi.json"), {":/web/openapi.json", "application/json"}},
    };
    const auto it = files.constFind(request.path);
    if (it == files.cend()) return Response::error(404, QStringLiteral("no such page"));
    QFile f(QLatin1String(it->first));
    if (!f.open(QIODevice::ReadOnly))
        return Response::error(500, QStringLiteral("the page is missing from the program"));
    Response r;
    r.contentType = it->second;
    r.body = request.method == "HEAD" ? QByteArray() : f.readAll();
    r.addHeader("Content-Security-Policy",
                "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    r.addHeader("X-Frame-Options", "DENY");
    r.addHeader("Referrer-Policy", "no-referrer");
    return r;
}
