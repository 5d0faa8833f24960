#include "panel/PanelOutbox.h"

#include <QTcpSocket>

#include <algorithm>

PanelOutbox::PanelOutbox(QTcpSocket* socket, FailureHandler onFailure, QObject* parent)
    : QObject(parent), m_socket(socket), m_onFailure(std::move(onFailure))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the pause is a minimum.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PanelOutbox::onTimer);
}

std::deque<PanelOutbox::Queued>::iterator PanelOutbox::firstWaiting()
{
    auto it = m_queue.begin();
    if (it != m_queue.end() && it->written > 0) ++it;
    return it;
}

void PanelOutbox::enqueue(const QByteArray& message, PanelAnswer answer, int key)
{
    if (message.isEmpty()) return;
    if (answer == PanelAnswer::WholeMap) {
        // The whole map says every output's newest state: the single
        // outputs' maps waiting before it would only say an older one.
        const auto from = firstWaiting();
        const auto gone = std::remove_if(from, m_queue.end(), [this](const Queued& q) {
            if (q.answer != PanelAnswer::OutputMap) return false;
            m_bytes -= q.message.size();
            return true;
        });
        m_queue.erase(gone, m_queue.end());
    }
    if (answer != PanelAnswer::None) {
        // The newer answer takes the older one's place in the queue, so a
        // client asking faster than it is served is answered in turn, not
        // put off for ever. A message partly written must go out whole, or
        // the panel loses its framing; only one that has not started is
        // superseded.
        const auto older = std::find_if(m_queue.begin(), m_queue.end(), [answer, key](const Queued& q) {
            return q.answer == answer && q.key == key && q.written == 0;
        });
        if (older != m_queue.end()) {
            m_bytes += message.size() - older->message.size();
            older->message = message;
            return;
        }
    }
    if (answer == PanelAnswer::LinkPoll)
        m_queue.insert(firstWaiting(), {message, 0, answer, key});
    else
        m_queue.push_back({message, 0, answer, key});
    m_bytes += message.size();
    if (!m_timer.isActive()) writeNext();
}

void PanelOutbox::clear()
{
    std::deque<Queued>().swap(m_queue);
    m_bytes = 0;
}

qsizetype PanelOutbox::queuedPieces() const
{
    qsizetype n = 0;
    for (const Queued& q : m_queue) n += (q.message.size() - q.written + kPieceSize - 1) / kPieceSize;
    return n;
}

void PanelOutbox::writeNext()
{
    if (m_queue.empty()) return;
    Queued& front = m_queue.front();
    const qsizetype size = std::min<qsizetype>(kPieceSize, front.message.size() - front.written);
    const QByteArray piece = front.message.mid(front.written, size);
    front.written += size;
    m_bytes -= size;
    if (front.written == front.message.size()) m_queue.pop_front();
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    const bool written = connected && m_socket->write(piece) == piece.size();
    // The spacing counts from the moment the piece has been handed over
    // whole, so the next piece never follows sooner than 75 ms after this
    // one, however long the hand-over took.
    m_sinceWrite.start();
    m_timer.start(kSpacingMs);
    if (!connected) return;
    if (!written) {
        if (m_onFailure) m_onFailure(m_socket->error(), m_socket->errorString());
        return;
    }
    emit pieceWritten(piece.size());
}

void PanelOutbox::onTimer()
{
    const qint64 left = kSpacingMs - m_sinceWrite.elapsed();
    if (left > 0) {
        m_timer.start(static_cast<int>(left));
        return;
    }
    writeNext();
}
