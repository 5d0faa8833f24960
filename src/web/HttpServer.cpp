#include "web/HttpServer.h"

#include "net/FaceListener.h"
#include "net/RefusalLog.h"
#include "web/Log.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace {

QString peerKey(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

}  // namespace

struct HttpServer::Http {
    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    QHostAddress peer;
    quint16 port = 0;
    QDateTime since;
    QTimer timer;            // the head's deadline, or the idle connection's
    bool inRequest = false;  // bytes of a request have come, its head's deadline runs
    bool continued = false;  // "100 Continue" went for the request being read
    bool closing = false;
    bool authenticated = false;  // a request on it carried a valid token or session
};

HttpServer::HttpServer(const WebLimits& limits, Handler handler, QObject* parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler))
{
    m_refusals = new RefusalLog(
        {[](const QString& peer, const QString& why) {
             return QStringLiteral("%1: connection refused, %2").arg(peer, why);
         },
         [](const QString& host, int count, const QString& why, const QString& span) {
             return QStringLiteral("%1: %2 more connections refused (%3) in the last %4")
                 .arg(host)
                 .arg(count)
                 .arg(why, span);
         }},
        [this](const QString& text) { m_handler.note(text); }, this);
}

HttpServer::~HttpServer() { close(); }

bool HttpServer::listen(const WebSettings& s, QString* errorText)
{
    close();
    m_refusals->setWindowMs(m_limits.refusalWindowMs);
    const QHostAddress bind(s.bindInUse());
    if (bind.isNull()) {
        *errorText = QStringLiteral("\"%1\" is not an IP address").arg(s.bind);
        return false;
    }
    FaceListener::Gate gate = s.gate();
    if (gate.hosts.noneUsable()) {
        *errorText =
            QStringLiteral("HTTP Allowed Hosts \"%1\" hold no IP address").arg(s.allowedHosts.trimmed());
        return false;
    }
    gate.maxNow = [this] { return m_limits.maxConnections; };
    m_secure = s.secure();
    m_tls.reset();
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
        m_tls = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
        m_tls->setLocalCertificateChain(chain);
        m_tls->setPrivateKey(key);
        m_tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    FaceListener::Acceptor tls;
    if (m_secure) tls = [this](qintptr handle, const FaceListener::Peer&) { startTls(handle); };
    m_server = std::make_unique<FaceListener>(
        [this](const QHostAddress* peer) { return openConnections(peer); }, std::move(tls));
    m_server->setGate(std::move(gate));
    m_server->setMaxPendingConnections(64);
    connect(m_server.get(), &FaceListener::refused, this,
            [this](const FaceListener::Peer& peer, const QString& why) {
                qCDebug(lcWeb).noquote() << "refused" << peer.text() << why;
                m_refusals->refused(peer.address.toString(), peer.address.toString(), why);
            });
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::onPendingConnection);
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
    connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, &HttpServer::onWebSocket);
    return true;
}

void HttpServer::close()
{
    for (auto& [socket, http] : m_http) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_http.clear();
    for (auto& [socket, peer] : m_handshaking) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_handshaking.clear();
    m_upgrading.clear();
    m_wsServer.reset();
    m_server.reset();
}

bool HttpServer::isListening() const { return m_server && m_server->isListening(); }
quint16 HttpServer::serverPort() const { return m_server ? m_server->serverPort() : 0; }

void HttpServer::onPendingConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (socket == nullptr) break;
        // The listener let it in: an allowed host, under the caps.
        const FaceListener::Peer peer = FaceListener::peerOf(socket->socketDescriptor());
        auto http = std::make_unique<Http>();
        http->id = m_nextId++;
        http->socket = socket;
        http->port = peer.port;
        http->since = QDateTime::currentDateTime();
        http->peer = peer.address;
        // Qt reads no more from the kernel than the largest request: a
        // client that sends more waits (and is refused once it is read).
        socket->setReadBufferSize(m_limits.request.maxHeadBytes + m_limits.request.maxBodyBytes);
        // Replies and events (the WebSocket made of this socket keeps it)
        // are small and due at once: none waits for the client's
        // acknowledgement of the one before.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        http->timer.setSingleShot(true);
        connect(&http->timer, &QTimer::timeout, socket, [this, socket] { requestTimedOut(socket); });
        http->timer.start(m_limits.headTimeoutMs);
        http->inRequest = true;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (socket->bytesToWrite() == 0 && socket->bytesAvailable() > 0) onReadyRead(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { finishHttp(socket); });
        qCDebug(lcWeb).noquote() << "connection from" << peer.address.toString() << "port" << peer.port;
        m_http.emplace(socket, std::move(http));
        makeRoomForNewcomers(socket);
        emit connectionsChanged();
    }
}

void HttpServer::makeRoomForNewcomers(const QTcpSocket* newcomer)
{
    const int places = m_limits.maxConnections - m_limits.maxConnections / 4;
    int unauthenticated = 0;
    QTcpSocket* oldest = nullptr;
    quint64 oldestId = 0;
    for (const auto& [socket, http] : m_http) {
        if (http->authenticated || http->closing) continue;
        ++unauthenticated;
        if (socket != newcomer && (oldest == nullptr || http->id < oldestId)) {
            oldest = socket;
            oldestId = http->id;
        }
    }
    if (unauthenticated <= places || oldest == nullptr) return;
    qCDebug(lcWeb).noquote() << "connection without a token closed for a newcomer:"
                             << m_http.at(oldest)->peer;
    requestTimedOut(oldest);
}

void HttpServer::answerAndClose(QTcpSocket* socket, Http& h, const HttpResponse& answer)
{
    h.closing = true;
    socket->read(socket->bytesAvailable());
    socket->write(answer.toBytes(false));
    socket->disconnectFromHost();
}

void HttpServer::requestTimedOut(QTcpSocket* socket)
{
    const auto it = m_http.find(socket);
    if (it == m_http.end()) return;
    Http& h = *it->second;
    if (!h.inRequest || h.closing) {
        // An idle kept-alive connection simply ends.
        socket->abort();
        return;
    }
    h.timer.stop();
    answerAndClose(socket, h, HttpResponse::error(408, QStringLiteral("no whole request in time")));
    // A peer that does not take the answer is cut off.
    QTimer::singleShot(m_limits.headTimeoutMs, socket, [socket] { socket->abort(); });
}

void HttpServer::startTls(qintptr handle)
{
    const QHostAddress peer = FaceListener::peerOf(handle).address;
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        FaceListener::closeHandle(handle);
        delete socket;
        return;
    }
    socket->setSslConfiguration(*m_tls);
    m_handshaking.emplace(socket, peer);
    const auto give = [this, socket] {
        if (m_handshaking.erase(socket) == 0) return;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        if (m_handshaking.erase(socket) == 0) return;
        socket->disconnect(this);
        m_server->takeConnection(socket);
    });
    connect(socket, &QSslSocket::sslErrors, this, give);
    connect(socket, &QAbstractSocket::errorOccurred, this, give);
    connect(socket, &QAbstractSocket::disconnected, this, give);
    // A handshake that does not end in time gives its place back.
    QTimer::singleShot(m_limits.headTimeoutMs, socket, give);
    socket->startServerEncryption();
}

int HttpServer::openConnections(const QHostAddress* peer) const
{
    if (peer == nullptr)
        return httpCount() + m_handler.streamCount(nullptr) + static_cast<int>(m_upgrading.size()) +
               static_cast<int>(m_handshaking.size());
    const auto same = [peer](const QHostAddress& a) {
        return a.isEqual(*peer, QHostAddress::TolerantConversion);
    };
    int n = m_handler.streamCount(peer);
    for (const auto& [socket, http] : m_http)
        if (same(http->peer)) ++n;
    for (const auto& [socket, from] : m_handshaking)
        if (same(from)) ++n;
    for (const Upgrade& u : m_upgrading)
        if (same(u.peer)) ++n;
    return n;
}

QString HttpServer::listeningOn() const
{
    if (!isListening()) return {};
    return m_server->serverAddress().toString() + QLatin1Char(':') + QString::number(m_server->serverPort());
}

std::vector<FaceClient> HttpServer::connections() const
{
    std::vector<FaceClient> out;
    for (const auto& [socket, http] : m_http) {
        FaceClient c;
        c.id = http->id;
        c.face = Face::Web;
        c.address = http->peer.toString() + QLatin1Char(':') + QString::number(http->port);
        c.name = m_secure ? QStringLiteral("HTTPS connection") : QStringLiteral("HTTP connection");
        c.since = http->since;
        c.queuedBytes = socket->bytesToWrite();
        out.push_back(c);
    }
    return out;
}

bool HttpServer::abortConnection(quint64 id)
{
    for (const auto& [socket, http] : m_http) {
        if (http->id != id) continue;
        QTcpSocket* s = socket;
        finishHttp(s);
        s->abort();
        return true;
    }
    return false;
}

void HttpServer::finishHttp(QTcpSocket* socket)
{
    const auto it = m_http.find(socket);
    if (it == m_http.end()) return;
    qCDebug(lcWeb).noquote() << "connection from" << it->second->peer.toString() << "port"
                             << socket->peerPort() << "closed";
    socket->disconnect(this);
    m_http.erase(it);
    socket->deleteLater();
    emit connectionsChanged();
}

void HttpServer::onReadyRead(QTcpSocket* socket)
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
    if (state == HttpRequestReader::State::NeedMore) {
        // A client that asked waits for this before it sends the body.
        if (reader.headRead() && reader.request().expectsContinue() && !h.continued) {
            h.continued = true;
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    if (state == HttpRequestReader::State::Failed) {
        m_handler.refusedRequest(
            h.peer, QStringLiteral("%1, %2").arg(reader.errorStatus()).arg(reader.errorText()), {});
        answerAndClose(socket, h, HttpResponse::error(reader.errorStatus(), reader.errorText()));
        return;
    }
    const HttpRequest& request = reader.request();
    const bool upgradeAsked = request.header("upgrade").toLower() == "websocket";
    if (upgradeAsked) {
        if (const std::optional<WebIdentity> who = m_handler.admitStream(request, h.peer)) {
            upgrade(socket, *who);
            return;
        }
    }
    socket->read(data.size() - reader.leftover().size());
    const HttpResponse r = m_handler.answer(request, h.peer);
    if (r.authenticated) h.authenticated = true;
    const bool keep = request.keepAlive() && !upgradeAsked;
    socket->write(r.toBytes(keep));
    h.inRequest = false;
    h.continued = false;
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

void HttpServer::upgrade(QTcpSocket* socket, const WebIdentity& who)
{
    const auto it = m_http.find(socket);
    // The WebSocket server reads the handshake itself: the bytes are still
    // in the socket, only peeked at.
    socket->disconnect(this);
    it->second->timer.stop();
    const QHostAddress peer = it->second->peer;
    const QString key = peerKey(peer, socket->peerPort());
    m_upgrading.insert(key, Upgrade{who, socket, peer});
    // A handshake the WebSocket server refuses (another version, no key)
    // makes no client: its place is given back when the connection ends,
    // or when the handshake has not ended in time, whatever came of it.
    connect(socket, &QTcpSocket::disconnected, this, [this, key, socket] { releaseUpgrade(key, socket); });
    connect(socket, &QObject::destroyed, this, [this, key, socket] { releaseUpgrade(key, socket); });
    // The timer goes with the socket (a flood of upgrades leaves no timers
    // behind), but the socket, owned by its WebSocket, may outlive the
    // server (its deletion is deferred): the server is looked for first.
    // The cap below goes with the server.
    QTimer::singleShot(m_limits.headTimeoutMs, socket, [server = QPointer<HttpServer>(this), key, socket] {
        if (server == nullptr || !server->m_upgrading.contains(key) ||
            server->m_upgrading.value(key).socket != socket)
            return;
        server->releaseUpgrade(key, socket);
        socket->abort();
    });
    socket->setReadBufferSize(0);
    socket->setParent(nullptr);  // the WebSocket made of it owns it
    m_http.erase(it);
    emit connectionsChanged();
    // The events hold back what a slow client has not taken, but the
    // answers to its pings are queued by the WebSocket itself: a client that
    // pings and never reads is closed once they pass the cap. Connected
    // before the WebSocket's own reading, so it sees them before more come.
    const qint64 cap = 2 * m_limits.maxQueuedBytes;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, peer, cap] {
        const qint64 queued = socket->bytesToWrite();
        if (queued <= cap) return;
        m_handler.note(
            QStringLiteral("%1: event stream closed, it does not take what it is sent (%2 bytes wait "
                           "for it, at most %3 may)")
                .arg(peer.toString())
                .arg(queued)
                .arg(cap));
        socket->abort();
    });
    m_wsServer->handleConnection(socket);
}

void HttpServer::releaseUpgrade(const QString& key, const QTcpSocket* socket)
{
    // Only this connection's entry: a later one from the same address and
    // port may have taken the key.
    const auto it = m_upgrading.find(key);
    if (it != m_upgrading.end() && it->socket == socket) m_upgrading.erase(it);
}

void HttpServer::onWebSocket()
{
    while (m_wsServer && m_wsServer->hasPendingConnections()) {
        QWebSocket* ws = m_wsServer->nextPendingConnection();
        if (ws == nullptr) break;
        const Upgrade up = m_upgrading.take(peerKey(ws->peerAddress(), ws->peerPort()));
        const WebIdentity& who = up.who;
        if (who.holder.name.isEmpty()) {
            qCDebug(lcWeb).noquote() << "WebSocket from" << ws->peerAddress().toString()
                                     << "refused: no admitted upgrade";
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not signed in"));
            ws->deleteLater();
            continue;
        }
        ws->setMaxAllowedIncomingMessageSize(4096);
        ws->setMaxAllowedIncomingFrameSize(4096);
        m_handler.streamOpened(ws, who, up.socket);
    }
}
