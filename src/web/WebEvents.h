#pragma once

#include "net/NetFace.h"
#include "web/WebIdentity.h"
#include "web/WebLimits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>

struct System;
class OperatorCommands;
class OutputLocks;
class QHostAddress;
class QTcpSocket;
class QWebSocket;
class FanOutWriter;
class WebActivity;
class WebCommands;

// The event streams of /api/v1/events: each client is sent the whole state
// when it opens, then every change (crosspoints, gains, labels, locks, the
// link, commands, the activity log). Each client has a bounded queue: one
// that cannot keep up is held behind and sent a fresh snapshot once it has
// caught up, and closed (1008) when it stays behind.
class WebEvents final : public QObject {
    Q_OBJECT
public:
    // `activity` is the run's web activity log; the events add to it.
    WebEvents(System& sys, OperatorCommands& gate, WebActivity& activity, WebCommands& commands,
              const WebLimits& limits, QObject* parent = nullptr);
    ~WebEvents() override;
    Q_DISABLE_COPY_MOVE(WebEvents)

    // Takes `ws` (an admitted upgrade of `who`, shown in the activity log as
    // `origin`) as a client and sends it the state.
    // `wire`, when given, is the connection the WebSocket was made of: an
    // event for every client goes onto it as one frame made once.
    void open(QWebSocket* ws, const WebIdentity& who, const QString& origin, QTcpSocket* wire = nullptr);
    // Ends every client at once.
    void closeAll();
    // Ends the streams of the clients `which` picks (1008 with `reason`).
    void endStreams(const std::function<bool(const WebIdentity&)>& which, const QString& reason);

    void push(const QJsonObject& message);
    // Pushes `message` only to the streams `which` picks (a token's own).
    void pushTo(const std::function<bool(const WebIdentity&)>& which, const QJsonObject& message);
    // What a stream of `who` is sent after the whole state (the token's own
    // preset): when it opens, and with `always` when it has caught up after
    // being held behind; nothing when the object is empty.
    using OwnState = std::function<QJsonObject(const WebIdentity& who, bool always)>;
    void setOwnState(OwnState ownState) { m_ownState = std::move(ownState); }
    // Pushes a "link" event when the link's state as the API shows it
    // differs from the last one pushed.
    void linkMayHaveChanged();

    int count() const { return static_cast<int>(m_clients.size()); }
    // The streams of one peer.
    int countFrom(const QHostAddress& peer) const;
    // The streams, as the clients window lists them; an id is the
    // stream's within the events.
    std::vector<FaceClient> streams() const;
    // Ends a stream (1008 with `reason`); false when there is none of `id`.
    bool endStream(quint64 id, const QString& reason);
    qint64 mostQueuedBytes() const { return m_mostQueued; }
    int catchUps() const { return m_catchUps; }
    int behindCount() const;

signals:
    void pushed(const QByteArray& message);
    // A stream opened or ended.
    void streamsChanged();

private:
    struct Client;

    void dropClient(QWebSocket* ws);
    // Ends a client's stream now (1008 with `reason`): it is sent nothing more.
    void endStream(Client& c, const QString& reason);
    // The whole state as one message; made once and kept until anything in
    // it changes, so that a burst of clients opening their streams costs one.
    const QByteArray& snapshotMessage() const;
    const QString& snapshotText() const;
    void stateChanged()
    {
        m_snapshot.clear();
        m_snapshotText.clear();
    }
    // `text` is the message of `bytes` UTF-8 bytes (what the queue cap counts);
    // `frame`, when given, the same as a whole WebSocket text frame.
    void sendTo(Client& c, const QString& text, qsizetype bytes, const QByteArray& frame = {});
    // Every client, the same message.
    void sendToAll(const QByteArray& bytes);
    // The whole state, then the client's own.
    void sendState(Client& c, bool caughtUp);
    // The frame goes straight onto the native socket under `c` (through the
    // writer, with the others'); false when it must go through Qt: TLS, the
    // WebSocket not open, or bytes of its own still queued.
    bool canWriteNatively(const Client& c) const;
    void onMapChanged(int output);
    void onGainsChanged();
    void checkLabels();
    void note(const QString& text);

    System& m_sys;
    OperatorCommands& m_gate;
    OutputLocks& m_locks;
    WebActivity& m_activity;
    const WebLimits& m_limits;
    std::map<QWebSocket*, std::unique_ptr<Client>> m_clients;
    std::unique_ptr<FanOutWriter> m_writer;
    QJsonObject m_lastLink;  // the link's state as last pushed
    std::array<int16_t, 64> m_lastGains{};
    mutable QByteArray m_snapshot;
    mutable QString m_snapshotText;
    QStringList m_lastOutLabels, m_lastInLabels;  // as the clients last had them
    qint64 m_mostQueued = 0;
    quint64 m_nextId = 1;
    OwnState m_ownState;
    int m_catchUps = 0;
};
