#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

class QTcpSocket;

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

    // Queues every piece of `message`; the first goes out at once when the
    // slot is not inside a pause.
    void enqueue(const QByteArray& message);
    // Drops the pieces not yet written (the client has gone). A pause under
    // way still runs to its end.
    void clear();

    qsizetype queuedPieces() const { return static_cast<qsizetype>(m_pieces.size()); }
    // The bytes of the pieces not yet handed to the socket.
    qsizetype queuedBytes() const;
    bool pausing() const { return m_timer.isActive(); }

signals:
    // A piece was handed to the socket (for tests and measurements).
    void pieceWritten(qsizetype bytes);

private:
    void writeNext();
    void onTimer();

    QTcpSocket* m_socket;
    FailureHandler m_onFailure;
    std::deque<QByteArray> m_pieces;
    QTimer m_timer;
    QElapsedTimer m_sinceWrite;
};
