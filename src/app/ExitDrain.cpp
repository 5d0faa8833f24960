/*
 * Holds an exit back until the serial line is idle or a time limit passes. After start() the
 * port's carried signal leads to check() and the m_bound timer to a timed-out end, while m_show
 * refreshes the status text. Both ways out meet in end(), and one object serves one wait.
 */
#include "app/ExitDrain.h"

#include "core/System.h"
#include "core/Ui.h"
#include "platform/SerialPort.h"

ExitDrain::ExitDrain(System& sys, QObject* parent) : QObject(parent), m_sys(sys)
{
    // A coarse timer may end the wait up to 5 % early: the bound is a promise.
    m_bound.setTimerType(Qt::PreciseTimer);
    m_bound.setSingleShot(true);
    m_bound.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait up to 5 % early
    connect(&m_bound, &QTimer::timeout, this, [this] { end(true); });
    m_show.setInterval(kShowMs);
    connect(&m_show, &QTimer::timeout, this, &ExitDrain::show);
}

int ExitDrain::boundMs(qint64 bytes) { return static_cast<int>(SerialPort::wireTimeMs(bytes)) + kGraceMs; }

QString ExitDrain::waitingText(qint64 bytes)
{
    return QStringLiteral("Closing - waiting for %1 bytes to reach the switcher").arg(bytes);
}

bool ExitDrain::start()
{
    if (m_over) return false;
    if (m_running) return true;
    SerialPort* port = m_sys.port;
    if (port == nullptr || !port->isOpen() || port->lineIdle()) {
        // No wait begins, so finished() is not emitted; the caller goes by the false result.
        m_over = true;
        return false;
    }
    m_running = true;
    connect(port, &SerialPort::carried, this, &ExitDrain::check);
    // The limit is set once from the bytes pending now; bytes queued later do not extend it.
    m_bound.start(boundMs(port->bytesPending()));
    m_show.start();
    show();
    return true;
}

void ExitDrain::check()
{
    if (!m_running) return;
    SerialPort* port = m_sys.port;
    if (port == nullptr || !port->isOpen() || port->lineIdle()) end(false);
}

void ExitDrain::show()
{
    if (m_running && m_sys.ui && m_sys.port) m_sys.ui->setStatusText(waitingText(m_sys.port->bytesPending()));
}

void ExitDrain::end(bool timedOut)
{
    if (!m_running) return;
    m_running = false;
    m_over = true;
    m_timedOut = timedOut;
    m_bound.stop();
    m_show.stop();
    if (m_sys.port) disconnect(m_sys.port, nullptr, this, nullptr);
    // Emitted last, so that slots already see over() and timedOut() settled.
    emit finished();
}
