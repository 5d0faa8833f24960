// Sockets and slots of the panel service: the listener, accepting a
// connection into the lowest free slot, collecting received bytes and closing.
#include "panel/PanelService.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "panel/PanelCodec.h"
#include "panel/PanelListener.h"
#include "panel/PanelOutbox.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <limits>

struct PanelService::Slot {
    QTcpSocket* socket = nullptr;  // children of the service, kept for reuse
    PanelOutbox* outbox = nullptr;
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
}  // namespace

PanelService::PanelService(System& sys, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_listener(std::make_unique<PanelListener>([this](qintptr handle) { AcceptPanelConnection(handle); }))
{
    m_sktClient.resize(1);  // slot 0 is the listener's
    connect(m_listener.get(), &PanelListener::refused, this, [this](const QHostAddress& peer) {
        note(QStringLiteral("Panel"),
             QStringLiteral("Refused a connection from %1: not in IP Allowed Hosts").arg(peer.toString()));
    });
}

PanelService::~PanelService()
{
    // The sockets die with the service; their close signals must not reach
    // a half-destroyed service.
    for (const auto& s : m_sktClient) {
        if (!s) continue;
        QObject::disconnect(s->socket, nullptr, this, nullptr);
        s->socket->abort();
    }
    m_listener->close();
}

bool PanelService::listen(QString* error)
{
    SystemModel& m = m_sys.m;
    m_listener->close();
    auto finish = [&](bool ok, const QString& why) {
        m.SocketCount = static_cast<int16_t>(m_sktClient.size() - 1);
        m.PanelCount = 0;
        for (int i = 1; i <= m.SocketCount; ++i)
            if (m.PanelSessions[static_cast<size_t>(i)].Connected) ++m.PanelCount;
        if (!ok && error) *error = why;
        return ok;
    };

    if (m.IpPort < 0 || m.IpPort > 65535)
        return finish(false, QStringLiteral("IP Port %1 lies outside 0..65535").arg(m.IpPort));
    QHostAddress address(QHostAddress::AnyIPv4);
    const QString bind = m.IpBindAddress.trimmed();
    if (!bind.isEmpty()) {
        address = QHostAddress(bind);
        if (address.isNull())
            return finish(false, QStringLiteral("IP Bind Address \"%1\" is not an address").arg(bind));
    }
    if (!m_listener->setAllowedHosts(m.IpAllowedHosts))
        return finish(false,
                      QStringLiteral("IP Allowed Hosts \"%1\" holds no address").arg(m.IpAllowedHosts));
    if (!m_listener->listen(address, static_cast<quint16>(m.IpPort)))
        return finish(false, m_listener->errorString());
    return finish(true, {});
}

void PanelService::closeListener() { m_listener->close(); }

bool PanelService::isListening() const { return m_listener->isListening(); }

quint16 PanelService::serverPort() const { return m_listener->serverPort(); }

void PanelService::closeAll()
{
    for (int slot = 1; slot < static_cast<int>(m_sktClient.size()); ++slot)
        if (m_sktClient[static_cast<size_t>(slot)]->socket->state() != QAbstractSocket::UnconnectedState)
            ClosePanelConnection(slot);
    m_listener->close();
}

void PanelService::setDecodeWake(std::function<void()> wake) { m_wake = std::move(wake); }

QTcpSocket* PanelService::sktClient(int slot) const
{
    return validSlot(slot) ? m_sktClient[static_cast<size_t>(slot)]->socket : nullptr;
}

qsizetype PanelService::queuedPieces(int slot) const
{
    return validSlot(slot) ? m_sktClient[static_cast<size_t>(slot)]->outbox->queuedPieces() : 0;
}

bool PanelService::validSlot(int slot) const
{
    return slot >= 1 && static_cast<size_t>(slot) < m_sktClient.size() &&
           static_cast<size_t>(slot) < m_sys.m.PanelSessions.size();
}

int PanelService::freeSlot() const
{
    for (int slot = 1; slot < static_cast<int>(m_sktClient.size()); ++slot)
        if (m_sktClient[static_cast<size_t>(slot)]->socket->state() == QAbstractSocket::UnconnectedState)
            return slot;
    return 0;
}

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
    connect(s->socket, &QTcpSocket::readyRead, this, [this, slot] { ReceivePanelData(slot); });
    connect(s->socket, &QTcpSocket::disconnected, this, [this, slot] { ClosePanelConnection(slot); });
    connect(s->outbox, &PanelOutbox::pieceWritten, this,
            [this, slot](qsizetype bytes) { emit pieceWritten(slot, bytes); });
    m_sktClient.resize(static_cast<size_t>(slot) + 1);
    m_sktClient[static_cast<size_t>(slot)] = std::move(s);
    m.PanelSessions.resize(static_cast<size_t>(slot) + 1);
    return slot;
}

void PanelService::AcceptPanelConnection(qintptr handle)
{
    SystemModel& m = m_sys.m;
    int slot = freeSlot();
    if (slot == 0) {
        if (m.SocketCount == std::numeric_limits<int16_t>::max()) {
            PanelListener::closeHandle(handle);
            ReportError(m_sys, QStringLiteral("Error Conecting to Socket"), kOverflow,
                        QStringLiteral("Overflow: no further socket slot"));
            return;
        }
        slot = createSlot();
    }
    QTcpSocket* socket = m_sktClient[static_cast<size_t>(slot)]->socket;
    if (!socket->setSocketDescriptor(handle)) {
        PanelListener::closeHandle(handle);
        ReportError(m_sys, QStringLiteral("Error Conecting to Socket"), socket->error(),
                    socket->errorString());
        return;
    }
    // Panel messages are small and answered at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    s.address = socket->peerAddress();
    s.port = socket->peerPort();
    s.since = QDateTime::currentDateTime();
    s.messagesIn = s.messagesOut = 0;
    ++m.PanelCount;
    PanelSession& session = m.PanelSessions[static_cast<size_t>(slot)];
    session.Connected = true;
    session.Identified = false;
    note(QStringLiteral("Panel"), QStringLiteral("Slot %1: %2 connected").arg(slot).arg(peerText(slot)));
    SendIdentifyRequest(slot);
    emit clientsChanged();
}

void PanelService::ReceivePanelData(int slot)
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
        if (n == 0) break;
        QByteArray& rx = m_sys.m.PanelSessions[static_cast<size_t>(slot)].RxBuffer;
        rx.append(chunk.constData(), n);
        // A client that streams without ever ending a message is cut off here
        // instead of growing the buffer without bound.
        if (rx.size() > kRxBufferCap) rx.clear();
        m_sys.m.DecodeTicks = 0;
        received = true;
    }
    if (received && m_wake) m_wake();
}

void PanelService::ClosePanelConnection(int slot)
{
    if (!validSlot(slot)) return;
    SystemModel& m = m_sys.m;
    PanelSession& session = m.PanelSessions[static_cast<size_t>(slot)];
    if (!session.Connected) return;  // closing the socket below reports the close again
    --m.PanelCount;
    session.Connected = false;
    session.RxBuffer.clear();
    session.PanelKind = 0;
    session.Identified = false;
    const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    note(QStringLiteral("Panel"), QStringLiteral("Slot %1: %2 disconnected (%3 messages in, %4 out)")
                                      .arg(slot)
                                      .arg(peerText(slot))
                                      .arg(s.messagesIn)
                                      .arg(s.messagesOut));
    s.outbox->clear();
    s.socket->close();
    emit clientsChanged();
}

void PanelService::SendPanelMessage(const QByteArray& message, int slot)
{
    m_sys.m.DecodeTicks = 0;
    if (!validSlot(slot)) return;
    const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    if (s.socket->state() != QAbstractSocket::ConnectedState) return;
    s.outbox->enqueue(message);
    ++m_sktClient[static_cast<size_t>(slot)]->messagesOut;
}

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

void PanelService::disconnectClient(int slot)
{
    if (!validSlot(slot) || !m_sys.m.PanelSessions[static_cast<size_t>(slot)].Connected) return;
    note(QStringLiteral("Panel"), QStringLiteral("The operator disconnects ") + describeSlot(slot));
    ClosePanelConnection(slot);
}

QString PanelService::peerText(int slot) const
{
    if (!validSlot(slot)) return {};
    const Slot& s = *m_sktClient[static_cast<size_t>(slot)];
    QHostAddress a = s.address;
    // A peer on an IPv6 socket may come as ::ffff:a.b.c.d.
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4) a = QHostAddress(ip4);
    return a.toString() + QLatin1Char(':') + QString::number(s.port);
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

void PanelService::countMessageIn(int slot)
{
    if (validSlot(slot)) ++m_sktClient[static_cast<size_t>(slot)]->messagesIn;
}

void PanelService::note(const QString& category, const QString& text)
{
    emit m_sys.live.noted(category, text);
}
