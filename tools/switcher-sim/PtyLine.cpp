#include "PtyLine.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 kBytesPerSecond = 57600 / 10;
constexpr qint64 kNsPerSecond = 1000000000;
// A late wake-up while bytes wait costs no line time, up to this many bytes
// (a tenth of a second of the line).
constexpr qint64 kCatchUp = kBytesPerSecond / 10;
// The most bytes one wake-up waits for (1.4 ms of the line): the last byte
// of a shorter frame goes at its own due time.
constexpr qint64 kChunk = 8;
// More than this waiting for a program that does not read is dropped.
constexpr qsizetype kMaxPending = 1 << 20;

qint64 monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<qint64>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

}  // namespace

void PtyLine::Run::begin(qint64 nowNs)
{
    active = true;
    startNs = std::max(nowNs, freeNs);
    done = 0;
}

void PtyLine::Run::end()
{
    freeNs = dueAt(done);
    active = false;
    done = 0;
}

qint64 PtyLine::Run::dueAt(qint64 n) const
{
    return startNs + (n * kNsPerSecond + kBytesPerSecond - 1) / kBytesPerSecond;
}

qint64 PtyLine::Run::due(qint64 nowNs)
{
    if (!active || nowNs < startNs) return 0;
    qint64 total = (nowNs - startNs) * kBytesPerSecond / kNsPerSecond;
    if (total - done > kCatchUp) {
        // Stalled for longer than the catch-up: the run goes on from now.
        startNs = nowNs - (dueAt(done + kCatchUp) - startNs);
        total = done + kCatchUp;
    }
    return total - done;
}

PtyLine::PtyLine(QObject* parent) : QObject(parent) {}

PtyLine::~PtyLine() { close(); }

bool PtyLine::open(QString* error)
{
    auto failed = [&] {
        *error =
            QStringLiteral("cannot open a pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    };
    if (isOpen()) {
        *error = QStringLiteral("the line is open (close it first)");
        return false;
    }
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return failed();
    m_path = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (m_slave < 0) return failed();
    // Raw: no echo, no line editing, no translation of CR or of byte 0xFF.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B57600);
    ::tcsetattr(m_slave, TCSANOW, &t);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyLine::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyLine::writePending);
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // The kernel may let a wake-up run 50 µs late to bunch it with others;
    // on a line whose bytes take 174 µs that is too coarse.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (m_timer < 0) return failed();
    m_timerNotifier = new QSocketNotifier(m_timer, QSocketNotifier::Read, this);
    connect(m_timerNotifier, &QSocketNotifier::activated, this, &PtyLine::pace);
    if (!makeLink(error)) {
        close();
        return false;
    }
    // A line opened again paces as the last one did.
    setThrottled(m_throttled);
    return true;
}

bool PtyLine::makeLink(QString* error)
{
    if (m_linkPath.isEmpty()) return true;
    // A link left by an earlier run that was killed.
    if (QFileInfo(m_linkPath).isSymLink()) QFile::remove(m_linkPath);
    if (QFile::link(m_path, m_linkPath)) return true;
    *error = QStringLiteral("cannot create the link ") + m_linkPath;
    return false;
}

void PtyLine::removeLink()
{
    if (m_linkPath.isEmpty() || m_master < 0) return;
    const QFileInfo link(m_linkPath);
    if (link.isSymLink() && link.symLinkTarget() == m_path) QFile::remove(m_linkPath);
}

void PtyLine::close()
{
    // The link goes first: while it names the device, a program may open it.
    removeLink();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_timerNotifier;
    m_timerNotifier = nullptr;
    if (m_timer >= 0) ::close(m_timer);
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_timer = m_slave = m_master = -1;
    m_pending.clear();
    m_in = Run{};
    m_out = Run{};
}

void PtyLine::setThrottled(bool on)
{
    m_throttled = on;
    m_in = Run{};
    m_out = Run{};
    if (!isOpen()) return;
    // Idle, the line watches for the program's first byte; our waiting
    // bytes start a run now.
    m_readNotifier->setEnabled(true);
    m_writeNotifier->setEnabled(false);
    if (on) {
        if (!m_pending.isEmpty()) m_out.begin(monotonicNs());
        schedule();
    } else {
        schedule();  // disarms the timer
        writePending();
    }
}

void PtyLine::send(const QByteArray& bytes)
{
    if (!isOpen()) return;
    if (m_pending.size() + bytes.size() > kMaxPending) return;  // nobody is reading
    if (!m_throttled) {
        m_pending.append(bytes);
        writePending();
        return;
    }
    const qint64 now = monotonicNs();
    // What is due goes first: whether the wire is still busy when these
    // bytes start to wait decides when they go.
    writeDue(now);
    if (!m_out.active) m_out.begin(now);
    m_pending.append(bytes);
    schedule();
}

qsizetype PtyLine::waitingIn() const
{
    int n = 0;
    if (::ioctl(m_master, FIONREAD, &n) != 0) return 0;
    return n;
}

void PtyLine::schedule()
{
    if (m_timer < 0) return;
    qint64 wakeNs = 0;
    if (m_throttled && m_in.active) {
        const qint64 wait = std::clamp<qint64>(waitingIn(), 1, kChunk);
        wakeNs = m_in.dueAt(m_in.done + wait);
    }
    // A program that does not read: the write notifier says when it has room.
    if (m_throttled && m_out.active && !m_writeNotifier->isEnabled()) {
        const qint64 wait = std::clamp<qint64>(m_pending.size(), 1, kChunk);
        const qint64 outNs = m_out.dueAt(m_out.done + wait);
        wakeNs = wakeNs == 0 ? outNs : std::min(wakeNs, outNs);
    }
    itimerspec spec{};  // zero: disarmed
    if (wakeNs > 0) {
        spec.it_value.tv_sec = static_cast<time_t>(wakeNs / kNsPerSecond);
        spec.it_value.tv_nsec = static_cast<long>(wakeNs % kNsPerSecond);
    }
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void PtyLine::pace()
{
    if (!isOpen()) return;
    quint64 expirations = 0;
    [[maybe_unused]] const ssize_t r = ::read(m_timer, &expirations, sizeof expirations);
    if (!m_throttled) return;
    const qint64 now = monotonicNs();
    readDue(now);
    if (!isOpen()) return;
    writeDue(now);
    schedule();
}

void PtyLine::readDue(qint64 nowNs)
{
    if (!m_in.active) return;
    const qint64 due = m_in.due(nowNs);
    if (due > 0) {
        char buf[kCatchUp];
        const ssize_t n = ::read(m_master, buf, static_cast<size_t>(std::min<qint64>(due, sizeof buf)));
        if (n > 0) {
            m_in.done += n;
            m_received += n;
            if (m_tap) m_tap('<', buf, n);
            emit received(QByteArray(buf, n));
            if (!isOpen()) return;
        }
    }
    // Nothing more waiting: the wire is idle once its last byte is through,
    // and the program's next byte starts a new run.
    if (waitingIn() == 0) {
        m_in.end();
        m_readNotifier->setEnabled(true);
    }
}

void PtyLine::writeDue(qint64 nowNs)
{
    if (!m_out.active) return;
    const qint64 due = std::min<qint64>(m_out.due(nowNs), m_pending.size());
    ssize_t n = 0;
    if (due > 0) {
        n = ::write(m_master, m_pending.constData(), static_cast<size_t>(due));
        if (n > 0) {
            if (m_tap) m_tap('>', m_pending.constData(), n);
            m_pending.remove(0, n);
            m_sent += n;
            m_out.done += n;
        }
    }
    // A full line (the program is not reading): wait until it has room.
    m_writeNotifier->setEnabled(due > 0 && n < due);
    if (m_pending.isEmpty()) m_out.end();
}

void PtyLine::readAvailable()
{
    if (!isOpen()) return;
    if (m_throttled) {
        // The program's first byte after an idle spell: its run starts now,
        // and its bytes are read as they come due.
        m_readNotifier->setEnabled(false);
        if (!m_in.active) m_in.begin(monotonicNs());
        schedule();
        return;
    }
    char buf[4096];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0) return;
    m_received += n;
    if (m_tap) m_tap('<', buf, n);
    emit received(QByteArray(buf, n));
}

void PtyLine::writePending()
{
    if (!isOpen()) return;
    if (m_throttled) {
        writeDue(monotonicNs());
        schedule();
        return;
    }
    if (m_pending.isEmpty()) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    const ssize_t n = ::write(m_master, m_pending.constData(), static_cast<size_t>(m_pending.size()));
    if (n > 0) {
        if (m_tap) m_tap('>', m_pending.constData(), n);
        m_pending.remove(0, n);
        m_sent += n;
    }
    // A full line (the program is not reading): wait until it has room.
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}
