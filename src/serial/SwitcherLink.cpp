#include "serial/SwitcherLink.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "platform/SerialPort.h"
#include "serial/Decoder.h"
#include "serial/FrameCodec.h"
#include "serial/LinkText.h"
#include "serial/Log.h"
#include "serial/SendOutcome.h"

namespace {

constexpr int kPollMs = 1000;
constexpr int kDecodeMs = 5;
// Three polls in a row without an answer bring the link down.
constexpr int kMissedPollLimit = 2;

// The device a path opened again leads to is another than the one it led to
// before: another file, or the same name with another device number (made
// again meanwhile). Where either port could not tell, nothing is claimed.
bool leadsElsewhere(const SerialDeviceIdentity& was, const SerialDeviceIdentity& now)
{
    if (!was.target.isEmpty() && !now.target.isEmpty() && was.target != now.target) return true;
    return was.numbered && now.numbered && was.number != now.number;
}

}  // namespace

SwitcherLink::SwitcherLink(System& sys, QObject* parent) : QObject(parent), m_sys(sys), m_health(sys)
{
    m_poll.setInterval(kPollMs);
    m_decode.setInterval(kDecodeMs);
    m_reopen.setInterval(kReopenMs);
    connect(&m_poll, &QTimer::timeout, this, &SwitcherLink::pollTick);
    connect(&m_decode, &QTimer::timeout, this, &SwitcherLink::decodeTick);
    connect(&m_reopen, &QTimer::timeout, this, &SwitcherLink::reopenTick);
    attachPort();
    // Both run from the start: the poll does nothing while the port is
    // closed, the decode timer stops itself at its first idle tick.
    m_poll.start();
    m_decode.start();
}

void SwitcherLink::attachPort()
{
    if (m_sys.port == nullptr || m_attached == m_sys.port) return;
    if (m_attached) disconnect(m_attached, nullptr, this, nullptr);
    m_attached = m_sys.port;
    connect(m_sys.port, &SerialPort::bytesReceived, this, &SwitcherLink::onBytesReceived);
    connect(m_sys.port, &SerialPort::drained, this, &SwitcherLink::onDrained);
    connect(m_sys.port, &SerialPort::lost, this, &SwitcherLink::onLost);
    connect(m_sys.port, &SerialPort::carried, this, &SwitcherLink::onCarried);
}

bool SwitcherLink::open()
{
    attachPort();
    if (m_sys.port == nullptr) return false;
    m_sys.port->setDrainedNotice(false);
    const QString device = serialDeviceFor(m_sys.m.ComPort, m_sys.m.comDeviceInUse());
    if (!m_sys.port->open(device)) {
        qCDebug(lcSerial).noquote() << "port" << device << "did not open";
        return false;
    }
    qCDebug(lcSerial).noquote() << "port" << device << "open";
    m_everOpened = true;
    m_identity = m_sys.port->deviceIdentity();
    m_sys.port->setDrainedNotice(false);
    if (m_sys.ui) m_sys.ui->setStatusText(LinkText::notConnected(m_sys.m));
    m_health.portChanged();
    return true;
}

void SwitcherLink::retryOpen()
{
    if (m_sys.port == nullptr || m_sys.port->isOpen()) return;
    m_reopenWanted = true;
    emit m_sys.live.noted(QStringLiteral("Link"),
                          QStringLiteral("Port not open: %1; it is tried again every %2 s")
                              .arg(serialDeviceFor(m_sys.m.ComPort, m_sys.m.comDeviceInUse()))
                              .arg(kReopenMs / 1000));
    if (m_poll.isActive()) m_reopen.start();
}

bool SwitcherLink::reopen()
{
    close();
    setLinkStatus(false);
    if (!m_pendingOutcomes.empty()) reportOutcomes(false);
    // A new line: what the old one left half-sent or half-read is void, and
    // the switcher on it may be another, so map and tally are asked again.
    m_sys.m.TxBusy = false;
    m_sys.m.MapComplete = false;
    m_sys.m.TallyReceived = false;
    m_sys.m.SerialRxBuffer.clear();
    if (open()) return true;
    // As after a failed start-up: panel 1 shows the design text.
    if (m_sys.ui) m_sys.ui->setStatusText(QStringLiteral("Status"));
    return false;
}

void SwitcherLink::close()
{
    m_reopenWanted = false;
    m_reopen.stop();
    if (m_sys.port && m_sys.port->isOpen()) {
        qCDebug(lcSerial).noquote() << "port closed";
        m_sys.port->close();
    }
    m_health.portChanged();
}

int SwitcherLink::portNumber() const { return m_sys.m.ComPort; }

void SwitcherLink::setPollEnabled(bool on)
{
    // Whoever switches the poll now decides; a single send's wish to switch
    // it on later is overruled.
    m_resumePollWhenIdle = false;
    if (on && !m_poll.isActive()) m_poll.start();
    if (on && m_reopenWanted && !m_reopen.isActive()) m_reopen.start();
    if (!on) {
        m_poll.stop();
        m_reopen.stop();
    }
    m_health.pollChanged(on);
}

bool SwitcherLink::pollEnabled() const { return m_poll.isActive(); }

bool SwitcherLink::lineIdle() const
{
    return m_sys.port == nullptr || !m_sys.port->isOpen() || m_sys.port->lineIdle();
}

void SwitcherLink::sendWithPollOff(const std::function<void()>& send)
{
    setPollEnabled(false);
    send();
    if (lineIdle()) {
        setPollEnabled(true);
        return;
    }
    m_resumePollWhenIdle = true;
}

void SwitcherLink::sendWithPollOff(const QString& what, const std::function<int()>& send)
{
    if (m_sys.port == nullptr || !m_sys.port->isOpen()) {
        // Every table of the send would be refused alike: one message says so.
        if (m_sys.ui != nullptr) {
            m_sys.ui->showMessage(
                QStringLiteral("Serial Communications Error"), Ui::Icon::Critical,
                ErrorText::errorLines(
                    what + QStringLiteral(" not sent: the serial port (") + LinkText::portCaption(m_sys.m) +
                        QStringLiteral(") is not open. Choose File > Serial Port to open it, "
                                       "then send again."),
                    8018, QStringLiteral("Operation valid only when the port is open")));
        }
        SendOutcome::report(m_sys, SendOutcome::notSent(what));
        return;
    }
    int tables = 0;
    sendWithPollOff([&send, &tables] { tables = send(); });
    if (tables == 0) {
        SendOutcome::report(m_sys, SendOutcome::notSent(what));
        return;
    }
    m_pendingOutcomes.push_back({what, tables});
    // On a line that carried everything at once there is nothing to wait for.
    if (lineIdle()) reportOutcomes(m_sys.port != nullptr && m_sys.port->isOpen());
}

void SwitcherLink::reportOutcomes(bool carried)
{
    std::vector<PendingOutcome> due;
    due.swap(m_pendingOutcomes);
    for (const PendingOutcome& o : due) {
        SendOutcome::report(
            m_sys, carried ? SendOutcome::sent(o.what, o.tables) : SendOutcome::cutOff(o.what, o.tables));
    }
}

void SwitcherLink::onCarried()
{
    if (!lineIdle()) return;
    if (m_resumePollWhenIdle) setPollEnabled(true);
    // A port that closed under the tables counts as idle, but they were dropped.
    if (!m_pendingOutcomes.empty()) reportOutcomes(m_sys.port != nullptr && m_sys.port->isOpen());
    emit lineIdleNow();
}

void SwitcherLink::enableDecodeTimer()
{
    if (!m_decode.isActive()) m_decode.start();
}

void SwitcherLink::setLinkStatus(bool up)
{
    auto& link = m_sys.m.LinkState;
    const bool changed = (up ? 1 : 0) != link[0];
    if (m_sys.ui) {
        if (up && link[0] == 0)
            m_sys.ui->setStatusText(LinkText::connected(m_sys.m));
        else if (!up && link[0] == 1)
            m_sys.ui->setStatusText(LinkText::notConnected(m_sys.m));
    }
    // A switcher heard again after it was lost may have changed meanwhile:
    // its whole map is asked for again, and until it has come the screen
    // shows the map as the last known state.
    if (up && link[0] == 0) m_sys.m.MapComplete = false;
    link[0] = link[1] = up ? 1 : 0;
    link[2] = 0;
    if (changed) emit m_sys.live.linkChanged(up);
}

void SwitcherLink::writeByte(uint8_t b)
{
    // A poll byte the port refused goes unanswered like one the switcher did
    // not answer: the next tick asks again and the missed polls take the link
    // down; a device that went away is reported by `lost`.
    static_cast<void>(m_sys.port->write(QByteArray(1, static_cast<char>(b))));
}

void SwitcherLink::pollTick()
{
    if (m_sys.port == nullptr || !m_sys.port->isOpen() || m_sys.m.TxBusy) return;
    // A poll must not wait behind bytes still on their way: its answer could
    // not come in time, and an unanswered poll counts against the link.
    if (!m_sys.port->lineIdle()) return;
    auto& link = m_sys.m.LinkState;
    // Whatever the tick asks for (the map, the tally or the status), the
    // switcher answers it with bytes: a map request unanswered counts like a
    // status poll unanswered. Otherwise a switcher that falls silent between
    // its map and its first tally, or after one stray frame while it was
    // down, would be taken for connected for as long as it stays silent.
    if (!m_sys.m.MapComplete)
        writeByte(static_cast<uint8_t>(LineByte::MapRequest));
    else if (m_sys.m.TallyReceived)
        writeByte(static_cast<uint8_t>(LineByte::StatusPoll));
    else
        writeByte(static_cast<uint8_t>(LineByte::TallyRequest));
    link[1] = 0;
    if (link[0] != link[1]) ++link[2];
    if (link[2] > kMissedPollLimit) setLinkStatus(false);
}

void SwitcherLink::onBytesReceived()
{
    if (m_sys.port == nullptr) return;
    const QByteArray received = m_sys.port->readAll();
    QByteArray chunk;
    chunk.reserve(received.size());
    for (char b : received) {
        if (static_cast<uint8_t>(b) == static_cast<uint8_t>(LineByte::StatusAnswer)) {
            setLinkStatus(true);
        } else {
            chunk.append(b);
            enableDecodeTimer();
        }
    }
    if (chunk.isEmpty()) return;
    AppendSerialBytes(m_sys.m, chunk);
    DecodeSerialFrame(m_sys);
    setLinkStatus(true);
}

void SwitcherLink::onDrained()
{
    if (m_sys.port) m_sys.port->setDrainedNotice(false);
    m_sys.m.TxBusy = false;
}

void SwitcherLink::onLost()
{
    // The device went away under the open port (an adapter unplugged, the
    // simulator ended): the port is closed, so nothing is written into the
    // void, and the same device is tried again until it is back.
    close();
    emit m_sys.live.noted(QStringLiteral("Link"),
                          QStringLiteral("Port lost: %1; it is tried again every %2 s")
                              .arg(serialDeviceFor(m_sys.m.ComPort, m_sys.m.comDeviceInUse()))
                              .arg(kReopenMs / 1000));
    setLinkStatus(false);
    if (!m_pendingOutcomes.empty()) reportOutcomes(false);
    m_reopenWanted = true;
    if (m_poll.isActive()) m_reopen.start();
}

bool SwitcherLink::reopenTick()
{
    if (!m_reopenWanted || m_sys.port == nullptr) {
        m_reopen.stop();
        return false;
    }
    // A failed try is expected while the device is away: no message, the
    // status bar already says the switcher is not connected.
    if (!m_sys.port->isOpen() &&
        !m_sys.port->open(serialDeviceFor(m_sys.m.ComPort, m_sys.m.comDeviceInUse())))
        return false;
    m_reopenWanted = false;
    m_reopen.stop();
    m_sys.port->setDrainedNotice(false);
    const SerialDeviceIdentity was = m_identity;
    const bool firstOpen = !m_everOpened;
    m_everOpened = true;
    m_identity = m_sys.port->deviceIdentity();
    const bool another = leadsElsewhere(was, m_identity);
    // The fresh port has nothing queued, so a send cut off by the loss no
    // longer holds the poll; a frame half read when the line went cannot be
    // finished on this one; and the switcher may have changed while it was
    // away, so the poll asks for the whole map again. On another device it
    // is not the switcher the tally came from either.
    m_sys.m.TxBusy = false;
    m_sys.m.MapComplete = false;
    m_sys.m.SerialRxBuffer.clear();
    if (another) m_sys.m.TallyReceived = false;
    m_health.portChanged();
    emit m_sys.live.noted(QStringLiteral("Link"),
                          (firstOpen ? QStringLiteral("Port opened: ") : QStringLiteral("Port reopened: ")) +
                              serialDeviceFor(m_sys.m.ComPort, m_sys.m.comDeviceInUse()));
    // Opened for the first time, the port shows what a start-up open shows.
    if (firstOpen && m_sys.ui) m_sys.ui->setStatusText(LinkText::notConnected(m_sys.m));
    if (another) {
        const QString text = LinkText::deviceChanged(m_sys.m, m_identity, was);
        emit m_sys.live.noted(QStringLiteral("Link"), text);
        if (m_sys.ui) m_sys.ui->setStatusText(text);
    }
    return true;
}

void SwitcherLink::decodeTick()
{
    if (m_sys.m.SerialRxBuffer.isEmpty()) {
        m_decode.stop();
        return;
    }
    DecodeSerialFrame(m_sys);
}

QString CommErrorText(int comPort)
{
    SystemModel m;
    m.ComPort = static_cast<int16_t>(comPort);
    return LinkText::commError(m);
}
