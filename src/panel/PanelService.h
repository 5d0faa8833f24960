#pragma once

#include "core/Tables.h"
#include "net/NetFace.h"
#include "panel/PanelOutbox.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <QStringList>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

struct System;
class OperatorCommands;
class FaceListener;
class RefusalLog;
class QTcpSocket;
class QTimer;

// The TCP service for soft panels and automation clients: the listener (slot
// 0), the socket slots sktClient 1..SocketCount with their PanelSessions
// records, the decoding of what panels send and every message sent to them.
// One thread: socket events, the ticks of its decode timer and the live-state
// and configuration signals it follows arrive one after another from the
// event loop.
//
// What the switcher sends goes to every connected panel as it is taken in:
// each map frame as that output's map (LiveState::frameReported), the output
// label table once it is stored whole (ConfigChanges::labelTableReceived),
// the station list and the button table once the last station's buttons are
// (frameReported). Nothing else the model learns goes to the panels unasked.
//
// Wiring (start-up, shutdown):
//   PanelService panel(sys);
//   start-up item 4: SoftPanelSupport ? panel.listen(&why) : panel.closeListener();
//   shutdown item 6: panel.closeAll();
class PanelService final : public QObject, public NetFace {
    Q_OBJECT
public:
    // The decode timer's period: one message a slot each tick.
    static constexpr int kDecodeMs = 5;
    static constexpr qsizetype kRxBufferCap = 64 * 1024;
    // Connections waiting for their slot are taken this many per turn of
    // the event loop, so a burst of connections never holds the loop.
    static constexpr int kAcceptSlice = 8;

    // What one client may make the service hold for it. The largest answer
    // set a panel can ask for (map, both label tables, stations, buttons)
    // is under 20 KB and a whole map of changes under 10 KB: a client over
    // these does not read what it is sent and is disconnected.
    struct ClientLimits {
        qint64 queuedBytes = 256 * 1024;  // paced outbox and socket together
        qsizetype queuedMessages = 1024;
        // A client that has not answered the identify request (said what
        // it is) this long after it connected is disconnected.
        int identifyMs = 10 * 1000;
        // Refusals of one peer for one reason within this time of the
        // first are counted in one record.
        int refusalWindowMs = 10 * 1000;
    };

    // Why listen() failed.
    enum class ListenFailure {
        None,
        Port,          // the port is in use or the system refused it
        BindAddress,   // "IP Bind Address" is not an IP address
        NotThisHost,   // "IP Bind Address" is no address of this computer
        AllowedHosts,  // "IP Allowed Hosts" holds no IP address at all
    };

    // A panel's takes go through `commands`, the run's one gate.
    PanelService(System& sys, OperatorCommands& commands, QObject* parent = nullptr);
    ~PanelService() override;

    // Start-up item 4: listens on IpPort ("IP Bind Address" when set, any
    // IPv4 address otherwise; "::" stands for every IPv4 and IPv6 address)
    // and applies "IP Allowed Hosts"; then SocketCount = 0 and PanelCount =
    // 0, whether it worked or not. False when the listener could not be
    // opened, the reason in *error and listenFailure() (start-up then shows
    // the message for it).
    bool listen(QString* error = nullptr);
    ListenFailure listenFailure() const { return m_listenFailure; }
    // The entries of "IP Allowed Hosts" that are not IP addresses and so
    // were left out by the last listen().
    const QStringList& ignoredHosts() const { return m_ignoredHosts; }
    // The peers allowed to connect (empty: every peer).
    QList<QHostAddress> allowedHosts() const;
    // Start-up with soft panel support off: no listener, no connection.
    void closeListener();
    // The port actually bound (IpPort, or the system's choice for IpPort 0).
    quint16 serverPort() const override;

    // NetFace. closeAll is shutdown's: every connected slot and the
    // listener; a client's id is its slot.
    Face face() const override { return Face::Panel; }
    bool isListening() const override;
    QString listeningOn() const override;
    std::vector<FaceClient> faceClients() const override;
    bool disconnectClient(quint64 slot, const QString& by) override;
    void closeAll() override;

    // Messages of the switcher's tables to one slot, or to every slot for
    // kAllStations (nothing is built then while no panel is connected).
    void sendXpointMap(int first, int count, int target);
    void sendAlphaTable(LabelTable table, int target);
    void sendButtonTables(int target);
    // One tick of the decode timer: decodes at most one message per slot
    // with buffered bytes and ages stale buffers. True while any slot still
    // holds undecoded bytes (the timer stays on). Public so that tests can
    // drive it tick by tick.
    bool decodeTick();
    bool decodeTimerActive() const;

    // The only writer to a panel: queues `message` on the slot's paced
    // outbox (nothing for a slot that is not connected). An answer of a
    // kind already queued for the slot takes the older one's place in the
    // queue. A client over its limits is disconnected.
    void sendPanelMessage(const QByteArray& message, int slot, PanelAnswer answer = PanelAnswer::None,
                          int key = 0);
    void sendIdentifyRequest(int slot);
    // Decodes at most one message from the front of the slot's RxBuffer.
    void decodePanelMessage(int slot);

    // The socket of slot 1..SocketCount (null for any other number).
    QTcpSocket* sktClient(int slot) const;
    // Pieces waiting for the end of the slot's pause.
    qsizetype queuedPieces(int slot) const;
    // Messages waiting in the slot's outbox.
    qsizetype queuedMessages(int slot) const;

    void setClientLimits(const ClientLimits& limits) { m_limits = limits; }
    const ClientLimits& clientLimits() const { return m_limits; }
    // "IP Max Connections" in force (64 when the model holds none).
    int maxConnections() const;

    // One connected client, as the panels window lists it.
    struct Client {
        int slot = 0;
        QHostAddress address;
        quint16 port = 0;
        int kind = 0;  // 0 until it has answered the identify request
        bool identified = false;
        QDateTime since;
        qint64 messagesIn = 0;   // messages decoded from it
        qint64 messagesOut = 0;  // messages queued for it
        qint64 queuedBytes = 0;  // not yet written (paced outbox and socket)
    };
    // The connected clients, by slot.
    std::vector<Client> clients() const;
    // The operator's Disconnect: closes the slot's connection (recorded).
    void disconnectClient(int slot) { (void)disconnectClient(static_cast<quint64>(slot), QString()); }
    // "slot 2 (127.0.0.1:50312, PLX-8 soft panel connection)".
    QString describeSlot(int slot) const;

signals:
    // A piece of a message was handed to slot's socket.
    void pieceWritten(int slot, qsizetype bytes);
    // A client connected, identified itself or went.
    void clientsChanged();

private:
    struct Slot;

    // The listener's handle of a connection it let in (allowed host, under
    // the caps): taken into the queue of connections waiting for a slot.
    void connectionArrived(qintptr handle, const QHostAddress& peer);
    // Connections open and waiting, all of them or those of one peer.
    int openConnections(const QHostAddress* peer) const;
    void acceptWaiting();
    void dropWaiting();
    void acceptPanelConnection(qintptr handle);
    void receivePanelData(int slot);
    // The signals of what the switcher sent that the panels are told.
    void followSwitcher();
    void closePanelConnection(int slot);
    // Closes a connected slot; `why` (empty for a client that went or was
    // sent away) goes into the record; `discard` drops what the socket
    // still holds instead of sending it first.
    void closeSlot(int slot, const QString& why, bool discard);
    // Disconnects a client over its limits (with its record).
    void checkLimits(int slot);
    int freeSlot() const;
    int createSlot();

    void processPanelIdentity(const QByteArray& message, int slot);
    // The slot's client has said what it is: no deadline runs for it.
    void identifyDeadlineMet(int slot);
    void processDataRequest(const QByteArray& message, int slot);
    void processTakeCommand(const QByteArray& message, int slot);
    // For the activity log (System::live's noted).
    void note(const QString& category, const QString& text);
    QString peerText(int slot) const;  // "127.0.0.1:50312"
    void countMessageIn(int slot);

    // Writes `message` to `target` (one slot, or every slot for kAllStations).
    void sendTo(const QByteArray& message, int target, PanelAnswer answer = PanelAnswer::None, int key = 0);
    bool validSlot(int slot) const;

    // A table message as last built, with the database's write version then:
    // panels ask for the same tables, often many at once (all of them after
    // a network outage), and reading every row for each costs milliseconds.
    struct TableMemo {
        const void* cursor = nullptr;  // the StationsRs it was read from
        std::pair<qint64, qint64> version{-1, -1};
        QByteArray message;
    };
    // The memo's message when the database has not been written since, else
    // an empty array.
    QByteArray remembered(const TableMemo& memo) const;
    void remember(TableMemo& memo, const QByteArray& message) const;

    System& m_sys;
    OperatorCommands& m_commands;
    TableMemo m_labelMemo[2];  // input labels, output labels
    TableMemo m_buttonMemo;
    std::unique_ptr<FaceListener> m_listener;
    RefusalLog* m_refusals = nullptr;
    std::vector<std::unique_ptr<Slot>> m_sktClient;  // index 1..SocketCount; 0 unused
    QTimer* m_decodeTimer = nullptr;
    ClientLimits m_limits;
    ListenFailure m_listenFailure = ListenFailure::None;
    QStringList m_ignoredHosts;
    // Accepted connections waiting for their slot, oldest first.
    std::deque<std::pair<qintptr, QHostAddress>> m_waiting;
    QTimer* m_acceptTimer = nullptr;
    QTimer* m_squeezeTimer = nullptr;
};
