// Sockets and slots of the panel service: the listener, accepting a
// connection into the lowest free slot, collecting received bytes and closing.
#include "panel/PanelService.h"

#include "core/ErrorText.h"
#include "core/Settings.h"
#include "core/System.h"
#include "net/FaceListener.h"
#include "net/FaceSettings.h"
#include "net/RefusalLog.h"
#include "panel/Log.h"
#include "panel/PanelCodec.h"
#include "panel/PanelOutbox.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <limits>

#include <malloc.h>

// Accepts panel connections and serves each in a numbered slot with its own socket, paced outbox
// and identify deadline. The listener hands over raw handles, which wait in m_waiting until a
// zero-interval timer puts them into slots. Received bytes collect in the session's RxBuffer and a
// second timer decodes them; answers go through sendPanelMessage into the slot's outbox. A slot's
// number indexes both m_sktClient and the model's PanelSessions, so the two grow together. Closing
// a slot runs through closeSlot, which frees its buffers but keeps its objects for the next
// connection.
struct PanelService::Slot {
    QTcpSocket* socket = nullptr;  // children of the service, kept for reuse
    PanelOutbox* outbox = nullptr;
    QTimer* identifyDeadline = nullptr;  // runs from the connection to its identity
    // The connection being served: who, since when, how much traffic.
    QHostAddress address;
    quint16 port = 0;
    QDateTime since;
    qint64 messagesIn = 0;
    qint64 messagesOut = 0;
};

namespace {
constexpr qint64 kReadChunk = 16384;
constexpr long long kOverflow = 6;
// The send buffer the system keeps for an accepted connection: small, so
// that what a client does not take shows as bytes waiting in the service
// (its limits) instead of hiding in the system's buffers.
constexpr int kSocketBufferSize = 32767;
// Connections the system may hold ready before the service takes them: a
// burst beyond the system's queue would be answered late (the peers retry
// after seconds) instead of served or refused at once.
constexpr int kListenBacklog = 1024;
// After clients go, the memory their buffers held is handed back to the
// system once things have been quiet this long.
constexpr int kSqueezeMs = 1000;

// A peer on an IPv6 socket may come as ::ffff:a.b.c.d.
QHostAddress plainAddress(const QHostAddress& a)
{
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : a;
}
}  // namespace

// Sets up the callbacks and timers but opens no port; that is left to listen().
PanelService::PanelService(System& sys, OperatorCommands& commands, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_commands(commands),
      m_listener(
          std::make_unique<FaceListener>([this](const QHostAddress* peer) { return openConnections(peer); },
                                         [this](qintptr handle, const FaceListener::Peer& peer) {
                                             connectionArrived(handle, peer.address);
                                         }))
{
    m_sktClient.resize(1);  // slot 0 is the listener's
    m_refusals = new RefusalLog(
        {[](const QString& peer, const QString& why) {
             return QStringLiteral("Refused a connection from %1: %2").arg(peer, why);
         },
         [](const QString& host, int count, const QString& why, const QString& span) {
             return QStringLiteral("Refused %1 more %2 from %3 in the last %4: %5")
                 .arg(count)
                 .arg(count == 1 ? QStringLiteral("connection") : QStringLiteral("connections"), host, span,
                      why);
         }},
        [this](const QString& text) { note(QStringLiteral("Panel"), text); }, this);
    connect(m_listener.get(), &FaceListener::refused, this,
            [this](const FaceListener::Peer& peer, const QString& why) {
                qCDebug(lcPanel).noquote() << "refused" << peer.address.toString() << why;
                m_refusals->refused(peer.address.toString(), peer.address.toString(), why);
            });
    m_acceptTimer = new QTimer(this);
    // Interval 0 fires once per pass of the event loop, so a burst of connections is worked off in
    // slices between other events.
    m_acceptTimer->setInterval(0);
    connect(m_acceptTimer, &QTimer::timeout, this, &PanelService::acceptWaiting);
    // The allocator keeps freed buffers for reuse; what clients that were
    // sent a lot (or never read) left behind goes back to the system.
    m_squeezeTimer = new QTimer(this);
    m_squeezeTimer->setSingleShot(true);
    m_squeezeTimer->setInterval(kSqueezeMs);
    // Each closing restarts this timer, so ten clients leaving within half a second cause one
    // trim, 1000 ms after the last of them.
    connect(m_squeezeTimer, &QTimer::timeout, this, [] { ::malloc_trim(0); });
    // Runs while bytes wait in a slot and stops itself at its first idle tick.
    m_decodeTimer = new QTimer(this);
    m_decodeTimer->setInterval(kDecodeMs);
    connect(m_decodeTimer, &QTimer::timeout, this, [this] {
        if (!decodeTick()) m_decodeTimer->stop();
    });
    followSwitcher();
}

// Pushes what the switcher reports to the panels. A stored crosspoint frame for output 5 becomes a
// one-output map of output 5. Button frames wait for the one of station StationCount, so a full
// read-out sends the tables once and not once per station.
void PanelService::followSwitcher()
{
    connect(&m_sys.live, &LiveState::frameReported, this, [this](const FrameReport& frame) {
        if (!frame.stored()) return;
        if (frame.table == SwitcherTable::Crosspoints) sendXpointMap(frame.station, 1, kAllStations);
        // The last station's table completes the set the panels are sent.
        if (frame.table == SwitcherTable::Buttons && frame.station == m_sys.m.StationCount)
            sendButtonTables(kAllStations);
    });
    connect(&m_sys.changes, &ConfigChanges::labelTableReceived, this, [this](LabelTable table) {
        if (table == LabelTable::Outputs) sendAlphaTable(LabelTable::Outputs, kAllStations);
    });
}

PanelService::~PanelService()
{
    // The sockets die with the service; their close signals must not reach
    // a half-destroyed service.
    for (const auto& s : m_sktClient) {
        // Entry 0 holds no Slot; the constructor only made room for it.
        if (!s) continue;
        QObject::disconnect(s->socket, nullptr, this, nullptr);
        s->socket->abort();
    }
    m_listener->close();
    dropWaiting();
}

// Can be called again to apply changed settings: the old listener and its waiting handles go
// first, while clients already in slots keep their connections. On each path finish() stores the
// outcome and recounts SocketCount and PanelCount from the slots themselves.
bool PanelService::listen(QString* error)
{
    SystemModel& m = m_sys.m;
    m_listener->close();
    dropWaiting();
    m_ignoredHosts.clear();
    auto finish = [&](ListenFailure failure, const QString& why) {
        m.SocketCount = static_cast<int16_t>(m_sktClient.size() - 1);
        m.PanelCount = 0;
        for (int i = 1; i <= m.SocketCount; ++i)
            if (m.PanelSessions[static_cast<size_t>(i)].Connected) ++m.PanelCount;
        m_listenFailure = failure;
        if (failure != ListenFailure::None && error) *error = why;
        return failure == ListenFailure::None;
    };

    const int32_t port = m.ipPortInUse();
    // Port 0 passes: the system then picks a free port, and serverPort() tells which.
    if (port < 0 || port > 65535)
        return finish(ListenFailure::Port, QStringLiteral("IP Port %1 lies outside 0..65535").arg(port));
    QHostAddress address(QHostAddress::AnyIPv4);
    const QString bind = m.IpBindAddress.trimmed();
    if (!bind.isEmpty()) {
        address = QHostAddress(bind);
        if (address.isNull())
            return finish(ListenFailure::BindAddress,
                          QStringLiteral("IP Bind Address \"%1\" is not an address").arg(bind));
        // "::" means every address; Qt's AnyIPv6 would listen for IPv6 alone.
        if (address == QHostAddress(QHostAddress::AnyIPv6)) address = QHostAddress(QHostAddress::Any);
    }
    const FaceSettings settings = panelFaceSettings(m);
    FaceListener::Gate gate = settings.gate();
    if (gate.hosts.noneUsable())
        return finish(ListenFailure::AllowedHosts,
                      QStringLiteral("IP Allowed Hosts \"%1\" holds no address").arg(m.IpAllowedHosts));
    // Read before the gate is moved into the listener; after the move its host list can no longer
    // be relied on.
    m_ignoredHosts = gate.hosts.bad();
    m_listener->setGate(std::move(gate));
    m_refusals->setWindowMs(m_limits.refusalWindowMs);
    // Must come before listen(), since Qt uses the backlog size only when it starts to listen.
    m_listener->setListenBacklogSize(kListenBacklog);
    if (!m_listener->listen(address, static_cast<quint16>(port))) {
        const bool notHere =
            !bind.isEmpty() && m_listener->serverError() == QAbstractSocket::SocketAddressNotAvailableError;
        return finish(notHere ? ListenFailure::NotThisHost : ListenFailure::Port, m_listener->errorString());
    }
    return finish(ListenFailure::None, {});
}

QList<QHostAddress> PanelService::allowedHosts() const { return m_listener->gate().hosts.addresses(); }

void PanelService::closeListener()
{
    m_listener->close();
    dropWaiting();
}

bool PanelService::isListening() const { return m_listener->isListening(); }

quint16 PanelService::serverPort() const { return m_listener->serverPort(); }

QString PanelService::listeningOn() const
{
    if (!isListening()) return {};
    return m_listener->serverAddress().toString() + QLatin1Char(':') + QString::number(serverPort());
}

// The waiting handles go last because closeSlot restarts the accept timer while some are left;
// dropWaiting then stops it again.
void PanelService::closeAll()
{
    for (int slot = 1; slot < static_cast<int>(m_sktClient.size()); ++slot)
        if (m_sktClient[static_cast<size_t>(slot)]->socket->state() != QAbstractSocket::UnconnectedState)
            closePanelConnection(slot);
    m_listener->close();
    dropWaiting();
}

bool PanelService::decodeTimerActive() const { return m_decodeTimer->isActive(); }

QTcpSocket* PanelService::sktClient(int slot) const
{
    return validSlot(slot) ? m_sktClient[static_cast<size_t>(slot)]->socket : nullptr;
}

qsizetype PanelService::queuedPieces(int slot) const
{
    return validSlot(slot) ? m_sktClient[static_cast<size_t>(slot)]->outbox->queuedPieces() : 0;
}

qsizetype PanelService::queuedMessages(int slot) const
{
    return validSlot(slot) ? m_sktClient[static_cast<size_t>(slot)]->outbox->queuedMessages() : 0;
}

// A setting of zero or less means the default, not unlimited.
int PanelService::maxConnections() const
{
    return m_sys.m.IpMaxConnections > 0 ? m_sys.m.IpMaxConnections : Settings::kDefaultMaxConnections;
}

// Both arrays must hold the slot, since callers go on to index either of them.
bool PanelService::validSlot(int slot) const
{
    return slot >= 1 && static_cast<size_t>(slot) < m_sktClient.size() &&
           static_cast<size_t>(slot) < m_sys.m.PanelSessions.size();
}

// Goes by the socket's state, not by Connected: after a plain close() the socket may still be
// sending its last bytes, and the slot is not reused until that is over. 0 means no slot is free.
int PanelService::freeSlot() const
{
    for (int slot = 1; slot < static_cast<int>(m_sktClient.size()); ++slot)
        if (m_sktClient[static_cast<size_t>(slot)]->socket->state() == QAbstractSocket::UnconnectedState)
            return slot;
    return 0;
}

// The new number stays fixed for the life of the service, so the signal handlers below can capture
// it by value. With SocketCount 0 the new slot is 1 and both arrays get two entries. Growing
// PanelSessions can move its elements, so no reference to a session may be held across this call.
// The caller must first check that SocketCount can still grow.
int PanelService::createSlot()
{
    SystemModel& m = m_sys.m;
    const int slot = ++m.SocketCount;
    auto s = std::make_unique<Slot>();
    s->socket = new QTcpSocket(this);
    s->outbox = new PanelOutbox(
        s->socket,
        [this](long long number, const QString& text) {
            ReportError(m_sys, QStringLiteral("Error Sending Message to IP"), number, text);
        },
        this);
    s->identifyDeadline = new QTimer(this);
    s->identifyDeadline->setSingleShot(true);
    connect(s->identifyDeadline, &QTimer::timeout, this, [this, slot] {
        closeSlot(slot, QStringLiteral("it did not identify itself within %1 ms").arg(m_limits.identifyMs),
                  true);
    });
    connect(s->socket, &QTcpSocket::readyRead, this, [this, slot] { receivePanelData(slot); });
    connect(s->socket, &QTcpSocket::disconnected, this, [this, slot] { closePanelConnection(slot); });
    connect(s->outbox, &PanelOutbox::pieceWritten, this, [this, slot](qsizetype bytes) {
        emit pieceWritten(slot, bytes);
        // What the system's buffer did not take waits in the socket.
        checkLimits(slot);
    });
    m_sktClient.resize(static_cast<size_t>(slot) + 1);
    m_sktClient[static_cast<size_t>(slot)] = std::move(s);
    m.PanelSessions.resize(static_cast<size_t>(slot) + 1);
    return slot;
}

// From here the handle belongs to the service, which must either give it to a socket or close it.
void PanelService::connectionArrived(qintptr handle, const QHostAddress& peer)
{
    m_waiting.emplace_back(handle, peer);
    if (!m_acceptTimer->isActive()) m_acceptTimer->start();
}

// Waiting handles count as open, so a burst is seen in full before any of it has a slot: with 3
// connected and 2 waiting the total is 5. A null peer asks for that total, otherwise only the
// peer's own connections count. The tolerant comparison treats an IPv4 address and its IPv6-mapped
// form as the same peer.
int PanelService::openConnections(const QHostAddress* peer) const
{
    if (peer == nullptr) return m_sys.m.PanelCount + static_cast<int>(m_waiting.size());
    int n = 0;
    for (const auto& [handle, from] : m_waiting)
        if (from.isEqual(*peer, QHostAddress::TolerantConversion)) ++n;
    for (int slot = 1; slot < static_cast<int>(m_sktClient.size()); ++slot)
        if (validSlot(slot) && m_sys.m.PanelSessions[static_cast<size_t>(slot)].Connected &&
            m_sktClient[static_cast<size_t>(slot)]->address.isEqual(*peer, QHostAddress::TolerantConversion))
            ++n;
    return n;
}

void PanelService::acceptWaiting()
{
    for (int n = 0; n < kAcceptSlice && !m_waiting.empty(); ++n) {
        const qintptr handle = m_waiting.front().first;
        // Taken off the queue before it is accepted, or openConnections would count the connection
        // twice once its slot is marked connected.
        m_waiting.pop_front();
        acceptPanelConnection(handle);
    }
    if (m_waiting.empty()) m_acceptTimer->stop();
}

// No socket object owns these handles yet, so they would stay open if they were not closed here.
void PanelService::dropWaiting()
{
    for (const auto& [handle, peer] : m_waiting) FaceListener::closeHandle(handle);
    m_waiting.clear();
    m_acceptTimer->stop();
}

// The handle ends up in a slot's socket or is closed here on both failure paths. A slot made for a
// connection that then fails stays unconnected, so freeSlot finds it next time.
void PanelService::acceptPanelConnection(qintptr handle)
{
    SystemModel& m = m_sys.m;
    int slot = freeSlot();
    if (slot == 0) {
        // SocketCount is a 16-bit number, so slot 32767 is the last one; createSlot would count
        // past its range.
        if (m.SocketCount == std::numeric_limits<int16_t>::max()) {
            FaceListener::closeHandle(handle);
            ReportError(m_sys, QStringLiteral("Error Conecting to Socket"), kOverflow,
                        QStringLiteral("Overflow: no further socket slot"));
            return;
        }
        slot = createSlot();
    }
    QTcpSocket* socket = m_sktClient[static_cast<size_t>(slot)]->socket;
    if (!socket->setSocketDescriptor(handle)) {
        FaceListener::closeHandle(handle);
        ReportError(m_sys, QStringLiteral("Error Conecting to Socket"), socket->error(),
                    socket->errorString());
        return;
    }
    // Panel messages are small and answered at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBufferSize);
    // Bytes are taken off the socket as they come; a client that sends
    // faster than they are read waits in the system's buffer.
    socket->setReadBufferSize(kRxBufferCap);
    Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    // Copied now because Qt forgets the peer address once the socket is disconnected, and the
    // closing note still names it.
    s.address = socket->peerAddress();
    s.port = socket->peerPort();
    s.since = QDateTime::currentDateTime();
    s.messagesIn = s.messagesOut = 0;
    ++m.PanelCount;
    PanelSession& session = m.PanelSessions[static_cast<size_t>(slot)];
    session.Connected = true;
    session.Identified = false;
    note(QStringLiteral("Panel"), QStringLiteral("Slot %1: %2 connected").arg(slot).arg(peerText(slot)));
    qCDebug(lcPanel).noquote() << "slot" << slot << "connected:" << peerText(slot);
    // Started before the first send, because that send may already close the slot: closeSlot then
    // stops the deadline, whereas one started afterwards would run on for an empty slot.
    s.identifyDeadline->start(m_limits.identifyMs);
    sendIdentifyRequest(slot);
    emit clientsChanged();
    clientsChangedNow();
}

void PanelService::identifyDeadlineMet(int slot)
{
    if (validSlot(slot)) m_sktClient[static_cast<size_t>(slot)]->identifyDeadline->stop();
}

// Only collects bytes; decodeTick cuts the messages out later. If 20000 bytes are waiting, the
// loop takes 16384 and then 3616.
void PanelService::receivePanelData(int slot)
{
    if (!validSlot(slot)) return;
    QTcpSocket* socket = m_sktClient[static_cast<size_t>(slot)]->socket;
    bool received = false;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    while (socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(chunk.data(), kReadChunk);
        if (n < 0) {
            ReportError(m_sys, QStringLiteral("Error Interpreting TCP Message Data"), socket->error(),
                        socket->errorString());
            break;
        }
        // Nothing was read although bytes were reported; without this the loop might not end.
        if (n == 0) break;
        QByteArray& rx = m_sys.m.PanelSessions[static_cast<size_t>(slot)].RxBuffer;
        rx.append(chunk.constData(), n);
        // A client that streams without ever ending a message is cut off here
        // instead of growing the buffer without bound.
        if (rx.size() > kRxBufferCap) rx.clear();
        // Fresh bytes restart the count after which decodeTick throws partial messages away. The
        // slots share this count, so traffic on one also keeps another's partial message.
        m_sys.m.DecodeTicks = 0;
        received = true;
    }
    if (received && !m_decodeTimer->isActive()) m_decodeTimer->start();
}

void PanelService::closePanelConnection(int slot) { closeSlot(slot, {}, false); }

// The peer's disconnect, the operator, a missed identify deadline and the limits all close a
// client through here. With `discard` the socket is aborted and loses what it still holds;
// otherwise close() lets Qt send those bytes first. Messages still in the outbox are dropped
// either way.
void PanelService::closeSlot(int slot, const QString& why, bool discard)
{
    if (!validSlot(slot)) return;
    SystemModel& m = m_sys.m;
    PanelSession& session = m.PanelSessions[static_cast<size_t>(slot)];
    if (!session.Connected) return;  // closing the socket below reports the close again
    // Count and flag change together, so PanelCount stays the number of connected sessions. The
    // flag must be down before the socket closes, since abort() reports the disconnect at once and
    // leads back into this method.
    --m.PanelCount;
    session.Connected = false;
    // The buffers go with the client, so a slot kept for reuse holds no
    // memory of it.
    session.RxBuffer = QByteArray();
    session.PanelKind = 0;
    session.Identified = false;
    const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    s.identifyDeadline->stop();
    qCDebug(lcPanel).noquote() << "slot" << slot << "closed:" << peerText(slot)
                               << (why.isEmpty() ? QStringLiteral("by the client") : why)
                               << (discard ? "(aborted)" : "");
    note(QStringLiteral("Panel"), QStringLiteral("Slot %1: %2 disconnected%3 (%4 messages in, %5 out)")
                                      .arg(slot)
                                      .arg(peerText(slot))
                                      .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why)
                                      .arg(s.messagesIn)
                                      .arg(s.messagesOut));
    // Emptied before the socket closes, so an outbox pause still running finds nothing old to
    // write to the next client of this slot.
    s.outbox->clear();
    if (discard)
        s.socket->abort();
    else
        s.socket->close();
    emit clientsChanged();
    clientsChangedNow();
    m_squeezeTimer->start();
    // A slot is free: a connection waiting for one may have it now.
    if (!m_waiting.empty() && !m_acceptTimer->isActive()) m_acceptTimer->start();
}

// Adds up both places where unsent bytes wait: 50000 in the outbox and 20000 in the socket count
// as 70000. A client exactly at a limit stays; one byte or one message more closes it. It is
// aborted, since a plain close would go on waiting for a client that does not read.
void PanelService::checkLimits(int slot)
{
    if (!validSlot(slot) || !m_sys.m.PanelSessions[static_cast<size_t>(slot)].Connected) return;
    const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    const qint64 bytes = s.outbox->queuedBytes() + s.socket->bytesToWrite();
    const qsizetype messages = s.outbox->queuedMessages();
    QString why;
    if (bytes > m_limits.queuedBytes) {
        why = QStringLiteral("it does not take what it is sent (%1 bytes wait for it, at most %2 may)")
                  .arg(bytes)
                  .arg(m_limits.queuedBytes);
    } else if (messages > m_limits.queuedMessages) {
        why = QStringLiteral("it falls behind what it is sent (%1 messages wait for it, at most %2 may)")
                  .arg(messages)
                  .arg(m_limits.queuedMessages);
    } else {
        return;
    }
    closeSlot(slot, why, true);
}

// Drops the message silently when the slot has no connected client, so callers need not check
// first.
void PanelService::sendPanelMessage(const QByteArray& message, int slot, PanelAnswer answer, int key)
{
    // Sending counts as traffic too and puts off the clearing of partial messages in decodeTick.
    m_sys.m.DecodeTicks = 0;
    if (!validSlot(slot)) return;
    Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    if (s.socket->state() != QAbstractSocket::ConnectedState) return;
    // This may write at once, and the resulting pieceWritten may already close the slot through
    // checkLimits. `s` stays usable because closing keeps the Slot object, and the check below
    // then finds the session unconnected and returns.
    s.outbox->enqueue(message, answer, key);
    ++s.messagesOut;
    checkLimits(slot);
}

// A copy in slot order, so it stays readable after slots close. Its queuedBytes is the same sum
// that checkLimits holds against the limit.
std::vector<PanelService::Client> PanelService::clients() const
{
    std::vector<Client> out;
    for (int slot = 1; slot < static_cast<int>(m_sktClient.size()); ++slot) {
        if (!validSlot(slot)) continue;
        const PanelSession& session = m_sys.m.PanelSessions[static_cast<size_t>(slot)];
        if (!session.Connected) continue;
        const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
        Client c;
        c.slot = slot;
        c.address = s.address;
        c.port = s.port;
        c.kind = session.PanelKind;
        c.identified = session.Identified;
        c.since = s.since;
        c.messagesIn = s.messagesIn;
        c.messagesOut = s.messagesOut;
        c.queuedBytes = s.outbox->queuedBytes() + s.socket->bytesToWrite();
        out.push_back(c);
    }
    return out;
}

// Kind 0 stands for a panel not yet identified, so `kind` stays empty then. A kind that was read
// but not accepted is still shown.
std::vector<FaceClient> PanelService::faceClients() const
{
    std::vector<FaceClient> out;
    for (const Client& c : clients()) {
        FaceClient f;
        f.id = static_cast<quint64>(c.slot);
        f.face = Face::Panel;
        f.address = peerText(c.slot);
        f.name = c.kind == 0 ? QStringLiteral("slot %1, not identified").arg(c.slot)
                             : QStringLiteral("slot %1, kind %2, %3")
                                   .arg(c.slot)
                                   .arg(c.kind)
                                   .arg(PanelCodec::kindName(c.kind));
        if (c.kind != 0) f.kind = PanelCodec::kindName(c.kind);
        f.since = c.since;
        f.queuedBytes = c.queuedBytes;
        out.push_back(f);
    }
    return out;
}

// False when the id names no connected client. The id is the slot number from faceClients, so once
// a slot is reused the same id means the new client.
bool PanelService::disconnectClient(quint64 id, const QString& by)
{
    // Checked before narrowing: with a 32-bit int, id 4294967297 would otherwise turn into slot 1.
    if (id > static_cast<quint64>(std::numeric_limits<int>::max())) return false;
    const int slot = static_cast<int>(id);
    if (!validSlot(slot) || !m_sys.m.PanelSessions[static_cast<size_t>(slot)].Connected) return false;
    note(QStringLiteral("Panel"), (by.isEmpty() ? QStringLiteral("The operator") : by) +
                                      QStringLiteral(" disconnects ") + describeSlot(slot));
    closePanelConnection(slot);
    return true;
}

// Still names the last peer after the slot has closed, since closeSlot leaves the stored address
// and port in place.
QString PanelService::peerText(int slot) const
{
    if (!validSlot(slot)) return {};
    const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    return plainAddress(s.address).toString() + QLatin1Char(':') + QString::number(s.port);
}

QString PanelService::describeSlot(int slot) const
{
    if (!validSlot(slot)) return QStringLiteral("slot %1").arg(slot);
    const PanelSession& session = m_sys.m.PanelSessions[static_cast<size_t>(slot)];
    const QString kind = session.PanelKind == 0 ? QStringLiteral("not identified")
                                                : QStringLiteral("kind %1, %2")
                                                      .arg(session.PanelKind)
                                                      .arg(PanelCodec::kindName(session.PanelKind));
    return QStringLiteral("slot %1 (%2, %3)").arg(slot).arg(peerText(slot), kind);
}

// decodePanelMessage leaves out Waiting and Dropped steps, so a message that arrives in several
// parts is counted once, when it is complete.
void PanelService::countMessageIn(int slot)
{
    if (validSlot(slot)) ++m_sktClient[static_cast<size_t>(slot)]->messagesIn;
}

void PanelService::note(const QString& category, const QString& text)
{
    emit m_sys.live.noted(category, text);
}
