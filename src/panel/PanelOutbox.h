#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

class QTcpSocket;

// What a queued message answers. A message of a kind other than None takes
// the place of a queued message of the same kind that has not started to go
// out: the newer one says everything the older would, so a panel asking
// again and again, or faster than it is served, holds at most one of each.
enum class PanelAnswer : uint8_t {
    None,          // every message counts: map changes, the identify request
    LinkPoll,      // the link poll answer, 0xF4 or 0xF1
    WholeMap,      // the crosspoint map of every output
    OutputMap,     // the crosspoint map of one output (the key): a newer state of it
    InputLabels,   // the label table of kind 10
    OutputLabels,  // the label table of kind 20
    Stations,      // the station list
    Buttons,       // the button table
};

// A link poll answer goes ahead of every message that has not started: a
// panel behind a long queue of map changes still hears at once whether the
// link is up. A whole map drops the queued maps of single outputs it says
// again.
//
// The paced writer of one panel slot. Messages are cut into pieces of at most
// 16384 bytes; after each piece at least 75 ms pass before the next write to
// this slot. The pause is a timer, not a wait, so the event loop (the serial
// port, the other slots, the windows) goes on while a slot is paced out.
class PanelOutbox final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPieceSize = 16384;
    static constexpr int kSpacingMs = 75;

    // Called when a write fails, with the socket's error number and text.
    using FailureHandler = std::function<void(long long number, const QString& text)>;

    PanelOutbox(QTcpSocket* socket, FailureHandler onFailure, QObject* parent = nullptr);

    // Queues `message` at the end, or, when a message of the same answer
    // kind (and, for OutputMap, the same `key`) waits and has not started,
    // in that message's place. The first piece goes out at once when the
    // slot is not inside a pause.
    void enqueue(const QByteArray& message, PanelAnswer answer = PanelAnswer::None, int key = 0);
    // Drops the messages not yet written (the client has gone) and gives
    // their memory back. A pause under way still runs to its end.
    void clear();

    qsizetype queuedPieces() const;
    qsizetype queuedMessages() const { return static_cast<qsizetype>(m_queue.size()); }
    // The bytes not yet handed to the socket.
    qsizetype queuedBytes() const { return m_bytes; }
    bool pausing() const { return m_timer.isActive(); }

signals:
    // A piece was handed to the socket (for tests and measurements).
    void pieceWritten(qsizetype bytes);

private:
    struct Queued {
        QByteArray message;
        qsizetype written = 0;  // bytes of it already handed to the socket
        PanelAnswer answer = PanelAnswer::None;
        int key = 0;  // the output of an OutputMap
    };
    // The first message that has not started to go out.
    std::deque<Queued>::iterator firstWaiting();

    void writeNext();
    void onTimer();

    QTcpSocket* m_socket;
    FailureHandler m_onFailure;
    std::deque<Queued> m_queue;
    qsizetype m_bytes = 0;
    QTimer m_timer;
    QElapsedTimer m_sinceWrite;
};
