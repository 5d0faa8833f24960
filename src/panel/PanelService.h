#pragma once

#include "core/PanelLink.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct System;
class PanelListener;
class PanelOutbox;
class QTcpSocket;

// The TCP service for soft panels and automation clients: the listener (slot
// 0), the socket slots sktClient 1..SocketCount with their PanelSessions
// records, the decoding of what panels send and every message sent to them.
// One thread: socket events, the decode timer's ticks and the serial side's
// forwarding calls arrive one after another from the event loop.
//
// Wiring (start-up, main window, shutdown):
//   PanelService panel(sys);  sys.panel = &panel;
//   panel.setDecodeWake([&link] { link.enableDecodeTimer(); });
//   start-up item 4: SoftPanelSupport ? panel.listen(&why) : panel.closeListener();
//   shutdown item 6: panel.closeAll();  then sys.panel = nullptr before it goes.
class PanelService final : public QObject, public PanelLink {
    Q_OBJECT
public:
    static constexpr int kAllSlots = 9999;
    static constexpr qsizetype kRxBufferCap = 64 * 1024;

    explicit PanelService(System& sys, QObject* parent = nullptr);
    ~PanelService() override;

    // Start-up item 4: listens on IpPort ("IP Bind Address" when set, any
    // IPv4 address otherwise) and applies "IP Allowed Hosts"; then
    // SocketCount = 0 and PanelCount = 0, whether it worked or not. False when
    // the port could not be opened, the reason in *error (start-up then shows
    // the listening-port message).
    bool listen(QString* error = nullptr);
    // Start-up with soft panel support off: no listener, no connection.
    void closeListener();
    bool isListening() const;
    // The port actually bound (IpPort, or the system's choice for IpPort 0).
    quint16 serverPort() const;
    // Shutdown: closes every connected slot and the listener.
    void closeAll();

    // Called when panel bytes arrive so that the decode timer runs.
    void setDecodeWake(std::function<void()> wake);

    // PanelLink: the serial side's forwarding calls and the decode tick.
    void SendXpointMap(int first, int count, int target) override;
    void SendAlphaTable(int kind, int target) override;
    void SendButtonTables(int target) override;
    bool decodeTick() override;

    // The only writer to a panel: queues `message` on the slot's paced
    // outbox (nothing for a slot that is not connected).
    void SendPanelMessage(const QByteArray& message, int slot);
    void SendIdentifyRequest(int slot);
    // Decodes at most one message from the front of the slot's RxBuffer.
    void DecodePanelMessage(int slot);

    // The socket of slot 1..SocketCount (null for any other number).
    QTcpSocket* sktClient(int slot) const;
    // Pieces waiting for the end of the slot's pause.
    qsizetype queuedPieces(int slot) const;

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
    void disconnectClient(int slot);
    // "slot 2 (127.0.0.1:50312, PLX-8 soft panel connection)".
    QString describeSlot(int slot) const;

signals:
    // A piece of a message was handed to slot's socket.
    void pieceWritten(int slot, qsizetype bytes);
    // A client connected, identified itself or went.
    void clientsChanged();

private:
    struct Slot;

    void AcceptPanelConnection(qintptr handle);
    void ReceivePanelData(int slot);
    void ClosePanelConnection(int slot);
    int freeSlot() const;
    int createSlot();

    void ProcessPanelIdentity(const QByteArray& message, int slot);
    void ProcessDataRequest(const QByteArray& message, int slot);
    void ProcessTakeCommand(const QByteArray& message, int slot);
    // For the activity log (System::live's noted).
    void note(const QString& category, const QString& text);
    QString peerText(int slot) const;  // "127.0.0.1:50312"
    void countMessageIn(int slot);

    // Writes `message` to `target` (one slot, or every slot for 9999).
    void sendTo(const QByteArray& message, int target);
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
    TableMemo m_labelMemo[2];  // input labels, output labels
    TableMemo m_buttonMemo;
    std::unique_ptr<PanelListener> m_listener;
    std::vector<std::unique_ptr<Slot>> m_sktClient;  // index 1..SocketCount; 0 unused
    std::function<void()> m_wake;
};
