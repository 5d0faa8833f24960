#include "ember/EmberProvider.h"

#include "control/OperatorCommands.h"
#include "control/Presets.h"
#include "control/Salvos.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/Tables.h"
#include "ember/Log.h"
#include "net/FaceListener.h"
#include "net/FaceSettings.h"
#include "net/RefusalLog.h"

#include <QLocale>
#include <QNetworkInterface>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Glow::Path;
using Glow::Request;

// The root counts as its own parent, which keeps end() - 1 off an empty path.
Path parentOf(const Path& p) { return p.empty() ? p : Path(p.begin(), p.end() - 1); }

// Makes a path readable for the activity log: {1, 2, 5} becomes "1.2.5".
QString pathText(const Path& p)
{
    QStringList parts;
    for (int n : p) parts << QString::number(n);
    return parts.isEmpty() ? QStringLiteral("the root") : parts.join(QLatin1Char('.'));
}

// Whether a value written is the value held; an integer parameter written
// as a real counts as its nearest integer, as a gain write does.
bool sameValue(const Glow::Value& held, const Glow::Value& written)
{
    const auto* heldInt = std::get_if<int64_t>(&held);
    const auto* writtenReal = std::get_if<double>(&written);
    if (heldInt != nullptr && writtenReal != nullptr)
        return std::isfinite(*writtenReal) && std::llround(*writtenReal) == *heldInt;
    return held == written;
}

// The address to listen on: 127.0.0.1 unless the setting names another.
QString bindAddressOf(const SystemModel& m)
{
    const QString a = m.EmberBindAddress.trimmed();
    return a.isEmpty() ? QStringLiteral("127.0.0.1") : a;
}

QString spanText(int ms) { return RefusalLog::spanText(ms); }

// How often quiet consumers are looked at: a tenth of the idle time, at
// most once a second.
int idleCheckMs(int idleMs) { return std::clamp(idleMs / 10, 10, 1000); }

}  // namespace

EmberProvider::EmberProvider(System& sys, OperatorCommands& commands, QObject* parent)
    : QObject(parent), m_sys(sys), m_commands(commands), m_tree(sys)
{
    m_clock.start();
    m_refusals = new RefusalLog(
        {[](const QString& peer, const QString& why) {
             return QStringLiteral("Ember+ consumer %1 refused: %2").arg(peer, why);
         },
         [](const QString& host, int count, const QString& why, const QString& span) {
             return QStringLiteral("Ember+ %1: %2 connections refused (%3) in the last %4")
                 .arg(host, QLocale(QLocale::English).toString(count), why, span);
         }},
        [this](const QString& text) { note(text); }, this);
    m_purge.setSingleShot(true);
    m_purge.setInterval(0);
    connect(&m_purge, &QTimer::timeout, this, &EmberProvider::purge);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &EmberProvider::checkIdle);
    connect(&sys.live, &LiveState::mapChanged, this, &EmberProvider::onMapChanged);
    connect(&sys.live, &LiveState::gainsChanged, this, &EmberProvider::onGainsChanged);
    connect(&sys.live, &LiveState::linkChanged, this, &EmberProvider::onLinkChanged);
    // Labels stored by anyone (the switcher's label table, the labels view,
    // an import), or a whole configuration come into use.
    connect(&sys.changes, &ConfigChanges::labelsChanged, this, [this] { onLabelsChanged(); });
    connect(&sys.changes, &ConfigChanges::stationsChanged, this, [this] { onLabelsChanged(); });
    connect(&m_commands.takes(), &TakeTracker::marksChanged, this, &EmberProvider::onMarksChanged);
}

EmberProvider::~EmberProvider() { close(); }

bool EmberProvider::isListening() const { return m_server != nullptr && m_server->isListening(); }

quint16 EmberProvider::serverPort() const { return isListening() ? m_server->serverPort() : 0; }

// Dropped consumers stay in the map until purge runs. Leaving them out of the count frees their
// place at once.
int EmberProvider::consumerCount() const
{
    return static_cast<int>(std::count_if(m_consumers.begin(), m_consumers.end(),
                                          [](const auto& kv) { return !kv.second->dropped; }));
}

// Builds the text from the settings as they are at the time of the call, so ask for it before they
// are changed. The carriage return parts the reason from the closing sentence.
QString EmberProvider::failureText(ListenFailure failure, const System& sys)
{
    const SystemModel& m = sys.m;
    const QString tail = QStringLiteral("The Ember+ provider is not available.");
    switch (failure) {
    case ListenFailure::None: return {};
    case ListenFailure::Port:
        return QStringLiteral("The Ember Port: %1 on %2 cannot be opened (in use, or not allowed).")
                   .arg(m.emberPortInUse())
                   .arg(bindAddressOf(m)) +
               QLatin1Char('\r') + tail;
    case ListenFailure::BindAddress:
        return QStringLiteral("The Ember Bind Address \"%1\" is not an IP address of this computer.")
                   .arg(bindAddressOf(m)) +
               QLatin1Char('\r') + tail;
    case ListenFailure::AllowedHosts:
        return QStringLiteral(
                   "The Ember Allowed Hosts \"%1\" hold no IP address, so no controller could connect.")
                   .arg(m.EmberAllowedHosts.trimmed()) +
               QLatin1Char('\r') + tail;
    }
    return tail;
}

bool EmberProvider::listen()
{
    close();
    m_failure = ListenFailure::None;
    m_ignoredHosts.clear();
    const SystemModel& m = m_sys.m;
    FaceListener::Gate gate = emberFaceSettings(m, m_limits.consumers).gate();
    if (gate.hosts.noneUsable()) {
        m_failure = ListenFailure::AllowedHosts;
        return false;
    }
    m_ignoredHosts = gate.hosts.bad();
    QHostAddress bind;
    if (!bind.setAddress(bindAddressOf(m))) {
        m_failure = ListenFailure::BindAddress;
        return false;
    }
    if (!bind.isLoopback() && bind != QHostAddress::AnyIPv4 && bind != QHostAddress::AnyIPv6 &&
        !QNetworkInterface::allAddresses().contains(bind)) {
        m_failure = ListenFailure::BindAddress;
        return false;
    }
    m_server = new FaceListener([this](const QHostAddress* peer) { return openConnections(peer); }, {}, this);
    gate.maxNow = [this] { return m_limits.consumers; };
    m_server->setGate(std::move(gate));
    m_server->setMaxPendingConnections(m_limits.consumers);
    m_refusals->setWindowMs(m_limits.refusalWindowMs);
    connect(m_server, &FaceListener::refused, this,
            [this](const FaceListener::Peer& peer, const QString& why) {
                // The activity log sums a peer's refusals up; the trace has every one.
                qCDebug(lcEmber).noquote() << "refused" << peer.text() << why;
                m_refusals->setWindowMs(m_limits.refusalWindowMs);
                m_refusals->refused(peer.address.toString(), peer.text(), why);
            });
    connect(m_server, &QTcpServer::newConnection, this, &EmberProvider::onNewConnection);
    if (!m_server->listen(bind, static_cast<quint16>(m.emberPortInUse()))) {
        delete m_server;
        m_server = nullptr;
        m_failure = ListenFailure::Port;
        return false;
    }
    m_tree.reloadLabels();
    m_gainsTold = gainsToTell();
    m_linkTold = m_sys.m.LinkState[0] == 1;
    note(QStringLiteral("Ember+ provider listening on %1:%2%3")
             .arg(bind.toString())
             .arg(m_server->serverPort())
             .arg(m.EmberReadOnly ? QStringLiteral(", read only") : QString()));
    return true;
}

// Ends all connections and the server. Unlike drop it erases the consumers at once, so it must not
// run while a Consumer reference is in use further up the stack. It emits no consumersChanged.
void EmberProvider::close()
{
    for (auto& [id, c] : m_consumers) {
        // The socket of a dropped consumer has already been aborted and handed to deleteLater.
        if (c->dropped) continue;
        c->dropped = true;
        // Must come before abort, which emits disconnected: the handler would otherwise log a
        // disconnect and release the socket a second time.
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    m_consumers.clear();
    m_waiting.clear();
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

Actor EmberProvider::actor(const Consumer& c) const
{
    return Actor::emberConsumer(c.address, m_sys.m.EmberReadOnly);
}

void EmberProvider::note(const QString& text) const { emit m_sys.live.noted(QStringLiteral("Ember+"), text); }

void EmberProvider::refused(const Consumer& c, const QString& why, const QString& what) const
{
    // As the operator commands record a refusal: the reason, then the command.
    note(actor(c).origin + QStringLiteral(": refused (") + why + QStringLiteral("): ") + what);
}

void EmberProvider::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The listener let it in: an allowed host, under the caps.
        const FaceListener::Peer peer = FaceListener::peerOf(socket->socketDescriptor());
        auto c = std::make_unique<Consumer>();
        c->id = m_nextId++;
        c->socket = socket;
        c->address = peer.text();
        c->host = peer.address;
        c->since = QDateTime::currentDateTime();
        c->decoder = S101::Decoder(m_limits.s101);
        c->budget = m_limits.requestBurst;
        c->refilledMs = m_clock.elapsed();
        c->heardMs = c->refilledMs;
        socket->setParent(this);
        socket->setReadBufferSize(64 * 1024);
        // Answers and updates are small and due at once: none waits for the
        // consumer's acknowledgement of the one before.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Consumer* raw = c.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(*raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
            if (raw->dropped) return;
            qCDebug(lcEmber).noquote() << "consumer" << raw->address << "closed";
            note(QStringLiteral("Ember+ consumer %1 disconnected").arg(raw->address));
            raw->dropped = true;
            raw->socket->deleteLater();
            m_purge.start();
        });
        qCDebug(lcEmber).noquote() << "consumer" << c->address << "connected";
        note(QStringLiteral("Ember+ consumer %1 connected").arg(c->address));
        m_consumers.emplace(c->id, std::move(c));
        emit consumersChanged(consumerCount());
        clientsChangedNow();
    }
    if (!m_idle.isActive() && !m_consumers.empty()) m_idle.start(idleCheckMs(m_limits.idleMs));
}

int EmberProvider::openConnections(const QHostAddress* peer) const
{
    if (peer == nullptr) return consumerCount();
    return static_cast<int>(std::count_if(m_consumers.begin(), m_consumers.end(), [peer](const auto& kv) {
        return !kv.second->dropped && kv.second->host.isEqual(*peer, QHostAddress::TolerantConversion);
    }));
}

QString EmberProvider::listeningOn() const
{
    if (!isListening()) return {};
    return m_server->serverAddress().toString() + QLatin1Char(':') + QString::number(m_server->serverPort());
}

std::vector<FaceClient> EmberProvider::faceClients() const
{
    std::vector<FaceClient> out;
    for (const auto& [id, c] : m_consumers) {
        if (c->dropped) continue;
        FaceClient f;
        f.id = id;
        f.face = Face::Ember;
        f.address = c->address;
        f.name = QStringLiteral("consumer %1").arg(id);
        f.since = c->since;
        f.queuedBytes = c->socket->bytesToWrite();
        out.push_back(f);
    }
    return out;
}

bool EmberProvider::disconnectClient(quint64 id, const QString& by)
{
    const auto it = m_consumers.find(id);
    if (it == m_consumers.end() || it->second->dropped) return false;
    drop(*it->second, by + QStringLiteral(" disconnected it"));
    return true;
}

void EmberProvider::checkIdle()
{
    const qint64 now = m_clock.elapsed();
    const int idle = m_limits.idleMs;
    for (auto& [id, c] : m_consumers) {
        if (c->dropped) continue;
        const qint64 quiet = now - c->heardMs;
        if (quiet >= idle) {
            drop(*c,
                 QStringLiteral("nothing heard from it for %1 (no keep-alive answered)").arg(spanText(idle)));
            continue;
        }
        // A quiet consumer is asked for a keep-alive a third of the way to
        // the idle limit, and again each third after that.
        if (quiet >= idle / 3 && (c->askedMs < c->heardMs || now - c->askedMs >= idle / 3)) {
            c->askedMs = now;
            queue(*c, S101::keepAliveRequest());
        }
    }
    if (!m_consumers.empty()) m_idle.start(idleCheckMs(idle));
}

void EmberProvider::drop(Consumer& c, const QString& why)
{
    if (c.dropped) return;
    c.dropped = true;
    qCDebug(lcEmber).noquote() << "consumer" << c.address << "dropped:" << why;
    note(QStringLiteral("Ember+ consumer %1 dropped: %2").arg(c.address, why));
    c.socket->disconnect(this);
    c.socket->abort();
    c.socket->deleteLater();
    m_purge.start();
}

void EmberProvider::purge()
{
    bool changed = false;
    for (auto it = m_consumers.begin(); it != m_consumers.end();) {
        if (!it->second->dropped) {
            ++it;
            continue;
        }
        const quint64 id = it->first;
        // A consumer's preset goes with it: the next connection from the
        // same address is another consumer.
        if (m_presets != nullptr) m_presets->clear(actor(*it->second));
        for (auto w = m_waiting.begin(); w != m_waiting.end();)
            w = w->second == id ? m_waiting.erase(w) : std::next(w);
        it = m_consumers.erase(it);
        changed = true;
    }
    if (changed) {
        emit consumersChanged(consumerCount());
        clientsChangedNow();
    }
}

// Charges requests to a budget that refills with time up to the burst. With 100 requests a second,
// for example, 500 ms bring back 50. The fraction is kept, so frequent short calls lose nothing.
// False means overdrawn, and the caller then drops the consumer.
bool EmberProvider::spend(Consumer& c, int requests)
{
    const qint64 now = m_clock.elapsed();
    c.budget = std::min<double>(m_limits.requestBurst, c.budget + static_cast<double>(now - c.refilledMs) *
                                                                      m_limits.requestsPerSecond / 1000.0);
    c.refilledMs = now;
    c.budget -= requests;
    return c.budget >= 0;
}

void EmberProvider::onReadyRead(Consumer& c)
{
    if (c.dropped) return;
    const QByteArray bytes = c.socket->readAll();
    if (!bytes.isEmpty()) c.heardMs = m_clock.elapsed();
    std::vector<S101::Message> messages;
    if (!c.decoder.feed(bytes.constData(), bytes.size(), messages)) {
        drop(c, QString::fromLatin1(S101::Decoder::errorText(c.decoder.error())));
        return;
    }
    for (const S101::Message& message : messages) {
        if (c.dropped) return;
        switch (message.kind) {
        case S101::Message::Kind::KeepAliveRequest:
            // A keep-alive is a request like any other: within the budget,
            // its answer within the queue cap.
            if (!spend(c, 1)) {
                drop(c, QStringLiteral("more than %1 requests a second").arg(m_limits.requestsPerSecond));
                return;
            }
            queue(c, S101::keepAliveResponse());
            break;
        case S101::Message::Kind::KeepAliveResponse: break;
        case S101::Message::Kind::EmberPayload: {
            const Glow::Decoded d = Glow::decodeRequests(message.glow, m_limits.requestsPerMessage);
            if (!d.ok) {
                drop(c, QStringLiteral("a malformed Ember+ message (%1)").arg(d.problem));
                return;
            }
            if (!spend(c, static_cast<int>(d.requests.size()))) {
                drop(c, QStringLiteral("more than %1 requests a second").arg(m_limits.requestsPerSecond));
                return;
            }
            for (const Request& r : d.requests) {
                if (c.dropped) return;
                handle(c, r);
            }
            break;
        }
        }
    }
}

void EmberProvider::send(Consumer& c, const QByteArray& payload)
{
    QByteArray bytes;
    for (const QByteArray& frame : S101::emberFrames(payload)) bytes += frame;
    queue(c, bytes);
}

void EmberProvider::queue(Consumer& c, const QByteArray& bytes)
{
    if (c.dropped) return;
    if (c.id == m_holding) {
        c.held += bytes;
        return;
    }
    c.socket->write(bytes);
    if (c.socket->bytesToWrite() > m_limits.queuedBytes)
        drop(
            c,
            QStringLiteral("more than %1 bytes waiting for it (it does not read)").arg(m_limits.queuedBytes));
}

void EmberProvider::reply(Consumer& c, const QByteArray& rootChildren)
{
    // Wraps bare elements, such as those from m_tree.current, in the Glow root. The answers of
    // m_tree.directory go straight to send. With nothing to say, no message goes out.
    if (!rootChildren.isEmpty()) send(c, Glow::root(rootChildren));
}

void EmberProvider::handle(Consumer& c, const Request& r)
{
    const bool readOnly = m_sys.m.EmberReadOnly;
    switch (r.kind) {
    case Request::Kind::GetDirectory: {
        const auto answer = m_tree.directory(r.path, readOnly);
        // A path that names nothing is answered with nothing, as Ember+ has it.
        if (!answer) return;
        c.asked.insert(r.path);
        send(c, *answer);
        return;
    }
    case Request::Kind::Subscribe:
        if (m_tree.current(r.path, readOnly) || r.path.empty()) c.asked.insert(r.path);
        return;
    case Request::Kind::Unsubscribe: c.asked.erase(r.path); return;
    case Request::Kind::SetValue: setValue(c, r); return;
    case Request::Kind::Connections: changeConnections(c, r); return;
    case Request::Kind::Invoke: invoke(c, r); return;
    }
}

void EmberProvider::setValue(Consumer& c, const Request& r)
{
    const bool readOnly = m_sys.m.EmberReadOnly;
    const auto answerAsItIs = [&] {
        if (const auto element = m_tree.current(r.path, readOnly)) reply(c, *element);
    };
    const Path& p = r.path;
    // A write of the value held changes nothing: nothing goes to the
    // switcher and nothing is recorded, read only or not.
    if (const auto held = m_tree.valueAt(p, readOnly); held && sameValue(*held, r.value)) {
        answerAsItIs();
        return;
    }
    const bool isGain = p.size() == 4 && p[0] == EmberTree::kRoot && p[1] == EmberTree::Inputs && p[2] >= 1 &&
                        p[2] <= m_tree.channels() && p[3] == EmberTree::kGain;
    if (!isGain) {
        if (m_tree.current(p, readOnly))
            refused(c, QStringLiteral("the parameter is read only"),
                    QStringLiteral("write to ") + pathText(p));
        answerAsItIs();
        return;
    }
    std::optional<int64_t> gain;
    if (const auto* i = std::get_if<int64_t>(&r.value)) gain = *i;
    if (const auto* d = std::get_if<double>(&r.value); d != nullptr && std::isfinite(*d))
        gain = static_cast<int64_t>(std::llround(*d));
    if (!gain || *gain < 0 || *gain > EmberTree::kMaxGain) {
        refused(c, QStringLiteral("not a value from 0 to %1").arg(EmberTree::kMaxGain),
                QStringLiteral("gain of input %1").arg(p[2]));
        answerAsItIs();
        return;
    }
    // The outcome is in the activity log (a read-only provider's refusal
    // too, by the gate); the consumer hears the gain as it is now, changed
    // or not, and the others through the gain update.
    (void)m_commands.setGain(p[2] - 1, static_cast<int>(*gain), actor(c));
    answerAsItIs();
}

void EmberProvider::changeConnections(Consumer& c, const Request& r)
{
    const Actor who = actor(c);
    if (r.path != EmberTree::matrixPath()) return;
    const int n = m_tree.channels();
    std::vector<std::pair<int, Glow::Disposition>> answer;
    for (const Glow::Connection& want : r.connections) {
        if (want.target < 0 || want.target >= n) {
            refused(c, QStringLiteral("no such target"),
                    QStringLiteral("connection of target %1").arg(want.target));
            continue;
        }
        const int output = want.target + 1;
        // A connection without its operation is what the consumer holds,
        // not a change it asks for: it hears the connection as it is.
        if (!want.operationGiven) {
            answer.emplace_back(want.target, Glow::Disposition::Tally);
            continue;
        }
        // The gate refuses a read-only provider's change once for the
        // connection, before its takes are worked out.
        if (!m_commands
                 .admit(who, ActorRole::Operator, QStringLiteral("Take"),
                        QStringLiteral("connection of output %1").arg(output))
                 .sent()) {
            answer.emplace_back(want.target, Glow::Disposition::Tally);
            continue;
        }
        const bool outOfRange =
            std::any_of(want.sources.begin(), want.sources.end(), [n](int s) { return s < 0 || s >= n; });
        if (outOfRange) {
            refused(c, QStringLiteral("a source outside 0..%1").arg(n - 1),
                    QStringLiteral("connection of output %1").arg(output));
            answer.emplace_back(want.target, Glow::Disposition::Tally);
            continue;
        }
        const std::set<int> wanted(want.sources.begin(), want.sources.end());
        const std::vector<int> now = m_tree.sourcesOf(want.target);
        const std::set<int> made(now.begin(), now.end());
        // The takes that reach the wanted state: off for each source to go,
        // then listen on for each new one. An absolute breaks first, as a
        // salvo's recall does: the consumers never see the old sources and
        // the new ones together, a state nobody asked for.
        std::vector<std::pair<int, int>> takes;  // source, mode
        constexpr int kListenOn = 2;
        constexpr int kOff = 0;
        if (want.operation == Glow::Operation::Disconnect) {
            for (int s : wanted)
                if (made.count(s) != 0) takes.emplace_back(s, kOff);
        } else if (want.operation == Glow::Operation::Absolute) {
            for (int s : made)
                if (wanted.count(s) == 0) takes.emplace_back(s, kOff);
        }
        if (want.operation != Glow::Operation::Disconnect)
            for (int s : wanted)
                if (made.count(s) == 0) takes.emplace_back(s, kListenOn);
        bool sent = false;
        bool locked = false;
        if (c.selecting && m_presets != nullptr) {
            // Selected into the consumer's preset: nothing goes out, and the
            // connection stays as the switcher holds it until the take.
            for (const auto& [s, mode] : takes)
                (void)m_presets->select(who, {output, s + 1}, TakeMode::of(mode));
            answer.emplace_back(want.target, Glow::Disposition::Tally);
            continue;
        }
        for (const auto& [s, mode] : takes) {
            // Every outcome, a refusal too, is in the activity log with the origin.
            const CommandOutcome o = m_commands.take({output, s + 1}, TakeMode::of(mode), who);
            if (o.sent()) {
                sent = true;
                // Followed while the tracker holds it (in demonstration mode
                // nothing waits: the map changes at once).
                if (m_commands.takes().mark({output, s + 1}) == TakeTracker::Mark::Pending)
                    m_waiting.emplace(std::make_pair(output, s + 1), c.id);
            }
            locked = locked || o.refusal == Refusal::Locked;
        }
        answer.emplace_back(want.target, sent     ? Glow::Disposition::Pending
                                         : locked ? Glow::Disposition::Locked
                                                  : Glow::Disposition::Tally);
    }
    // The connection as the switcher holds it now; the change follows with
    // the switcher's map frame.
    if (!answer.empty()) reply(c, m_tree.connections(answer));
}

// Gathers for each consumer the pieces it asked for and sends them as one message. A piece goes to
// those that asked for its path or, unless it is exact, for its parent: a gain reaches a consumer
// that listed the input. reply may drop a consumer during the loop, which is harmless to the
// iteration because erasing waits for purge.
void EmberProvider::push(const std::vector<Piece>& pieces)
{
    if (pieces.empty()) return;
    for (auto& [id, c] : m_consumers) {
        if (c->dropped) continue;
        QByteArray children;
        for (const Piece& piece : pieces) {
            const bool wants = c->asked.count(piece.path) != 0 ||
                               (!piece.exact && c->asked.count(parentOf(piece.path)) != 0);
            if (wants) children += piece.element;
        }
        reply(*c, children);
    }
}

// Sends the changed output's connection and mode, or those of all outputs for kAllStations. Other
// output numbers outside the channels are ignored.
void EmberProvider::onMapChanged(int output, int)
{
    if (m_consumers.empty()) return;
    const int n = m_tree.channels();
    std::vector<std::pair<int, Glow::Disposition>> targets;
    if (output == kAllStations) {
        // The whole map again: after a retrieve, or another database (its labels too).
        onLabelsChanged();
        for (int t = 0; t < n; ++t) targets.emplace_back(t, Glow::Disposition::Tally);
    } else if (output >= 1 && output <= n) {
        targets.emplace_back(output - 1, Glow::Disposition::Tally);
    } else {
        return;
    }
    const bool readOnly = m_sys.m.EmberReadOnly;
    std::vector<Piece> pieces;
    // Exact, so the connections go only to those that asked for the matrix itself. The mode
    // parameters below also reach those that asked for the parent.
    pieces.push_back({EmberTree::matrixPath(), m_tree.connections(targets), true});
    for (const auto& [t, d] : targets) {
        const Path p = EmberTree::modePath(t + 1);
        if (const auto e = m_tree.current(p, readOnly)) pieces.push_back({p, *e, false});
    }
    push(pieces);
}

std::array<int16_t, 64> EmberProvider::gainsToTell() const
{
    std::array<int16_t, 64> gains{};
    for (size_t k = 0; k < gains.size(); ++k)
        gains[k] = m_sys.m.GainKnown[k] ? m_sys.m.GainMap[k] : int16_t{-1};
    return gains;
}

void EmberProvider::onGainsChanged()
{
    const int n = std::min<int>(m_tree.channels(), static_cast<int>(m_gainsTold.size()));
    const auto gains = gainsToTell();
    std::vector<Piece> pieces;
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<size_t>(k);
        // Unknown (-1) is never told as a value; a gain is told once the
        // switcher reports it and whenever it changes.
        if (gains[i] == m_gainsTold[i] || gains[i] < 0) continue;
        m_gainsTold[i] = gains[i];
        Glow::ParameterContents v;
        v.withIdentifier = false;
        v.value = int64_t{m_sys.m.GainMap[i]};
        const Path p = EmberTree::gainPath(k + 1);
        pieces.push_back(
            {p, Glow::child(Glow::qualified(Glow::Type::QualifiedParameter, p, Glow::parameterContents(v))),
             false});
    }
    push(pieces);
}

void EmberProvider::onLinkChanged()
{
    const bool up = m_sys.m.LinkState[0] == 1;
    // Only the state 1 counts as up, so a change between two other states is no news for the
    // consumers.
    if (up == m_linkTold) return;
    m_linkTold = up;
    Glow::ParameterContents v;
    v.withIdentifier = false;
    v.value = up;
    const Path p = EmberTree::linkPath();
    push({{p, Glow::child(Glow::qualified(Glow::Type::QualifiedParameter, p, Glow::parameterContents(v))),
           false}});
}

// Finds the labels that differ and sends each element that shows them.
void EmberProvider::onLabelsChanged()
{
    const int n = m_tree.channels();
    // The old labels must be copied before reloadLabels replaces them in the tree; afterwards
    // there would be nothing to compare with.
    std::vector<QString> outputsBefore, inputsBefore;
    for (int k = 1; k <= n; ++k) {
        outputsBefore.push_back(m_tree.outputLabel(k));
        inputsBefore.push_back(m_tree.inputLabel(k));
    }
    if (!m_tree.reloadLabels()) return;
    const bool readOnly = m_sys.m.EmberReadOnly;
    std::vector<Piece> pieces;
    const auto add = [&](const Path& p) {
        if (const auto e = m_tree.current(p, readOnly)) pieces.push_back({p, *e, false});
    };
    for (int k = 1; k <= n; ++k) {
        const auto i = static_cast<size_t>(k - 1);
        if (m_tree.outputLabel(k) != outputsBefore[i]) {
            // An output's label shows in three places: the matrix label, the output node and its
            // mode. The matrix label counts from 0, the other two from 1. Inputs follow the same
            // pattern with their gain.
            add(EmberTree::labelPath(EmberTree::TargetLabels, k - 1));
            add(EmberTree::outputPath(k));
            add(EmberTree::modePath(k));
        }
        if (m_tree.inputLabel(k) != inputsBefore[i]) {
            add(EmberTree::labelPath(EmberTree::SourceLabels, k - 1));
            add(EmberTree::inputPath(k));
            add(EmberTree::gainPath(k));
        }
    }
    push(pieces);
}

void EmberProvider::onMarksChanged(int output)
{
    const TakeTracker& takes = m_commands.takes();
    if (m_waiting.empty()) return;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        const auto [o, input] = it->first;
        if (output != kAllStations && o != output) {
            ++it;
            continue;
        }
        const TakeTracker::Mark mark = takes.mark({o, input});
        if (mark == TakeTracker::Mark::Pending) {
            ++it;
            continue;
        }
        // Settled: confirmed by the switcher's map frame (the map is new
        // already), replaced by another take, or not confirmed. The
        // consumer hears the connection as the switcher holds it: those
        // that asked for the matrix get it with the map's update anyway,
        // unless no map frame came.
        auto c = m_consumers.find(it->second);
        if (c != m_consumers.end() && !c->second->dropped &&
            (mark == TakeTracker::Mark::NotConfirmed || c->second->asked.count(EmberTree::matrixPath()) == 0))
            reply(*c->second, m_tree.connections({{o - 1, Glow::Disposition::Tally}}));
        it = m_waiting.erase(it);
    }
}

void EmberProvider::setSalvos(Salvos& salvos)
{
    m_salvos = &salvos;
    m_tree.setSalvos(&salvos);
    m_salvosTold = salvosNow();
    connect(&salvos, &Salvos::changed, this, &EmberProvider::onSalvosChanged);
    // The salvos whose state changed in one turn of the event loop go out
    // in one update (the link going down changes every salvo at once).
    connect(&salvos.liveness(), &SalvoLiveness::changed, this, [this](const QString& name) {
        if (!m_liveChanged.contains(name)) m_liveChanged << name;
        if (m_liveChanged.size() == 1) QTimer::singleShot(0, this, &EmberProvider::pushLiveness);
    });
}

void EmberProvider::pushLiveness()
{
    const QStringList names = std::exchange(m_liveChanged, {});
    std::vector<Piece> pieces;
    for (const auto& [number, salvo] : m_salvosTold) {
        if (!names.contains(salvo.name, Qt::CaseInsensitive)) continue;
        Glow::ParameterContents v;
        v.withIdentifier = false;
        v.value = m_tree.salvoLive(salvo.name);
        const Path p = EmberTree::livePath(number);
        pieces.push_back(
            {p, Glow::child(Glow::qualified(Glow::Type::QualifiedParameter, p, Glow::parameterContents(v))),
             false});
    }
    push(pieces);
}

void EmberProvider::invokePreset(Consumer& c, const Request& r, int function)
{
    const Actor who = actor(c);
    // The answer goes before anything the take sends, as a recall's.
    m_holding = c.id;
    bool success = true;
    QString outcome;
    const int count = m_presets->count(who);
    const auto changes = [](int n) {
        return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QLatin1String("change")
                                                         : QLatin1String("changes"));
    };
    switch (function) {
    case EmberTree::PresetSelect:
    case EmberTree::PresetDirect: {
        const bool select = function == EmberTree::PresetSelect;
        const CommandOutcome admitted =
            m_commands.admit(who, ActorRole::Operator, QStringLiteral("Preset"),
                             select ? QStringLiteral("select connections into the preset")
                                    : QStringLiteral("take connections at once"));
        success = admitted.sent();
        if (success) c.selecting = select;
        outcome = !success ? admitted.text
                  : select ? QStringLiteral("selecting: %1").arg(changes(count))
                           : QStringLiteral("taking at once: %1 in the preset").arg(changes(count));
        break;
    }
    case EmberTree::PresetTake: {
        const CommandOutcome out = m_presets->take(who);
        success = out.sent();
        const int takes = m_salvos != nullptr ? m_salvos->recaller().takesPlanned() : 0;
        outcome = success ? QStringLiteral("started: %1 %2")
                                .arg(takes)
                                .arg(takes == 1 ? QLatin1String("take") : QLatin1String("takes"))
                          : out.text;
        break;
    }
    default:
        m_presets->clear(who);
        outcome = QStringLiteral("cleared: %1").arg(changes(count));
        break;
    }
    m_holding = 0;
    const QByteArray held = std::exchange(c.held, {});
    send(c, Glow::invocationResult(r.invocationId, success, {Glow::Value{outcome}}));
    queue(c, held);
}

void EmberProvider::invoke(Consumer& c, const Request& r)
{
    if (const int k = EmberTree::presetFunctionAt(r.path); k != 0 && m_presets != nullptr) {
        invokePreset(c, r, k);
        return;
    }
    const auto answer = [&](bool success, const QString& outcome) {
        send(c, Glow::invocationResult(r.invocationId, success, {Glow::Value{outcome}}));
    };
    Salvo salvo;
    if (!m_tree.recallAt(r.path, &salvo) || m_salvos == nullptr) {
        refused(c, QStringLiteral("no function there"), QStringLiteral("invoke of ") + pathText(r.path));
        answer(false, QStringLiteral("there is no function at %1").arg(pathText(r.path)));
        return;
    }
    const QString what = QStringLiteral("recall of salvo \"%1\"").arg(salvo.name);
    // The result goes out before anything the recall sends: a consumer
    // takes the next message after its Invoke for the answer
    // (node-emberplus does), and in demonstration mode the map changes at
    // once.
    m_holding = c.id;
    QString outcome;
    bool success = false;
    // A read-only provider's recall is refused by the gate, recorded there.
    const Actor who = actor(c);
    const CommandOutcome admitted = m_commands.admit(who, ActorRole::Operator, QStringLiteral("Salvo"), what);
    if (!admitted.sent()) {
        outcome = admitted.text;
    } else if (QString refusal; !m_salvos->recall(salvo.name, who, &refusal)) {
        // The start and the outcome are in the activity log with the origin.
        refused(c, refusal, what);
        outcome = refusal;
    } else {
        // A recall that ended at once (nothing to take, the switcher not
        // connected) answers with its outcome, a success only when every
        // output is as the salvo has it.
        const SalvoRecall& recaller = m_salvos->recaller();
        const int takes = recaller.takesPlanned();
        success = recaller.running() || recaller.lastOutcome().missed.empty();
        outcome = recaller.running() ? QStringLiteral("started: %1 %2")
                                           .arg(takes)
                                           .arg(takes == 1 ? QStringLiteral("take") : QStringLiteral("takes"))
                                     : recaller.lastOutcome().summary();
    }
    m_holding = 0;
    const QByteArray held = std::exchange(c.held, {});
    answer(success, outcome);
    queue(c, held);
}

std::map<int, Salvo> EmberProvider::salvosNow() const
{
    std::map<int, Salvo> out;
    for (auto& [number, salvo] : m_tree.numberedSalvos()) out.emplace(number, std::move(salvo));
    return out;
}

void EmberProvider::onSalvosChanged()
{
    // Each change on its own, to those that asked for the list or the
    // salvo: a new salvo as a lone qualified node (its recall comes with
    // its own directory), a removed one (renamed: a new number) offline,
    // a new note with the recall. The list is never sent again whole: a
    // consumer that holds it (emberplus-connection) cannot take it again.
    std::map<int, Salvo> now = salvosNow();
    std::vector<Piece> pieces;
    const auto node = [&](int number, const Salvo& salvo, bool online) {
        const Path p{EmberTree::kRoot, EmberTree::SalvoList, number};
        pieces.push_back(
            {p,
             Glow::child(Glow::qualified(Glow::Type::QualifiedNode, p,
                                         Glow::nodeContents(EmberTree::salvoNode(number, salvo, online)))),
             false});
    };
    for (const auto& [number, salvo] : m_salvosTold)
        if (now.count(number) == 0) node(number, salvo, false);
    for (const auto& [number, salvo] : now) {
        const auto told = m_salvosTold.find(number);
        if (told == m_salvosTold.end()) {
            node(number, salvo, true);
        } else if (told->second.note != salvo.note) {
            const Path p = EmberTree::recallPath(number);
            pieces.push_back(
                {p,
                 Glow::child(Glow::qualified(Glow::Type::QualifiedFunction, p,
                                             Glow::functionContents(EmberTree::recallFunction(salvo)))),
                 false});
        }
    }
    m_salvosTold = std::move(now);
    push(pieces);
}
