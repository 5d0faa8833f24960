#include "panel/PanelOutbox.h"

#include <QTcpSocket>

PanelOutbox::PanelOutbox(QTcpSocket* socket, FailureHandler onFailure, QObject* parent)
    : QObject(parent), m_socket(socket), m_onFailure(std::move(onFailure))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the pause is a minimum.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PanelOutbox::onTimer);
}

void PanelOutbox::enqueue(const QByteArray& message)
{
    for (qsizetype at = 0; at < message.size(); at += kPieceSize)
        m_pieces.push_back(message.mid(at, kPieceSize));
    if (!m_timer.isActive()) writeNext();
}

void PanelOutbox::clear() { m_pieces.clear(); }

void PanelOutbox::writeNext()
{
    if (m_pieces.empty()) return;
    const QByteArray piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    // The spacing counts from the moment the piece has been handed over, so
    // the next piece never follows sooner than 75 ms after this one.
    const auto startSpacing = [this] {
        m_sinceWrite.start();
        m_timer.start(kSpacingMs);
    };
    if (m_socket->state() != QAbstractSocket::ConnectedState) return startSpacing();
    if (m_socket->write(piece) != piece.size()) {
        startSpacing();
        if (m_onFailure) m_onFailure(m_socket->error(), m_socket->errorString());
        return;
    }
    emit pieceWritten(piece.size());
    startSpacing();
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

qsizetype PanelOutbox::queuedBytes() const
{
    qsizetype n = 0;
    for (const QByteArray& piece : m_pieces) n += piece.size();
    return n;
}
