/*
 * Drives one broker connection from attempt() through a connect thread, attemptDone() and
 * watchSocket() to the socket notifiers and the m_misc timer. Each library pass ends in
 * afterLoop(), which acts on what the callbacks noted in the client's members, delivers incoming
 * messages and lets pump() send. Failures meet in lose(), which clears the connection with
 * teardown() and, while m_running is set, plans the next attempt. The wanted state and queued
 * events outlive a connection; the in-flight ids and incoming messages do not.
 */
#include "mqtt/MqttClient.h"

#include "mqtt/Log.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <fcntl.h>

#include <atomic>
#include <mutex>

// One connect on its own thread. The event loop does not touch `mosq`
// until the thread has finished; an attempt given up (the deadline passed,
// the client stopped) is destroyed by whichever side lets go of it last.
struct MqttClient::Attempt {
    mosquitto* mosq = nullptr;
    // The connect thread writes `rc` and `error`; attemptDone() reads them after the thread's
    // finished signal, so they need no lock.
    int rc = MOSQ_ERR_UNKNOWN;
    int error = 0;  // errno of a failed connect
    // Runs when the last shared_ptr goes. An attempt() that fails during set-up frees the handle
    // this way too, through its local pointer.
    ~Attempt()
    {
        if (mosq != nullptr) mosquitto_destroy(mosq);
    }
};

// These run inside a library call on the handle, so they take notes and leave the handling to
// afterLoop(). Destroying the handle here would pull it from under the call still running.
struct MqttCallbacks {
    static void connect(mosquitto*, void* self, int rc, int, const mosquitto_property*)
    {
        auto* c = static_cast<MqttClient*>(self);
        if (rc == 0) {
            c->m_justConnected = true;
            return;
        }
        // With m_lost set now, a disconnect callback that follows the refusal cannot replace the
        // broker's reason.
        c->m_lost = true;
        c->m_refused = true;
        c->m_lostWhy = QString::fromUtf8(c->m_settings.protocol == 5 ? mosquitto_reason_string(rc)
                                                                     : mosquitto_connack_string(rc));
    }
    static void disconnect(mosquitto*, void* self, int rc, const mosquitto_property*)
    {
        auto* c = static_cast<MqttClient*>(self);
        if (c->m_lost) return;
        c->m_lost = true;
        // A reason code of the broker's DISCONNECT (MQTT 5) is 128 or more.
        c->m_lostWhy = QString::fromUtf8(rc >= 128 ? mosquitto_reason_string(rc) : mosquitto_strerror(rc));
    }
    static void publish(mosquitto*, void* self, int mid, int, const mosquitto_property*)
    {
        // The broker's acknowledgement frees one of the kMaxInFlight places, which pump() refills
        // at the end of the pass. An id that was not recorded, such as that of stop()'s last
        // message, erases nothing.
        static_cast<MqttClient*>(self)->m_inFlight.erase(mid);
    }
    static void message(mosquitto*, void* self, const mosquitto_message* msg, const mosquitto_property*)
    {
        auto* c = static_cast<MqttClient*>(self);
        // A full queue drops the newest message, not the oldest; deliverIncoming() logs the count
        // and empties the queue after the library call.
        if (static_cast<int>(c->m_incoming.size()) >= MqttClient::kMaxIncomingQueued) {
            ++c->m_incomingDropped;
            return;
        }
        MqttClient::Incoming in;
        in.topic = QString::fromUtf8(msg->topic);
        in.size = msg->payloadlen;
        // The size is kept but the payload is not copied beyond the limit: 16384 bytes are copied,
        // 16385 leave an empty payload that deliverIncoming() announces as oversized.
        if (msg->payloadlen <= MqttClient::kMaxIncoming)
            in.payload = QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen);
        c->m_incoming.push_back(std::move(in));
    }
};

MqttClient::MqttClient(QObject* parent) : QObject(parent)
{
    // The library's set-up is global to the process, so it runs once however many clients are
    // made.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    m_misc.setInterval(250);
    connect(&m_misc, &QTimer::timeout, this, &MqttClient::onMisc);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::attempt);
    // A packet over kMaxPacket ends the connection before libmosquitto reads it.
    connect(&m_guard, &MqttInboundGuard::refused, this, [this](const QString& why) {
        if (m_mosq != nullptr) lose(why, false);
    });
    m_deadline.setSingleShot(true);
    // One span covers both stages, since attemptDone() does not restart the timer. A null m_mosq
    // while connecting means the thread has not delivered yet; otherwise the CONNACK is what is
    // missing.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        lose(m_state == State::Connecting && m_mosq == nullptr
                 ? QStringLiteral("no connection within %1 s").arg(m_connectTimeoutMs / 1000.0)
                 : QStringLiteral("the broker did not answer the connect within %1 s")
                       .arg(m_connectTimeoutMs / 1000.0),
             false);
    });
}

MqttClient::~MqttClient()
{
    // Cleared first so nothing is planned again. A connect still on its thread keeps its own
    // Attempt and does not touch this client.
    m_running = false;
    teardown();
}

void MqttClient::setTimings(int firstBackoffMs, int connectTimeoutMs)
{
    m_firstBackoffMs = firstBackoffMs;
    m_backoffMs = firstBackoffMs;
    m_connectTimeoutMs = connectTimeoutMs;
}

void MqttClient::setState(State s)
{
    // A loss shows to listeners as Off and then Waiting, because teardown() sets the one and
    // scheduleRetry() the other.
    if (m_state == s) return;
    m_state = s;
    emit stateChanged();
}

void MqttClient::start(const MqttSettings& settings, const QString& willTopic, const QByteArray& willPayload,
                       const QByteArray& password)
{
    // Ends an earlier run but keeps m_desired and m_events, so state and events given before
    // start() go out once connected.
    teardown();
    m_settings = settings;
    m_willTopic = willTopic;
    m_willPayload = willPayload;
    m_password = password;
    m_running = true;
    m_backoffMs = m_firstBackoffMs;
    attempt();
}

// Takes effect at the next connect; a standing connection keeps the subscriptions it has.
void MqttClient::setSubscriptions(const QStringList& topics) { m_subscriptions = topics; }

void MqttClient::attempt()
{
    if (!m_running) return;
    teardown();
    const QByteArray id = m_settings.clientId.toUtf8();
    // The `true` asks for a clean session, so the broker keeps no subscriptions between
    // connections and afterLoop() subscribes each time. `this` is the `self` of the callbacks.
    mosquitto* mosq = mosquitto_new(id.constData(), true, this);
    if (mosq == nullptr) {
        lose(QStringLiteral("libmosquitto could not make a client"), false);
        return;
    }
    auto a = std::make_shared<Attempt>();
    a->mosq = mosq;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION,
                         m_settings.protocol == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_int_option(mosq, MOSQ_OPT_SEND_MAXIMUM, kMaxInFlight);
    mosquitto_max_inflight_messages_set(mosq, kMaxInFlight);
    mosquitto_connect_v5_callback_set(mosq, &MqttCallbacks::connect);
    mosquitto_disconnect_v5_callback_set(mosq, &MqttCallbacks::disconnect);
    mosquitto_publish_v5_callback_set(mosq, &MqttCallbacks::publish);
    mosquitto_message_v5_callback_set(mosq, &MqttCallbacks::message);
    const QByteArray willTopic = m_willTopic.toUtf8();
    // The will travels inside the CONNECT packet, so it must be set before the connect starts.
    int rc = mosquitto_will_set(mosq, willTopic.constData(), static_cast<int>(m_willPayload.size()),
                                m_willPayload.constData(), 1, true);
    // The first step that fails fills this and the later ones are skipped.
    QString problem;
    if (rc != MOSQ_ERR_SUCCESS)
        problem = QStringLiteral("the last will: ") + QString::fromUtf8(mosquitto_strerror(rc));
    if (problem.isEmpty() && !m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        rc = mosquitto_username_pw_set(mosq, user.constData(),
                                       m_password.isEmpty() ? nullptr : m_password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            problem = QStringLiteral("the user: ") + QString::fromUtf8(mosquitto_strerror(rc));
    }
    if (problem.isEmpty() && m_settings.tls) {
        const QByteArray ca = QFile::encodeName(m_settings.caFile);
        const QByteArray cert = QFile::encodeName(m_settings.certificate);
        const QByteArray key = QFile::encodeName(m_settings.key);
        if (ca.isEmpty()) mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // The library wants a CA file or a CA directory; with neither configured, the system's
        // directory is given.
        rc = mosquitto_tls_set(
            mosq, ca.isEmpty() ? nullptr : ca.constData(), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
            cert.isEmpty() ? nullptr : cert.constData(), key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            problem = QStringLiteral("TLS (%1): %2")
                          .arg(rc == MOSQ_ERR_INVAL ? QStringLiteral("a file cannot be read")
                                                    : QString::fromUtf8(mosquitto_strerror(rc)));
    }
    if (!problem.isEmpty()) {
        // Set-up problems are retried like a failed connect. Each attempt builds a new handle, so
        // a repaired certificate file is picked up without a restart.
        lose(problem, false);
        return;
    }
    m_attempt = a;
    setState(State::Connecting);
    m_deadline.start(m_connectTimeoutMs);
    // Copies for the thread, which must not read m_settings while start() may replace it.
    const QByteArray host = m_settings.host.toUtf8();
    const int port = m_settings.port;
    const int keepAlive = m_settings.keepAlive;
    const bool v5 = m_settings.protocol == 5;
    qCDebug(lcMqtt).noquote() << "connecting to" << m_settings.brokerText() << "as" << m_settings.clientId;
    // The captured `a` keeps the handle alive until the connect returns, even if the attempt was
    // given up meanwhile.
    QThread* thread = QThread::create([a, host, port, keepAlive, v5] {
        mosquitto_property* props = nullptr;
        // MQTT 5: the broker sends nothing larger than this client takes.
        if (v5) mosquitto_property_add_int32(&props, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxIncoming + 1024);
        // errno belongs to each thread, so it is cleared and saved here; the event loop could not
        // read it later.
        errno = 0;
        a->rc = mosquitto_connect_bind_v5(a->mosq, host.constData(), port, keepAlive, nullptr, props);
        a->error = errno;
        mosquitto_property_free_all(&props);
    });
    // With `this` as the context, attemptDone() runs on the client's own thread, and not at all
    // once the client is gone.
    connect(thread, &QThread::finished, this, [this, a] { attemptDone(a); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void MqttClient::attemptDone(const std::shared_ptr<Attempt>& a)
{
    // Example: the deadline passes, lose() resets m_attempt and a retry makes a new one; the old
    // thread's late result no longer matches and is let go.
    if (a != m_attempt) return;  // given up on already
    if (a->rc != MOSQ_ERR_SUCCESS) {
        const QString why = a->rc == MOSQ_ERR_ERRNO && a->error != 0
                                ? QString::fromLocal8Bit(strerror(a->error))
                                : QString::fromUtf8(mosquitto_strerror(a->rc));
        lose(why, false);
        return;
    }
    // A borrowed pointer: m_attempt stays the owner. The state remains Connecting until the
    // CONNACK arrives.
    m_mosq = a->mosq;
    watchSocket();
    // The first packets may have come already.
    onReadable();
}

void MqttClient::watchSocket()
{
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        lose(QStringLiteral("no socket"), false);
        return;
    }
    // The event loop never waits on it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (!m_settings.tls) {
        QString why;
        if (!m_guard.attach(fd, kMaxPacket, m_settings.protocol == 5, &why)) {
            lose(why, false);
            return;
        }
    }
    m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_read, &QSocketNotifier::activated, this, &MqttClient::onReadable);
    m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_write, &QSocketNotifier::activated, this, &MqttClient::onWritable);
    // On only while the library has bytes to send; an idle socket is nearly always writable and
    // would wake the event loop without end.
    m_write->setEnabled(mosquitto_want_write(m_mosq));
    m_misc.start();
}

void MqttClient::onReadable()
{
    if (m_mosq == nullptr) return;
    afterLoop(mosquitto_loop_read(m_mosq, 16));
}

void MqttClient::onWritable()
{
    if (m_mosq == nullptr) return;
    afterLoop(mosquitto_loop_write(m_mosq, 16));
}

void MqttClient::onMisc()
{
    if (m_mosq == nullptr) return;
    int rc = mosquitto_loop_misc(m_mosq);
    // TLS may hold decrypted bytes the socket no longer shows as readable.
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls) rc = mosquitto_loop_read(m_mosq, 16);
    afterLoop(rc);
}

// Signals emitted here may run slots that stop the client, hence the repeated checks of m_mosq.
void MqttClient::afterLoop(int rc)
{
    if (m_mosq == nullptr) return;
    if (m_justConnected && !m_lost) {
        m_justConnected = false;
        m_deadline.stop();
        // Reset on the CONNACK, not on the TCP connection, so a broker that keeps refusing is
        // asked less and less often.
        m_backoffMs = m_firstBackoffMs;
        m_since = QDateTime::currentDateTime();
        m_inFlight.clear();
        // Everything again: the broker may have lost or been given other state.
        m_published.clear();
        m_dirty.clear();
        m_dirtyOrder.clear();
        // The set and the queue are filled together and must hold the same topics. The hash gives
        // no fixed order among topics.
        for (auto it = m_desired.cbegin(); it != m_desired.cend(); ++it) {
            m_dirty.insert(it.key());
            m_dirtyOrder.push_back(it.key());
        }
        for (const QString& t : m_subscriptions) {
            const QByteArray topic = t.toUtf8();
            mosquitto_subscribe(m_mosq, nullptr, topic.constData(), 1);
        }
        qCDebug(lcMqtt).noquote() << "connected to" << m_settings.brokerText();
        setState(State::Connected);
        emit connected();
        if (m_mosq == nullptr) return;
    }
    if (m_lost || rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_mosq) < 0) {
        // A copy is needed: lose() takes the text by reference, and teardown() clears m_lostWhy
        // before the text is used.
        QString why = m_lostWhy;
        if (why.isEmpty())
            why = rc == MOSQ_ERR_ERRNO && errno != 0 ? QString::fromLocal8Bit(strerror(errno))
                                                     : QString::fromUtf8(mosquitto_strerror(rc));
        lose(why, m_refused);
        return;
    }
    deliverIncoming();
    if (m_mosq == nullptr) return;
    pump();
    if (m_write != nullptr && m_mosq != nullptr) m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::deliverIncoming()
{
    if (m_incomingDropped > 0) {
        qCDebug(lcMqtt) << "dropped" << m_incomingDropped << "incoming messages";
        m_incomingDropped = 0;
    }
    while (!m_incoming.empty() && m_mosq != nullptr) {
        Incoming in = std::move(m_incoming.front());
        // Taken off before the signal, since a slot may stop the client and so clear the queue.
        m_incoming.pop_front();
        if (in.size > kMaxIncoming)
            emit oversized(in.topic, in.size);
        else
            emit message(in.topic, in.payload);
    }
}

void MqttClient::lose(const QString& why, bool refused)
{
    const bool wasConnected = m_state == State::Connected;
    teardown();
    qCDebug(lcMqtt).noquote() << (wasConnected ? "connection lost:" : "not connected:") << why;
    // Planned before the signal, so a slot that calls stop() also cancels the retry.
    if (m_running) scheduleRetry();
    emit disconnected(why, refused);
}

void MqttClient::scheduleRetry()
{
    setState(State::Waiting);
    m_retry.start(m_backoffMs);
    // The defaults wait 1000, 2000, 4000, 8000 and 16000 ms, then 30000, as 32000 is cut to the
    // maximum.
    m_backoffMs = std::min(m_backoffMs * 2, kMaxBackoffMs);
}

void MqttClient::teardown()
{
    m_misc.stop();
    m_deadline.stop();
    m_retry.stop();
    // The notifiers go before the socket they watch is closed.
    for (QSocketNotifier* n : {m_read, m_write}) {
        if (n == nullptr) continue;
        n->setEnabled(false);
        n->disconnect(this);
        // teardown() may be running inside this notifier's own signal, so it is not deleted on the
        // spot.
        n->deleteLater();
    }
    m_read = nullptr;
    m_write = nullptr;
    m_guard.detach();
    // The connection, or a connect still on its thread (which destroys it then).
    m_mosq = nullptr;
    m_attempt.reset();
    m_inFlight.clear();
    m_incoming.clear();
    m_lost = false;
    m_refused = false;
    m_lostWhy.clear();
    m_justConnected = false;
    setState(State::Off);
}

void MqttClient::stop(const QString& lastTopic, const QByteArray& lastPayload)
{
    m_running = false;
    if (m_state == State::Connected && m_mosq != nullptr) {
        // Kept as the wanted state, so a later start() publishes it again unless setRetained()
        // changes it.
        m_desired.insert(lastTopic, lastPayload);
        const QByteArray topic = lastTopic.toUtf8();
        // Sent directly, past pump()'s queue and limit. It must come before the disconnect, after
        // which the broker discards the will and would announce nothing.
        const int published =
            mosquitto_publish(m_mosq, nullptr, topic.constData(), static_cast<int>(lastPayload.size()),
                              lastPayload.constData(), 1, true);
        const int disconnected = mosquitto_disconnect(m_mosq);
        qCDebug(lcMqtt) << "clean stop: publish" << mosquitto_strerror(published) << "disconnect"
                        << mosquitto_strerror(disconnected);
        // What the socket takes now; a broker that reads nothing is not waited for.
        for (int i = 0; i < 8 && mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq); ++i)
            if (mosquitto_loop_write(m_mosq, 16) != MOSQ_ERR_SUCCESS) break;
        // Through the guard, which carries them on the event loop otherwise.
        m_guard.flushOut();
    }
    teardown();
}

void MqttClient::dropConnection(const QString& why)
{
    if (!m_running) return;
    lose(why, false);
}

void MqttClient::setRetained(const QString& topic, const QByteArray& payload)
{
    const auto it = m_desired.constFind(topic);
    if (it != m_desired.cend() && it.value() == payload) return;
    m_desired.insert(topic, payload);
    // The waiting entry is enough, as pump() reads the payload when the topic's turn comes: values
    // 1, 2 and 3 set meanwhile go out as 3 alone.
    if (m_dirty.contains(topic)) return;
    const auto sent = m_published.constFind(topic);
    if (sent != m_published.cend() && sent.value() == payload) return;
    m_dirty.insert(topic);
    m_dirtyOrder.push_back(topic);
    pump();
}

void MqttClient::sendEvent(const QString& topic, const QByteArray& payload)
{
    m_events.push_back({topic, payload});
    // The same sum is subtracted wherever an event leaves; a different measure would make the
    // total drift.
    m_eventBytes += payload.size() + topic.size();
    // The 1001st event pushes out the first. An event that alone exceeds kMaxEventBytes empties
    // the queue, itself included.
    while (static_cast<int>(m_events.size()) > kMaxEvents || m_eventBytes > kMaxEventBytes) {
        m_eventBytes -= m_events.front().payload.size() + m_events.front().topic.size();
        m_events.pop_front();
        ++m_droppedEvents;
    }
    pump();
}

qint64 MqttClient::queuedBytes() const
{
    qint64 n = m_eventBytes;
    for (const QString& t : m_dirty) n += m_desired.value(t).size();
    return n;
}

void MqttClient::pump()
{
    if (m_state != State::Connected || m_mosq == nullptr) return;
    bool wrote = false;
    while (static_cast<int>(m_inFlight.size()) < kMaxInFlight) {
        QString topic;
        QByteArray payload;
        bool retain = false;
        // State goes before events: an event waits until no topic is left to publish.
        if (!m_dirtyOrder.empty()) {
            topic = m_dirtyOrder.front();
            m_dirtyOrder.pop_front();
            m_dirty.remove(topic);
            payload = m_desired.value(topic);
            const auto sent = m_published.constFind(topic);
            // A value that changed and changed back before its turn needs no message.
            if (sent != m_published.cend() && sent.value() == payload) continue;
            retain = true;
        } else if (!m_events.empty()) {
            topic = m_events.front().topic;
            payload = m_events.front().payload;
            m_eventBytes -= payload.size() + topic.size();
            m_events.pop_front();
        } else {
            break;
        }
        const QByteArray t = topic.toUtf8();
        int mid = 0;
        const int rc = mosquitto_publish(m_mosq, &mid, t.constData(), static_cast<int>(payload.size()),
                                         payload.constData(), 1, retain);
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
            if (retain) {
                m_dirty.insert(topic);
                m_dirtyOrder.push_front(topic);
            }
            // Noted, not handled, because the caller may be setRetained() or sendEvent(). The next
            // afterLoop() calls lose(), at the latest with the m_misc tick.
            m_lost = true;
            m_lostWhy = QString::fromUtf8(mosquitto_strerror(rc));
            break;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            qCWarning(lcMqtt).noquote() << "not published on" << topic << ":" << mosquitto_strerror(rc);
            continue;
        }
        wrote = true;
        m_inFlight.insert(mid);
        // Recorded when handed over, not when acknowledged; a reconnect clears m_published, so a
        // lost message is made good then.
        if (retain) m_published.insert(topic, payload);
    }
    if (wrote && m_write != nullptr) m_write->setEnabled(mosquitto_want_write(m_mosq));
}
