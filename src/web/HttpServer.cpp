#include "web/HttpServer.h"

#include "web/Log.h"

#include <QFile>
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

namespace {

QString peerKey(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

}  // namespace

struct HttpServer::Http {
    QTcpSocket* socket = nullptr;
    QHostAddress peer;
    QTimer timer;            // the head's deadline, or the idle connection's
    bool inRequest = false;  // bytes of a request have come, its head's deadline runs
    bool closing = false;
};

HttpServer::HttpServer(const WebLimits& limits, Handler handler, QObject* parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler))
{
}

HttpServer::~HttpServer() { close(); }

bool HttpServer::listen(const WebSettings& s, QString* errorText)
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
        const QHostAddress peer = socket->peerAddress();
        const bool allowed =
            m_allowed.isEmpty() || std::any_of(m_allowed.cbegin(), m_allowed.cend(),
                                               [&](const QHostAddress& a) { return a.isEqual(peer); });
        const int open = httpCount() + m_handler.streamCount();
        if (!allowed || open + m_upgrading.size() >= m_limits.maxConnections) {
            qCDebug(lcWeb).noquote() << "refused" << peer.toString()
                                     << (allowed ? "over the connection cap" : "(not in HTTP Allowed Hosts)");
            if (allowed)
                m_handler.note(QStringLiteral("%1: connection refused, %2 connections are open")
                                   .arg(peer.toString())
                                   .arg(open));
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
        qCDebug(lcWeb).noquote() << "connection from" << peer.toString() << "port" << socket->peerPort();
        m_http.emplace(socket, std::move(http));
    }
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
    if (state == HttpRequestReader::State::NeedMore) return;
    if (state == HttpRequestReader::State::Failed) {
        m_handler.note(QStringLiteral("%1: request refused (%2): %3")
                           .arg(h.peer.toString())
                           .arg(reader.errorStatus())
                           .arg(reader.errorText()));
        h.closing = true;
        socket->read(socket->bytesAvailable());
        socket->write(HttpResponse::error(reader.errorStatus(), reader.errorText()).toBytes(false));
        socket->disconnectFromHost();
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
    const bool keep = request.keepAlive() && !upgradeAsked;
    socket->write(r.toBytes(keep));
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

void HttpServer::upgrade(QTcpSocket* socket, const WebIdentity& who)
{
    const auto it = m_http.find(socket);
    // The WebSocket server reads the handshake itself: the bytes are still
    // in the socket, only peeked at.
    socket->disconnect(this);
    it->second->timer.stop();
    const QHostAddress peer = it->second->peer;
    const QString key = peerKey(peer, socket->peerPort());
    m_upgrading.insert(key, Upgrade{who, socket});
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
        const WebIdentity who = m_upgrading.take(peerKey(ws->peerAddress(), ws->peerPort())).who;
        if (who.holder.name.isEmpty()) {
            qCDebug(lcWeb).noquote() << "WebSocket from" << ws->peerAddress().toString()
                                     << "refused: no admitted upgrade";
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not signed in"));
            ws->deleteLater();
            continue;
        }
        ws->setMaxAllowedIncomingMessageSize(4096);
        ws->setMaxAllowedIncomingFrameSize(4096);
        m_handler.streamOpened(ws, who);
    }
}
