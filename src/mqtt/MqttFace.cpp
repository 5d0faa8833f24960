/*
 * Mirrors the switcher's state to an MQTT broker and turns JSON messages from the command topics
 * into takes, preset changes and salvo recalls. listen() reads the settings, hands the client its
 * subscriptions and the whole state, and then starts it; after that, signals from the live state,
 * locks, tables and salvos publish the part that changed, with m_running holding them back while
 * the bus is off. onMessage() parses a command and passes it to a command method, which asks the
 * gate, the presets or the salvo recall. The answers go out on events/take. A take that must wait
 * for the switcher is remembered in m_pending, so that onTakeSettled() can give its verdict the
 * sender's own action and ref.
 */
#include "mqtt/MqttFace.h"

#include "control/CrosspointActions.h"
#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "control/Presets.h"
#include "control/SalvoLiveness.h"
#include "control/Salvos.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "mqtt/Log.h"
#include "mqtt/MqttTopics.h"
#include "serial/FrameCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QString isoNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Whether an activity record tells of something gone wrong: a message box
// or notice, a database failure, or a text that says a thing was refused,
// lost, failed or not confirmed.
bool isWarning(const QString& category, const QString& text)
{
    // These two categories count as warnings whatever their text says; other categories are judged
    // by their words alone.
    if (category == QLatin1String("Message") || category == QLatin1String("Database")) return true;
    static const char* const kWords[] = {"refused",  "not confirmed", "lost",   "fail",    "error",
                                         "not sent", "could not",     "cannot", "damaged", "not reached"};
    // Matches anywhere in the text and in either case, so the stem "fail" covers "failed" and
    // "Failure" too. The wording of this class's own notes matters here: "the connection to ...
    // lost: ..." goes out as a warning because of "lost".
    for (const char* w : kWords)
        if (text.contains(QLatin1String(w), Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

// The connections are made once and last as long as the object, through every listen() and
// close(). Handlers that publish therefore test m_running first, and a new one must do the same.
MqttFace::MqttFace(System& sys, OperatorCommands& gate, Salvos& salvos, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_gate(gate),
      m_salvos(salvos),
      // One record for the first command refused for a reason ("malformed",
      // "commands off"), then one count a minute while they go on.
      m_refusals(
          {[](const QString& peer, const QString& why) {
               return QStringLiteral("a command refused (%1): %2").arg(why, peer);
           },
           [](const QString& host, int count, const QString& why, const QString& span) {
               // Host, reason and span go in through one arg() call, so a percent sign with a
               // digit inside one of them is not taken as the place for the next.
               return QStringLiteral("%1 more commands from %2 refused (%3) in %4")
                   .arg(count)
                   .arg(host, why, span);
           }},
          [this](const QString& text) { note(text); }, this)
{
    m_refusals.setWindowMs(60 * 1000);
    m_linkSince = QDateTime::currentDateTimeUtc();
    // Starts from the model's present link state, so that the first linkChanged moves m_linkSince
    // only if the link really differs from it.
    m_linkUp = sys.m.LinkState[0] == 1;
    connect(&m_client, &MqttClient::connected, this, &MqttFace::onConnected);
    connect(&m_client, &MqttClient::disconnected, this, &MqttFace::onDisconnected);
    connect(&m_client, &MqttClient::message, this, &MqttFace::onMessage);
    // The signal brings only the topic and the size, not the body, so there is no ref to give back
    // and the refusal goes out without one.
    connect(&m_client, &MqttClient::oversized, this, [this](const QString& topic, qint64 bytes) {
        refuseMessage(
            topic,
            QStringLiteral("%1 bytes, more than the %2 taken").arg(bytes).arg(MqttClient::kMaxIncoming),
            QString());
    });
    connect(&m_client, &MqttClient::stateChanged, this, &MqttFace::statusChanged);

    // The state, as it changes.
    connect(&sys.live, &LiveState::mapChanged, this, [this](int output, int) {
        if (!m_running) return;
        publishLink();  // MapComplete comes with the map's frames
        // A change of size needs the full round, as publishAll() also clears the topics of
        // channels that are gone. With 16 channels published and a map of 8, publishing one output
        // would leave 9 to 16 standing at the broker.
        if (output == kAllStations || m_sys.m.XpointMap.size() != m_channelsPublished)
            publishAll();
        else
            publishOutput(output);
    });
    // The signal is handled without an input number, so all the inputs are published again.
    connect(&sys.live, &LiveState::gainsChanged, this, [this] {
        if (m_running) publishInputs();
    });
    connect(&sys.live, &LiveState::linkChanged, this, [this](bool up) {
        // The time of the change moves only when the state differs from the last one seen, so a
        // repeated signal keeps "since" true. This is tracked while the bus is off as well, and a
        // later listen() publishes the right time.
        if (up != m_linkUp) {
            m_linkUp = up;
            m_linkSince = QDateTime::currentDateTimeUtc();
        }
        if (m_running) publishLink();
    });
    connect(&sys.live, &LiveState::noted, this, &MqttFace::onNoted);
    connect(&gate.locks(), &OutputLocks::lockChanged, this, [this](int output, bool) {
        if (m_running) publishOutput(output);
    });
    connect(&sys.changes, &ConfigChanges::labelsChanged, this, [this](LabelTable, int, int) {
        if (!m_running) return;
        // publishAll() reads the labels itself only when the number of channels has changed, so
        // after an edit they must be read here first or the old texts would go out again.
        readLabels();
        publishAll();
    });
    connect(&sys.changes, &ConfigChanges::stationsChanged, this, [this](int, int) {
        if (!m_running) return;
        // Station edits can change the labels without changing the channel count, so the cached
        // labels are refreshed here as well.
        readLabels();
        publishAll();
    });
    SalvoLiveness& live = salvos.liveness();
    connect(&live, &SalvoLiveness::changed, this, [this](const QString& name) {
        if (m_running) publishSalvo(name);
    });
    connect(&live, &SalvoLiveness::reset, this, [this] {
        if (m_running) publishSalvos();
    });
    connect(&salvos, &Salvos::changed, this, [this] {
        if (m_running) publishSalvos();
    });
    connect(&gate.takes(), &TakeTracker::takePending, this, &MqttFace::onTakePending);
    connect(&gate.takes(), &TakeTracker::takeSettled, this, &MqttFace::onTakeSettled);
    connect(&salvos.recaller(), &SalvoRecall::finished, this, [this](const SalvoRecall::Outcome& out) {
        // Only recalls this bus started are reported; the origin text is what tells them from
        // those of other faces.
        if (!m_running || out.origin != actor().origin) return;
        // The first key depends on the kind of recall: "preset": true for a preset, or "salvo"
        // with its name. "outputs" beside "reached" lets a consumer see a recall that fell short.
        takeEvent(QJsonObject{{out.preset ? QStringLiteral("preset") : QStringLiteral("salvo"),
                               out.preset ? QJsonValue(true) : QJsonValue(out.salvo)},
                              {QStringLiteral("state"), QStringLiteral("finished")},
                              {QStringLiteral("outputs"), out.outputs},
                              {QStringLiteral("reached"), static_cast<int>(out.reached.size())},
                              {QStringLiteral("text"), out.headline()},
                              {QStringLiteral("actor"), out.origin}});
    });
}

MqttFace::~MqttFace() = default;

// Goes out on the same signal that onNoted() listens to, so while the bus runs a note made here
// can also become an event on events/activity.
void MqttFace::note(const QString& text) const { emit m_sys.live.noted(QStringLiteral("MQTT"), text); }

// A command that came over the bus, through this program's own connection
// to the broker: the broker's access rules decide who may publish it, and the
// gate takes it as an operator's.
Actor MqttFace::actor() const
{
    Actor a;
    a.face = Face::Mqtt;
    a.name = m_settings.clientId;
    a.peer = QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
    // This text is the bus's identity in the comparisons made for recalls and pending takes. With
    // the client id "desk1" it is "MQTT desk1"; changing its form in one place only would make the
    // bus treat its own commands as another's.
    a.origin = QStringLiteral("MQTT ") + m_settings.clientId;
    a.role = ActorRole::Operator;
    return a;
}

// Starts the bus from the current settings and may be called again to apply changed ones. Returns
// false both when the bus is switched off and when the settings or the password file are refused;
// only the second case leaves a note and a notice.
bool MqttFace::listen()
{
    // Must come before m_settings is replaced, since close() still names the old broker in its
    // note.
    close();
    m_settings = mqttSettings(m_sys.m);
    if (!m_settings.on()) {
        emit statusChanged();
        return false;
    }
    // Returns false itself, so that each check below can record, show and leave in one statement.
    // The bus is already stopped at this point, so nothing has to be undone.
    const auto refuse = [this](const QString& why) {
        note(why + QStringLiteral(" The MQTT bus is off."));
        if (m_sys.ui != nullptr)
            m_sys.ui->showNotice(QStringLiteral("MQTT"), Ui::Icon::Exclamation,
                                 why + QStringLiteral(" The MQTT bus is off."));
        emit statusChanged();
        return false;
    };
    if (const QString p = m_settings.problem(); !p.isEmpty()) return refuse(p);
    // Read anew at each listen() and passed straight to start(); no member of this class keeps it.
    QByteArray password;
    if (!m_settings.passwordFile.isEmpty()) {
        QString problem;
        if (!readMqttPassword(m_settings.passwordFile, &password, &problem)) return refuse(problem);
    }
    // Set before start(), so that whoever asks statusText() on a state change raised by the start
    // does not get "MQTT off".
    m_running = true;
    m_lastProblem.clear();
    m_client.setSubscriptions(
        {topic(QStringLiteral("command/take")), topic(QStringLiteral("command/salvo-recall")),
         topic(QStringLiteral("command/preset")), topic(QStringLiteral("command/preset-take")),
         topic(QStringLiteral("command/preset-clear"))});
    // "online" here and the "offline" given to start() below and to stop() in close() share one
    // topic, so a consumer needs to watch only that topic to know whether the bus is there.
    m_client.setRetained(topic(QStringLiteral("status")), QByteArrayLiteral("online"));
    readLabels();
    // The state is handed over before the connection is begun, so the client already holds it when
    // the broker answers.
    publishAll();
    qCDebug(lcMqtt).noquote() << "bus on" << m_settings.brokerText() << "prefix" << m_settings.prefix;
    m_client.start(m_settings, topic(QStringLiteral("status")), QByteArrayLiteral("offline"), password);
    emit statusChanged();
    return true;
}

void MqttFace::close()
{
    // A second call does nothing and emits nothing, which lets listen() call this without knowing
    // whether the bus runs.
    if (!m_running) return;
    // Cleared before the client stops, so state changes arriving meanwhile publish nothing and the
    // note below is not sent as an activity event.
    m_running = false;
    // Has to be asked before stop(), which ends the connection.
    const bool wasConnected = m_client.isConnected();
    m_client.stop(topic(QStringLiteral("status")), QByteArrayLiteral("offline"));
    // The refs of waiting takes end with this run. If the bus is started again before such a take
    // settles, its verdict still goes out, with the action named from its mode and without a ref.
    m_pending.clear();
    if (wasConnected) {
        note(QStringLiteral("disconnected from %1 (offline published)").arg(m_settings.brokerText()));
        clientsChangedNow();
    }
    emit statusChanged();
}

QString MqttFace::listeningOn() const { return m_running ? m_settings.brokerText() : QString(); }

quint16 MqttFace::serverPort() const { return m_running ? static_cast<quint16>(m_settings.port) : 0; }

std::vector<FaceClient> MqttFace::faceClients() const
{
    // The bus has at most one client to show, its own connection to the broker, and none while
    // that is down.
    if (!m_running || !m_client.isConnected()) return {};
    FaceClient c;
    c.id = m_connectionId;
    c.face = Face::Mqtt;
    c.address = QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
    c.name = m_settings.clientId;
    c.since = m_client.connectedSince();
    c.queuedBytes = m_client.queuedBytes();
    c.kind = QStringLiteral("broker connection (MQTT %1%2)")
                 .arg(m_settings.protocol == 5 ? QStringLiteral("5") : QStringLiteral("3.1.1"),
                      m_settings.tls ? QStringLiteral(", TLS") : QString());
    return {c};
}

bool MqttFace::disconnectClient(quint64 id, const QString& by)
{
    // The id must be that of the present connection. If a list showed connection 3 and the client
    // has since connected again as 4, a request to close 3 is turned down and does not hit the new
    // one.
    if (!m_running || !m_client.isConnected() || id != m_connectionId) return false;
    note(QStringLiteral("the connection to %1 closed by %2; connecting again")
             .arg(m_settings.brokerText(), by));
    // Recorded here, once: the loss the client reports next is this one.
    m_lastProblem = QStringLiteral("closed by ") + by;
    // With the same text already in m_lastProblem, onDisconnected() sees neither a new reason nor
    // a connection that was up, and adds no second record.
    m_client.dropConnection(m_lastProblem);
    return true;
}

QString MqttFace::statusText() const
{
    if (!m_running) return QStringLiteral("MQTT off");
    switch (m_client.state()) {
    case MqttClient::State::Connected: return QStringLiteral("MQTT connected");
    case MqttClient::State::Connecting: return QStringLiteral("MQTT connecting");
    // Off and Waiting fall through to the text below, which adds the last reason. There is no
    // default case, so a compiler can warn when a state is added and not handled.
    case MqttClient::State::Off:
    case MqttClient::State::Waiting: break;
    }
    return m_lastProblem.isEmpty() ? QStringLiteral("MQTT not connected")
                                   : QStringLiteral("MQTT not connected: ") + m_lastProblem;
}

void MqttFace::onConnected()
{
    // A fresh id for each connection lets disconnectClient() tell an old one from the present one.
    ++m_connectionId;
    m_lastProblem.clear();
    note(QStringLiteral("connected to %1 as %2 (MQTT %3), topics %4/...")
             .arg(m_settings.brokerText(), m_settings.clientId,
                  m_settings.protocol == 5 ? QStringLiteral("5") : QStringLiteral("3.1.1"),
                  m_settings.prefix));
    // Events the queue could not hold while the broker was away.
    if (m_client.droppedEvents() > m_droppedNoted) {
        // The client's count is a running total and m_droppedNoted is the part already told. With
        // 12 dropped in all and 5 told before, this says 7.
        note(QStringLiteral(
                 "%1 events dropped (the oldest) while the broker was away; the state was published again")
                 .arg(m_client.droppedEvents() - m_droppedNoted));
        m_droppedNoted = m_client.droppedEvents();
    }
    clientsChangedNow();
    emit statusChanged();
}

void MqttFace::onDisconnected(const QString& why, bool refused)
{
    // Must be worked out before m_lastProblem is overwritten below. An empty m_lastProblem means
    // that no failure has been recorded since it was last cleared.
    const bool wasUp = m_connectionId > 0 && m_lastProblem.isEmpty();
    // A broker that stays away is recorded once, not at every try.
    if (why != m_lastProblem || wasUp) {
        if (refused)
            note(
                QStringLiteral("the broker %1 refused the connection: %2").arg(m_settings.brokerText(), why));
        else if (wasUp)
            note(QStringLiteral("the connection to %1 lost: %2; connecting again")
                     .arg(m_settings.brokerText(), why));
        else
            note(QStringLiteral("no connection to %1: %2; trying again").arg(m_settings.brokerText(), why));
    }
    // Kept for the next try, which stays unrecorded if it fails for the same reason, and for
    // statusText(). Ten tries refused with the same words leave one note.
    m_lastProblem = why;
    clientsChangedNow();
    emit statusChanged();
}

// ---- the state ----

QStringList MqttFace::labels(const QString& field) const
{
    const int n = m_sys.m.XpointMap.size();
    QStringList out;
    TableCursor* rs = m_sys.m.StationsRs;
    // Without an open table the list of values is empty and each label below becomes an empty
    // text.
    const QVariantList values = rs != nullptr && rs->isOpen() ? rs->columnValues(field, n) : QVariantList();
    // value(i) gives an invalid value past the end, which turns into an empty text, so the result
    // has exactly n entries. publishAll() relies on that when it compares sizes.
    for (int i = 0; i < n; ++i) out << values.value(i).toString().trimmed();
    return out;
}

void MqttFace::readLabels()
{
    // Both lists start at 0 while channels count from 1: the label of output 1 is entry 0.
    m_outLabels = labels(QStringLiteral("Label"));
    m_inLabels = labels(QStringLiteral("InLabel"));
}

void MqttFace::publishAll()
{
    const int n = m_sys.m.XpointMap.size();
    // Catches a map that has grown or shrunk since the labels were read. Changed texts with the
    // same count are not noticed here, so the caller reads them first.
    if (m_outLabels.size() != n) readLabels();
    publishLink();
    publishOutputs();
    publishInputs();
    // Outputs and inputs the switcher no longer has leave the broker.
    for (int k = n + 1; k <= m_channelsPublished; ++k) {
        // An empty retained message makes an MQTT broker forget the topic. With 16 published
        // before and 8 now, the loop clears 9 to 16; when the count grows it does not run.
        m_client.setRetained(topic(QStringLiteral("outputs/%1").arg(k)), {});
        m_client.setRetained(topic(QStringLiteral("inputs/%1").arg(k)), {});
    }
    // Set only after the loop, which needs the former count.
    m_channelsPublished = n;
    publishSalvos();
}

void MqttFace::publishLink()
{
    m_client.setRetained(
        topic(QStringLiteral("link")),
        compact(QJsonObject{{QStringLiteral("up"), m_sys.m.LinkState[0] == 1},
                            {QStringLiteral("mapComplete"), m_sys.m.MapComplete},
                            {QStringLiteral("since"), m_linkSince.toString(Qt::ISODateWithMs)}}));
}

void MqttFace::publishOutput(int o)
{
    const SystemModel& m = m_sys.m;
    const int n = m.XpointMap.size();
    // The handlers pass on the number from their signal unchecked, so one outside the map ends
    // here.
    if (o < 1 || o > n) return;
    QJsonArray inputs;
    // An output may carry several inputs, so the whole row is read: with inputs 2 and 5 on, the
    // array is [2,5], and with nothing on it is empty.
    for (int i = 1; i <= n; ++i)
        if (m.XpointMap.at(o, i) == 1) inputs.append(i);
    // The modes are indexed by the output number itself, unlike the labels, which use o - 1. An
    // output beyond the end of the modes is published with mode 0.
    const auto k = static_cast<size_t>(o);
    // Stays null while nobody holds the lock, so the "lock" key is present either way.
    QJsonValue lock(QJsonValue::Null);
    if (const auto l = m_gate.locks().lockOf(o))
        lock = QJsonObject{{QStringLiteral("by"), l->by.name},
                           {QStringLiteral("face"), FaceName(l->by.face)},
                           {QStringLiteral("at"), l->at.toUTC().toString(Qt::ISODate)}};
    m_client.setRetained(
        topic(QStringLiteral("outputs/%1").arg(o)),
        compact(QJsonObject{{QStringLiteral("output"), o},
                            {QStringLiteral("label"), m_outLabels.value(o - 1)},
                            {QStringLiteral("inputs"), inputs},
                            {QStringLiteral("mode"), k < m.XpointModes.size() ? m.XpointModes[k] : 0},
                            {QStringLiteral("lock"), lock}}));
}

void MqttFace::publishOutputs()
{
    for (int o = 1; o <= m_sys.m.XpointMap.size(); ++o) publishOutput(o);
}

void MqttFace::publishInputs()
{
    const SystemModel& m = m_sys.m;
    const int n = m.XpointMap.size();
    for (int i = 1; i <= n; ++i) {
        // Gains are stored from 0, so input 1 is entry 0.
        const auto k = static_cast<size_t>(i - 1);
        // A gain not yet known is sent as null, which keeps it apart from a known gain of 0.
        const QJsonValue gain =
            k < m.GainMap.size() && m.GainKnown[k] ? QJsonValue(m.GainMap[k]) : QJsonValue(QJsonValue::Null);
        m_client.setRetained(topic(QStringLiteral("inputs/%1").arg(i)),
                             compact(QJsonObject{{QStringLiteral("input"), i},
                                                 {QStringLiteral("label"), m_inLabels.value(i - 1)},
                                                 {QStringLiteral("gain"), gain}}));
    }
}

void MqttFace::publishSalvo(const QString& name)
{
    Salvo s;
    // A name that is no longer found means the list has changed, so the full round runs and clears
    // its topic. publishSalvos() calls back here for each name in list(), so find() must know all
    // of those, or the two would call each other without end.
    if (!m_salvos.find(name, &s)) {
        publishSalvos();
        return;
    }
    const auto state = m_salvos.liveness().state(s.name);
    // The name becomes one level of the topic, where "/", "+" and "#" have a meaning of their own
    // in MQTT. publishSalvos() must build the topic in the same way, or it would clear topics that
    // are in use.
    const QString t = topic(QStringLiteral("salvos/") + MqttTopics::topicLevel(s.name));
    m_salvoTopics.insert(t);
    // "live" is false when no state is held for the salvo, while "differs" is null until the
    // comparison is known.
    m_client.setRetained(t, compact(QJsonObject{{QStringLiteral("name"), s.name},
                                                {QStringLiteral("note"), s.note},
                                                {QStringLiteral("live"), state && state->live},
                                                {QStringLiteral("differs"),
                                                 state && state->known ? QJsonValue(state->differs)
                                                                       : QJsonValue(QJsonValue::Null)}}));
}

void MqttFace::publishSalvos()
{
    // Collects the topics that should exist after this round. If A and B were published and B is
    // renamed to C, this holds A and C, and B is cleared below.
    QSet<QString> now;
    for (const Salvo& s : m_salvos.list()) {
        now.insert(topic(QStringLiteral("salvos/") + MqttTopics::topicLevel(s.name)));
        publishSalvo(s.name);
    }
    // A salvo removed or renamed leaves the broker.
    for (const QString& t : std::as_const(m_salvoTopics))
        if (!now.contains(t)) m_client.setRetained(t, {});
    // During the first loop publishSalvo() adds to m_salvoTopics, so it holds old and new topics
    // together; this drops those just cleared.
    m_salvoTopics = now;
}

// ---- events ----

void MqttFace::takeEvent(QJsonObject event)
{
    // The event is taken by value, so the time is added to a copy. A caller can send the same
    // object twice, as commandTake() does for "pending" and the verdict, and each gets its own
    // time.
    if (!event.contains(QStringLiteral("at"))) event.insert(QStringLiteral("at"), isoNow());
    m_client.sendEvent(topic(QStringLiteral("events/take")), compact(event));
}

void MqttFace::onNoted(const QString& category, const QString& text)
{
    // With Warnings set, only what isWarning() picks goes out; any other setting but None sends
    // everything, marked with its level.
    if (!m_running || m_settings.activity == MqttSettings::Activity::None) return;
    const bool warning = isWarning(category, text);
    if (m_settings.activity == MqttSettings::Activity::Warnings && !warning) return;
    m_client.sendEvent(topic(QStringLiteral("events/activity")),
                       compact(QJsonObject{{QStringLiteral("at"), isoNow()},
                                           {QStringLiteral("category"), category},
                                           {QStringLiteral("level"),
                                            warning ? QStringLiteral("warning") : QStringLiteral("info")},
                                           {QStringLiteral("text"), text}}));
}

// ---- commands ----

void MqttFace::refuseMessage(const QString& topicName, const QString& why, const QString& ref)
{
    // The record is thinned out by m_refusals, but the event below is sent for each message, so
    // every sender is answered.
    m_refusals.refused(m_settings.brokerText(), topicName + QStringLiteral(": ") + why,
                       QStringLiteral("malformed"));
    QJsonObject e{{QStringLiteral("state"), QStringLiteral("refused")},
                  {QStringLiteral("reason"), QStringLiteral("malformed")},
                  {QStringLiteral("text"), why},
                  {QStringLiteral("topic"), topicName}};
    if (!ref.isEmpty()) e.insert(QStringLiteral("ref"), ref);
    takeEvent(e);
}

void MqttFace::onMessage(const QString& topicName, const QByteArray& payload)
{
    const bool take = topicName == topic(QStringLiteral("command/take"));
    const bool recall = topicName == topic(QStringLiteral("command/salvo-recall"));
    QString preset;
    // Leaves the matching command's name in the variable, or an empty text, which together with
    // the two flags decides who gets the message.
    for (const char* p : {"preset", "preset-take", "preset-clear"})
        if (topicName == topic(QStringLiteral("command/") + QLatin1String(p))) preset = QLatin1String(p);
    if (!take && !recall && preset.isEmpty()) return;  // retained state of ours, or another's
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    // An empty payload fails to parse, and an array parses but is not an object; both are refused
    // here.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        refuseMessage(topicName, QStringLiteral("not a JSON object"), QString());
        return;
    }
    const QJsonObject o = doc.object();
    // Cut to 64 characters and given back in the answers so that a sender can match them. A ref
    // that is not a text, such as the number 17, reads as empty and is left out.
    const QString ref = o.value(QStringLiteral("ref")).toString().left(64);
    // Checked after parsing, so that the refusal can carry the ref.
    if (!m_settings.commands) {
        // Recorded once a minute, as a malformed one: a consumer that
        // commands a read-only bus is told on events/take.
        m_refusals.refused(m_settings.brokerText(), topicName + QStringLiteral(": MQTT Commands is not Yes"),
                           QStringLiteral("commands off"));
        QJsonObject e{
            {QStringLiteral("state"), QStringLiteral("refused")},
            {QStringLiteral("reason"), QStringLiteral("commands off")},
            {QStringLiteral("text"), QStringLiteral("this bus takes no commands (MQTT Commands is not Yes)")},
            {QStringLiteral("topic"), topicName}};
        if (!ref.isEmpty()) e.insert(QStringLiteral("ref"), ref);
        takeEvent(e);
        return;
    }
    if (take)
        commandTake(o);
    else if (recall)
        commandRecall(o);
    else
        commandPreset(preset, o);
}

// Reads the body that command/take and command/preset share. An empty result means the refusal has
// already been sent, so the caller just returns.
std::optional<MqttFace::Change> MqttFace::readChange(const QJsonObject& o, const QString& topicName)
{
    const QString ref = o.value(QStringLiteral("ref")).toString().left(64);
    const QJsonValue outV = o.value(QStringLiteral("output"));
    const QJsonValue inV = o.value(QStringLiteral("input"));
    const auto whole = [](const QJsonValue& v) {
        // 3 and 3.0 pass; 3.5, the text "3" and a missing key do not.
        return v.isDouble() && v.toDouble() == std::floor(v.toDouble());
    };
    if (!whole(outV) || !whole(inV)) {
        refuseMessage(topicName, QStringLiteral("\"output\" and \"input\" must be whole numbers"), ref);
        return std::nullopt;
    }
    Change c;
    // A missing action, or one that is not a text, means "take".
    c.action = o.value(QStringLiteral("action")).toString(QStringLiteral("take"));
    c.xp = {outV.toInt(), inV.toInt()};
    const int channels = m_sys.m.XpointMap.size();
    // Numbers off the map are not refused here; this only keeps the map from being read outside
    // its range.
    const bool inRange =
        c.xp.output >= 1 && c.xp.output <= channels && c.xp.input >= 1 && c.xp.input <= channels;
    // The action is resolved against the crosspoint's present state: -2 means the word is unknown,
    // and -1 that there is nothing to change.
    const int mode =
        CrosspointActionMode(c.action, inRange && m_sys.m.XpointMap.at(c.xp.output, c.xp.input) == 1);
    if (mode == -2) {
        refuseMessage(topicName, QStringLiteral("unknown action \"%1\"").arg(c.action.left(40)), ref);
        return std::nullopt;
    }
    // The base for each later answer to this command, so all of them carry the same output, input,
    // action, actor and ref.
    c.event = QJsonObject{{QStringLiteral("output"), c.xp.output},
                          {QStringLiteral("input"), c.xp.input},
                          {QStringLiteral("action"), c.action},
                          {QStringLiteral("actor"), actor().origin}};
    if (!ref.isEmpty()) c.event.insert(QStringLiteral("ref"), ref);
    // "Already" can be said only of a crosspoint that exists. With 8 channels and output 9, a -1
    // does not count as already; the change goes on with mode 0 and the gate or the presets decide
    // on it.
    c.already = mode == -1 && inRange;
    c.mode = TakeMode::of(std::max(mode, 0));
    return c;
}

void MqttFace::commandTake(const QJsonObject& o)
{
    const auto change = readChange(o, topic(QStringLiteral("command/take")));
    if (!change) return;
    QJsonObject e = change->event;
    const int output = change->xp.output;
    const int input = change->xp.input;
    // Nothing is sent to the gate when the crosspoint already is as asked; the sender gets
    // "refused" with the reason "already".
    if (change->already) {
        e.insert(QStringLiteral("state"), QStringLiteral("refused"));
        e.insert(QStringLiteral("reason"), QStringLiteral("already"));
        e.insert(QStringLiteral("text"), QStringLiteral("output %1 input %2 is already as \"%3\" asks")
                                             .arg(output)
                                             .arg(input)
                                             .arg(change->action));
        takeEvent(e);
        return;
    }
    const int byte = change->mode.byte;
    e.insert(QStringLiteral("mode"), byte);
    const CommandOutcome out = m_gate.take(change->xp, change->mode, actor());
    if (!out.sent()) {
        e.insert(QStringLiteral("state"), QStringLiteral("refused"));
        e.insert(QStringLiteral("reason"), OutcomeReason(out));
        e.insert(QStringLiteral("text"), out.text);
        takeEvent(e);
        return;
    }
    // Sent before the tracker is asked, so that a verdict found at once below still follows its
    // "pending". Inserting "state" again later replaces this value.
    e.insert(QStringLiteral("state"), QStringLiteral("pending"));
    takeEvent(e);
    if (m_gate.takes().mark({output, input}) == TakeTracker::Mark::None) {
        // Nothing waits (demonstration mode, or the same take already
        // shown): the map shows the verdict now.
        const XpointMatrix& map = m_sys.m.XpointMap;
        // Confirmed when the map agrees with what the mode does. For a mode that makes the
        // crosspoint, a 1 in the map confirms it; for one that breaks it, a 1 still there means
        // not confirmed.
        const bool shows = (map.at(output, input) == 1) == TakeTracker::makes(byte);
        e.insert(QStringLiteral("state"),
                 shows ? QStringLiteral("confirmed") : QStringLiteral("not-confirmed"));
        e.remove(QStringLiteral("at"));
        takeEvent(e);
        return;
    }
    // The tracker's signal brings output, input and mode but not the ref or the action's wording,
    // so they wait here for onTakeSettled().
    m_pending.push_back({output, input, byte, change->action, e.value(QStringLiteral("ref")).toString()});
    // The tracker settles every take it holds; a list that still grows is
    // bounded all the same, the oldest given up on.
    while (m_pending.size() > 1000) m_pending.pop_front();
}

// The bus's own preset: command/preset selects a change (the body of
// command/take), command/preset-take takes them as one paced recall and
// command/preset-clear drops them; events/preset tells the preset after
// each change, and events/take its take.
void MqttFace::commandPreset(const QString& which, const QJsonObject& o)
{
    const QString ref = o.value(QStringLiteral("ref")).toString().left(64);
    QJsonObject e{{QStringLiteral("preset"), true}, {QStringLiteral("actor"), actor().origin}};
    if (!ref.isEmpty()) e.insert(QStringLiteral("ref"), ref);
    // True until setPresets() has been called.
    if (m_presets == nullptr) {
        e.insert(QStringLiteral("state"), QStringLiteral("refused"));
        e.insert(QStringLiteral("reason"), QStringLiteral("failed"));
        e.insert(QStringLiteral("text"), QStringLiteral("presets are not available in this run"));
        takeEvent(e);
        return;
    }
    if (which == QLatin1String("preset-clear")) {
        // No answer is sent from here; the presets' changed signal leads to publishPreset().
        m_presets->clear(actor());
        return;  // events/preset tells the empty preset
    }
    if (which == QLatin1String("preset-take")) {
        const CommandOutcome out = m_presets->take(actor());
        // "started" says only that the recall has begun. Its end comes from the recall's finished
        // signal, as an event with "preset": true and the state "finished".
        e.insert(QStringLiteral("state"), out.sent() ? QStringLiteral("started") : QStringLiteral("refused"));
        if (!out.sent()) {
            e.insert(QStringLiteral("reason"), OutcomeReason(out));
            e.insert(QStringLiteral("text"), out.text);
        }
        takeEvent(e);
        return;
    }
    const auto change = readChange(o, topic(QStringLiteral("command/preset")));
    if (!change) return;
    // Starts from the change's own event, so that the refusal names the output, input and action
    // as well as the ref, which the shorter object above lacks.
    QJsonObject refused = change->event;
    QString why;
    // The change is tested against the map as it is now, before the presets are asked to select
    // it.
    if (change->already) {
        why = QStringLiteral("already");
    } else if (const CommandOutcome out = m_presets->select(actor(), change->xp, change->mode); !out.sent()) {
        why = OutcomeReason(out);
        refused.insert(QStringLiteral("text"), out.text);
    }
    if (why.isEmpty()) return;  // events/preset tells the preset with it
    refused.insert(QStringLiteral("preset"), true);
    refused.insert(QStringLiteral("state"), QStringLiteral("refused"));
    refused.insert(QStringLiteral("reason"), why);
    takeEvent(refused);
}

void MqttFace::publishPreset()
{
    // The whole preset is sent each time, not the difference, so a cleared one shows as count 0
    // with an empty list.
    if (!m_running || m_presets == nullptr) return;
    QJsonArray changes;
    for (const Presets::Selected& sel : m_presets->selected(actor())) {
        QJsonObject c{{QStringLiteral("output"), sel.xp.output},
                      {QStringLiteral("input"), sel.xp.input},
                      {QStringLiteral("action"), CrosspointActionName(sel.mode)},
                      {QStringLiteral("mode"), sel.mode.byte}};
        // The key appears only on a change that holds a refusal, so a consumer should test for its
        // presence.
        if (sel.refused) c.insert(QStringLiteral("refused"), *sel.refused);
        changes.append(c);
    }
    const int count = static_cast<int>(changes.size());
    m_client.sendEvent(topic(QStringLiteral("events/preset")),
                       compact(QJsonObject{{QStringLiteral("actor"), actor().origin},
                                           {QStringLiteral("count"), count},
                                           {QStringLiteral("changes"), changes},
                                           {QStringLiteral("taking"), m_presets->taking()}}));
}

void MqttFace::setPresets(Presets& presets)
{
    // Only the address is kept, so the presets must outlive their use here. Call this once: a
    // second call would add another connection and publish each change twice.
    m_presets = &presets;
    connect(&presets, &Presets::changed, this, [this](const PresetKey& whose) {
        // Presets are kept per actor, and changes to those of other actors are not told on this
        // bus.
        if (whose == PresetKey::of(actor())) publishPreset();
    });
}

void MqttFace::onTakePending(int output, int input, int mode, const QString& origin)
{
    // The bus's own takes are told by their command, with its ref.
    if (!m_running || origin == actor().origin) return;
    // Takes from other faces have no ref, and their action is named from the mode.
    takeEvent(QJsonObject{{QStringLiteral("output"), output},
                          {QStringLiteral("input"), input},
                          {QStringLiteral("mode"), mode},
                          {QStringLiteral("action"), CrosspointActionName(TakeMode::of(mode))},
                          {QStringLiteral("actor"), origin},
                          {QStringLiteral("state"), QStringLiteral("pending")}});
}

void MqttFace::onTakeSettled(int output, int input, int mode, bool confirmed, const QString& origin)
{
    // Unlike pending takes, verdicts are sent from here for the bus's own takes as well as for
    // others.
    if (!m_running) return;
    QJsonObject e{
        {QStringLiteral("output"), output},
        {QStringLiteral("input"), input},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("action"), CrosspointActionName(TakeMode::of(mode))},
        {QStringLiteral("actor"), origin},
        {QStringLiteral("state"), confirmed ? QStringLiteral("confirmed") : QStringLiteral("not-confirmed")}};
    // A take of the bus is told with its action as the command gave it and
    // its ref.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // The first match is the oldest, as entries are added at the end. Two equal takes thus get
        // their refs back in the order they were sent.
        if (it->output != output || it->input != input || it->mode != mode) continue;
        e.insert(QStringLiteral("action"), it->action);
        if (!it->ref.isEmpty()) e.insert(QStringLiteral("ref"), it->ref);
        // Erasing makes the iterator invalid, so the loop has to end here; one verdict uses up one
        // entry.
        m_pending.erase(it);
        break;
    }
    takeEvent(e);
}

void MqttFace::commandRecall(const QJsonObject& o)
{
    const QString ref = o.value(QStringLiteral("ref")).toString().left(64);
    const QJsonValue nameV = o.value(QStringLiteral("name"));
    // A name made only of spaces counts as missing. Trimming serves this test only; recall() gets
    // the name with its spaces.
    if (!nameV.isString() || nameV.toString().trimmed().isEmpty()) {
        refuseMessage(topic(QStringLiteral("command/salvo-recall")),
                      QStringLiteral("\"name\" must be a salvo's name"), ref);
        return;
    }
    // Bounds what is searched for and echoed in the event, whatever length was sent.
    const QString name = nameV.toString().left(SalvoRules::kNameLength * 2);
    const Actor who = actor();
    QString refusal;
    // The gate admits the recall and each of its takes as this actor's.
    const bool started = m_salvos.recall(name, who, &refusal);
    // On success this is only the start; the finished handler in the constructor reports the end,
    // without the ref.
    QJsonObject e{{QStringLiteral("salvo"), name},
                  {QStringLiteral("actor"), who.origin},
                  {QStringLiteral("state"), started ? QStringLiteral("started") : QStringLiteral("refused")}};
    if (!started) e.insert(QStringLiteral("text"), refusal);
    if (!ref.isEmpty()) e.insert(QStringLiteral("ref"), ref);
    takeEvent(e);
}
