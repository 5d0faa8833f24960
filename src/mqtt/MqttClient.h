#pragma once

#include "mqtt/MqttInboundGuard.h"
#include "mqtt/MqttSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <set>

class QSocketNotifier;
struct mosquitto;

// One connection to an MQTT broker on libmosquitto, driven from the event
// loop: the library's socket is watched with QSocketNotifiers (its read and
// write calls run when the socket is ready) and a timer runs its keep-alive
// (loop_misc). Only the connect itself runs on a thread of its own, one per
// attempt: it resolves the broker's name (a blocking getaddrinfo inside
// libmosquitto, which also checks a TLS certificate against that name) and
// opens the TCP connection; the event loop takes the connection over once it
// stands and never waits for it. The client keeps connecting, with a backoff
// of 1 s doubling to 30 s, until stopped.
//
// What goes out, with bounds:
// - retained state, at QoS 1: the latest payload of each topic; a topic goes
//   out only when its payload differs from what this connection published,
//   and every topic again after each reconnect. State is never dropped while
//   the broker is away: it is held as the latest payload of each topic.
// - events, at QoS 1, not retained: queued in order up to kMaxEvents (or
//   kMaxEventBytes); beyond that the oldest are dropped and counted.
// At most kMaxInFlight messages wait for the broker's acknowledgement; the
// rest wait here, so what libmosquitto holds stays bounded whatever the
// broker does.
//
// What comes in: messages on the subscribed topics up to kMaxIncoming bytes
// (larger ones are announced as oversized, without their payload).
class MqttClient final : public QObject {
    Q_OBJECT
public:
    enum class State : uint8_t { Off, Connecting, Connected, Waiting };
    static constexpr int kMaxInFlight = 64;
    static constexpr int kMaxEvents = 1000;
    static constexpr qint64 kMaxEventBytes = 1024 * 1024;
    static constexpr int kMaxIncoming = 16 * 1024;
    static constexpr int kMaxIncomingQueued = 256;
    // A packet from the broker longer than this closes a plain connection
    // before libmosquitto reads it (MqttInboundGuard); up to it, a message
    // beyond kMaxIncoming is announced as oversized.
    static constexpr qint64 kMaxPacket = 1024 * 1024;
    static constexpr int kFirstBackoffMs = 1000;
    static constexpr int kMaxBackoffMs = 30000;

    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;
    Q_DISABLE_COPY_MOVE(MqttClient)

    // Connects to the broker of `settings` and keeps connecting until stop();
    // `willTopic` gets `willPayload` (retained) from the broker when this
    // client goes without a word. `password` is the user's (empty: none).
    void start(const MqttSettings& settings, const QString& willTopic, const QByteArray& willPayload,
               const QByteArray& password);
    // A clean stop: `lastTopic` gets `lastPayload` (retained) when connected,
    // then the connection is closed. Nothing is tried again.
    void stop(const QString& lastTopic, const QByteArray& lastPayload);
    // Closes the connection now and connects again after the backoff.
    void dropConnection(const QString& why);

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    QDateTime connectedSince() const { return m_since; }
    // The topics subscribed at each connect (at QoS 1).
    void setSubscriptions(const QStringList& topics);

    // The retained state of `topic` (an empty payload removes it at the broker).
    void setRetained(const QString& topic, const QByteArray& payload);
    void sendEvent(const QString& topic, const QByteArray& payload);

    // Bytes waiting here for the broker (state not yet published and events).
    qint64 queuedBytes() const;
    int inFlight() const { return static_cast<int>(m_inFlight.size()); }
    int queuedEvents() const { return static_cast<int>(m_events.size()); }
    qint64 droppedEvents() const { return m_droppedEvents; }
    // Tests: the backoff's first step and the connect's deadline.
    void setTimings(int firstBackoffMs, int connectTimeoutMs);

signals:
    // The broker accepted the connection (CONNACK success).
    void connected();
    // The connection went or an attempt failed: `why` in words. `refused` when
    // the broker itself refused it (its reason in `why`).
    void disconnected(const QString& why, bool refused);
    void message(const QString& topic, const QByteArray& payload);
    void oversized(const QString& topic, qint64 bytes);
    void stateChanged();

private:
    struct Attempt;
    struct Incoming {
        QString topic;
        QByteArray payload;
        qint64 size = 0;
    };

    friend struct MqttCallbacks;

    void attempt();
    void attemptDone(const std::shared_ptr<Attempt>& a);
    void watchSocket();
    void onReadable();
    void onWritable();
    void onMisc();
    void afterLoop(int rc);
    void lose(const QString& why, bool refused);
    void teardown();
    void scheduleRetry();
    void pump();
    void setState(State s);
    void deliverIncoming();

    MqttSettings m_settings;
    QString m_willTopic;
    QByteArray m_willPayload;
    QByteArray m_password;
    QStringList m_subscriptions;
    State m_state = State::Off;
    bool m_running = false;
    std::shared_ptr<Attempt> m_attempt;  // the connect on its thread, or the connection
    mosquitto* m_mosq = nullptr;         // the connection the event loop drives
    MqttInboundGuard m_guard;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_deadline;  // the connect and its CONNACK
    int m_backoffMs = kFirstBackoffMs;
    int m_firstBackoffMs = kFirstBackoffMs;
    int m_connectTimeoutMs = 10000;
    QDateTime m_since;
    // In a libmosquitto callback: what happened, handled once it returns.
    bool m_lost = false;
    bool m_refused = false;
    QString m_lostWhy;
    bool m_justConnected = false;
    std::deque<Incoming> m_incoming;
    qint64 m_incomingDropped = 0;

    QHash<QString, QByteArray> m_desired;    // the state as it is
    QHash<QString, QByteArray> m_published;  // as this connection published it
    std::deque<QString> m_dirtyOrder;
    QSet<QString> m_dirty;
    struct Event {
        QString topic;
        QByteArray payload;
    };
    std::deque<Event> m_events;
    qint64 m_eventBytes = 0;
    qint64 m_droppedEvents = 0;
    std::set<int> m_inFlight;
};
