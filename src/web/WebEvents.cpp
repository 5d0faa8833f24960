#include "web/WebEvents.h"

#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/Tables.h"
#include "net/FanOutWriter.h"
#include "web/HttpResponse.h"
#include "web/Log.h"
#include "web/WebActivity.h"
#include "web/WebCommands.h"
#include "web/WebState.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <vector>

struct WebEvents::Client {
    quint64 id = 0;
    QDateTime since;
    QWebSocket* ws = nullptr;
    QPointer<QTcpSocket> wire;  // the connection under it; the WebSocket owns it
    int nativeSocket = -1;      // its descriptor when it is a plain connection (not TLS)
    WebIdentity who;
    QString origin;
    bool behind = false;  // events held back: a snapshot follows once it caught up
    bool ended = false;   // closed by the service: sent nothing more
    QTimer behindTimer;
};

WebEvents::WebEvents(System& sys, OperatorCommands& gate, WebActivity& activity, WebCommands& commands,
                     const WebLimits& limits, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_gate(gate),
      m_locks(gate.locks()),
      m_activity(activity),
      m_limits(limits),
      // A few threads beside the event loop's put an event on a thousand
      // connections; more would only wait for each other on a small machine.
      m_writer(std::make_unique<FanOutWriter>(FanOutWriter::workersForThisMachine(3)))
{
    // Whatever the whole state shows may have changed: the kept snapshot
    // goes. Connected first, so that it has gone before the events below
    // are made.
    const auto changed = [this] { stateChanged(); };
    connect(&sys.live, &LiveState::mapChanged, this, changed);
    connect(&gate.takes(), &TakeTracker::marksChanged, this, changed);
    connect(&sys.live, &LiveState::gainsChanged, this, changed);
    connect(&sys.live, &LiveState::linkChanged, this, changed);
    connect(&sys.live, &LiveState::noted, this, changed);
    connect(&m_locks, &OutputLocks::lockChanged, this, changed);
    connect(&m_locks, &OutputLocks::unknownChanged, this, changed);
    connect(&sys.changes, &ConfigChanges::labelsChanged, this, changed);
    connect(&sys.changes, &ConfigChanges::stationsChanged, this, changed);
    connect(&sys.changes, &ConfigChanges::inhibitsChanged, this, changed);
    connect(&sys.changes, &ConfigChanges::buttonsChanged, this, changed);

    connect(&sys.live, &LiveState::mapChanged, this, [this](int output, int) { onMapChanged(output); });
    connect(&gate.takes(), &TakeTracker::marksChanged, this, [this](int output) { onMapChanged(output); });
    connect(&sys.live, &LiveState::gainsChanged, this, &WebEvents::onGainsChanged);
    // Every change of the link's state is one event: down, up with its map
    // being read again, and up with the map whole once its last output came.
    m_lastLink = WebState::link(sys);
    connect(&sys.live, &LiveState::linkChanged, this, [this](bool) { linkMayHaveChanged(); });
    connect(&sys.live, &LiveState::mapChanged, this, [this](int, int) { linkMayHaveChanged(); });
    connect(&sys.live, &LiveState::noted, this, [this](const QString& category, const QString& text) {
        const WebActivity::Record& r = m_activity.append(category, text);
        if (m_clients.empty()) return;
        QJsonObject o = WebActivity::json(r);
        o.insert(QStringLiteral("type"), QStringLiteral("activity"));
        push(o);
    });
    connect(&commands, &WebCommands::commandChanged, this, [this](const QJsonObject& c) {
        QJsonObject o = c;
        o.insert(QStringLiteral("type"), QStringLiteral("command"));
        push(o);
    });
    connect(&m_locks, &OutputLocks::lockChanged, this, [this](int output, bool locked) {
        QJsonObject o{{QStringLiteral("type"), QStringLiteral("lock")},
                      {QStringLiteral("output"), output},
                      {QStringLiteral("locked"), locked}};
        if (const auto lock = m_locks.lockOf(output)) {
            o.insert(QStringLiteral("by"), lock->by.name);
            o.insert(QStringLiteral("face"), FaceName(lock->by.face));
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
}

WebEvents::~WebEvents() { closeAll(); }

void WebEvents::note(const QString& text) { emit m_sys.live.noted(QStringLiteral("Web"), text); }

int WebEvents::behindCount() const
{
    return static_cast<int>(
        std::count_if(m_clients.cbegin(), m_clients.cend(), [](const auto& c) { return c.second->behind; }));
}

void WebEvents::closeAll()
{
    for (auto& [ws, client] : m_clients) {
        ws->disconnect(this);
        ws->abort();
        ws->deleteLater();
    }
    m_clients.clear();
}

void WebEvents::open(QWebSocket* ws, const WebIdentity& who, const QString& origin, QTcpSocket* wire)
{
    auto client = std::make_unique<Client>();
    client->wire = wire;
    // Only a plain connection is written natively: a TLS one encrypts what Qt writes.
    if (wire != nullptr && qobject_cast<QSslSocket*>(wire) == nullptr)
        client->nativeSocket = static_cast<int>(wire->socketDescriptor());
    client->id = m_nextId++;
    client->since = QDateTime::currentDateTime();
    client->ws = ws;
    client->who = who;
    client->origin = origin;
    client->behindTimer.setSingleShot(true);
    connect(&client->behindTimer, &QTimer::timeout, ws, [this, ws] {
        note(QStringLiteral("%1: event stream closed, the client did not keep up")
                 .arg(m_clients.at(ws)->origin));
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too slow"));
        ws->abort();
    });
    qCDebug(lcWeb).noquote() << "event stream opened:" << origin;
    connect(ws, &QWebSocket::disconnected, this, [this, ws] { dropClient(ws); });
    connect(ws, &QWebSocket::bytesWritten, this, [this, ws] {
        const auto c = m_clients.find(ws);
        if (c == m_clients.end() || !c->second->behind) return;
        if (ws->bytesToWrite() > m_limits.maxQueuedBytes / 4) return;
        c->second->behind = false;
        c->second->behindTimer.stop();
        ++m_catchUps;
        sendState(*c->second, true);
    });
    // Nothing is asked of the client on the stream; what it sends is read and dropped.
    connect(ws, &QWebSocket::textMessageReceived, this, [](const QString&) {});
    Client& c = *client;
    m_clients.emplace(ws, std::move(client));
    if (m_clients.size() == 1) {
        m_lastOutLabels = WebState::labels(m_sys, QStringLiteral("Label"));
        m_lastInLabels = WebState::labels(m_sys, QStringLiteral("InLabel"));
    }
    emit streamsChanged();
    sendState(c, false);
}

void WebEvents::sendState(Client& c, bool caughtUp)
{
    // A stream opens with the state; a caught-up one is told its own first,
    // so that the state it is sent again still ends what it missed.
    const QJsonObject own = m_ownState ? m_ownState(c.who, caughtUp) : QJsonObject{};
    const QByteArray bytes = own.isEmpty() ? QByteArray() : CompactJson(own);
    if (caughtUp && !bytes.isEmpty()) sendTo(c, QString::fromUtf8(bytes), bytes.size());
    sendTo(c, snapshotText(), snapshotMessage().size());
    if (!caughtUp && !bytes.isEmpty()) sendTo(c, QString::fromUtf8(bytes), bytes.size());
}

void WebEvents::pushTo(const std::function<bool(const WebIdentity&)>& which, const QJsonObject& message)
{
    if (m_clients.empty()) return;
    const QByteArray bytes = CompactJson(message);
    QString text;
    for (auto& [ws, c] : m_clients) {
        if (!which(c->who)) continue;
        if (text.isEmpty()) text = QString::fromUtf8(bytes);
        sendTo(*c, text, bytes.size());
    }
}

void WebEvents::endStream(Client& c, const QString& reason)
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

void WebEvents::endStreams(const std::function<bool(const WebIdentity&)>& which, const QString& reason)
{
    std::vector<Client*> gone;
    for (auto& [ws, client] : m_clients)
        if (!client->ended && which(client->who)) gone.push_back(client.get());
    for (Client* c : gone) endStream(*c, reason);
}

void WebEvents::dropClient(QWebSocket* ws)
{
    const auto it = m_clients.find(ws);
    if (it == m_clients.end()) return;
    qCDebug(lcWeb).noquote() << "event stream closed:" << it->second->origin << ws->closeCode()
                             << ws->closeReason();
    ws->disconnect(this);
    m_clients.erase(it);
    ws->deleteLater();
    emit streamsChanged();
}

int WebEvents::countFrom(const QHostAddress& peer) const
{
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [&peer](const auto& kv) {
        return kv.first->peerAddress().isEqual(peer, QHostAddress::TolerantConversion);
    }));
}

std::vector<FaceClient> WebEvents::streams() const
{
    std::vector<FaceClient> out;
    for (const auto& [ws, c] : m_clients) {
        FaceClient f;
        f.id = c->id;
        f.face = Face::Web;
        QHostAddress a = ws->peerAddress();
        bool v4 = false;
        if (const quint32 ip4 = a.toIPv4Address(&v4); v4) a = QHostAddress(ip4);
        f.address = a.toString() + QLatin1Char(':') + QString::number(ws->peerPort());
        f.name = QStringLiteral("event stream, token %1").arg(c->who.holder.name);
        f.since = c->since;
        f.queuedBytes = ws->bytesToWrite();
        out.push_back(f);
    }
    return out;
}

bool WebEvents::endStream(quint64 id, const QString& reason)
{
    for (auto& [ws, c] : m_clients) {
        if (c->id != id || c->ended) continue;
        endStream(*c, reason);
        return true;
    }
    return false;
}

const QByteArray& WebEvents::snapshotMessage() const
{
    if (m_snapshot.isEmpty()) {
        QJsonObject o = WebState::state(m_sys, m_gate);
        o.insert(QStringLiteral("type"), QStringLiteral("state"));
        o.insert(QStringLiteral("activitySeq"), m_activity.lastSeq());
        m_snapshot = CompactJson(o);
    }
    return m_snapshot;
}

const QString& WebEvents::snapshotText() const
{
    if (m_snapshotText.isEmpty()) m_snapshotText = QString::fromUtf8(snapshotMessage());
    return m_snapshotText;
}

namespace {

// A whole text frame of the server (RFC 6455: FIN, opcode 1, not masked).
QByteArray TextFrame(const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 10);
    frame.append(static_cast<char>(0x81));
    const auto size = static_cast<quint64>(payload.size());
    if (size < 126) {
        frame.append(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        frame.append(static_cast<char>(126));
        for (int shift = 8; shift >= 0; shift -= 8) frame.append(static_cast<char>((size >> shift) & 0xFF));
    } else {
        frame.append(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(static_cast<char>((size >> shift) & 0xFF));
    }
    frame.append(payload);
    return frame;
}

}  // namespace

bool WebEvents::canWriteNatively(const Client& c) const
{
    // Only one still connected (its descriptor is still its own) with
    // nothing queued by Qt (the rest of an earlier event, a pong, a close),
    // which the frame would otherwise overtake.
    return c.nativeSocket >= 0 && c.ws->state() == QAbstractSocket::ConnectedState && c.wire != nullptr &&
           c.wire->state() == QAbstractSocket::ConnectedState && c.wire->bytesToWrite() == 0;
}

void WebEvents::sendToAll(const QByteArray& bytes)
{
    // One text and one frame for every client: a change reaches a thousand
    // of them. Those with nothing queued are written by the fan-out writer,
    // spread over its threads; the others through their sockets, behind
    // what they hold.
    const QString text = QString::fromUtf8(bytes);
    const QByteArray frame = TextFrame(bytes);
    std::vector<Client*> direct;
    std::vector<int> sockets;
    for (auto& [ws, client] : m_clients) {
        Client& c = *client;
        if (c.behind || c.ended) continue;
        if (bytes.size() > m_limits.maxQueuedBytes || !canWriteNatively(c)) {
            sendTo(c, text, bytes.size(), frame);
            continue;
        }
        direct.push_back(&c);
        sockets.push_back(c.nativeSocket);
    }
    if (direct.empty()) return;
    std::vector<ssize_t> sent;
    // Returns once every socket was tried: from here on the sockets are the
    // event loop's alone again.
    m_writer->write(frame.constData(), static_cast<size_t>(frame.size()), sockets, sent);
    for (size_t k = 0; k < direct.size(); ++k) {
        const qsizetype taken = std::max<qsizetype>(0, sent[k]);
        if (taken == frame.size()) continue;
        // What the kernel did not take waits in the socket's queue (and
        // counts to the client's cap); an error shows on the socket itself,
        // which then ends the client.
        Client& c = *direct[k];
        c.wire->write(frame.constData() + taken, frame.size() - taken);
        m_mostQueued = std::max(m_mostQueued, c.ws->bytesToWrite());
    }
}

void WebEvents::sendTo(Client& c, const QString& text, qsizetype bytes, const QByteArray& frame)
{
    if (c.behind || c.ended) return;
    if (c.ws->bytesToWrite() + bytes > m_limits.maxQueuedBytes) {
        // Held back from here on; once the queue has gone down the client
        // is sent the whole state again instead of what it missed.
        c.behind = true;
        c.behindTimer.start(m_limits.behindTimeoutMs);
        qCDebug(lcWeb).noquote() << "event stream behind:" << c.origin << c.ws->bytesToWrite()
                                 << "bytes queued";
        return;
    }
    // The frame goes on the connection under the WebSocket, which writes
    // whole frames only, so the two never cut into each other's.
    if (!frame.isEmpty() && c.wire != nullptr && c.ws->state() == QAbstractSocket::ConnectedState) {
        c.wire->write(frame);
        c.wire->flush();
    } else {
        c.ws->sendTextMessage(text);
        // Onto the wire now, not in a later turn of the event loop: an event
        // for a thousand clients otherwise waits until every one of them has
        // been queued, and then for the sockets' turns.
        c.ws->flush();
    }
    m_mostQueued = std::max(m_mostQueued, c.ws->bytesToWrite());
}

void WebEvents::push(const QJsonObject& message)
{
    if (m_clients.empty()) return;
    const QByteArray bytes = CompactJson(message);
    sendToAll(bytes);
    emit pushed(bytes);
}

void WebEvents::linkMayHaveChanged()
{
    const QJsonObject now = WebState::link(m_sys);
    if (now == m_lastLink) return;
    m_lastLink = now;
    push(QJsonObject{{QStringLiteral("type"), QStringLiteral("link")}, {QStringLiteral("link"), now}});
}

void WebEvents::onMapChanged(int output)
{
    if (m_clients.empty()) return;
    if (output == kAllStations || output < 1 || output > WebState::channels(m_sys)) {
        const QByteArray snapshot = snapshotMessage();
        sendToAll(snapshot);
        emit pushed(snapshot);
        return;
    }
    const QJsonObject o = WebState::output(
        m_sys, m_gate, output, WebState::labels(m_sys, QStringLiteral("Label")), WebState::inhibits(m_sys));
    QJsonObject message = o;
    message.insert(QStringLiteral("type"), QStringLiteral("crosspoint"));
    message.insert(QStringLiteral("output"), output);
    push(message);
}

void WebEvents::onGainsChanged()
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

void WebEvents::checkLabels()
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
