#include "control/TakeTracker.h"

#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
#include "platform/SerialPort.h"
#include "serial/Senders.h"

#include <QVariant>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// "5 Cam 1", or "5" for a station without a label (or without the database).
QString numbered(const System& sys, int station, const QString& field)
{
    QString label;
    if (TableCursor* rs = sys.m.StationsRs; rs != nullptr && rs->isOpen()) {
        const QVariantList values = rs->columnValues(field, station);
        if (values.size() >= station) label = values.at(station - 1).toString().trimmed();
    }
    return label.isEmpty() ? QString::number(station) : QString::number(station) + QLatin1Char(' ') + label;
}

}  // namespace

TakeTracker::TakeTracker(System& sys, QObject* parent) : QObject(parent), m_sys(sys)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TakeTracker::expire);
    connect(&sys.live, &LiveState::mapChanged, this, [this](int output, int) { onMapChanged(output); });
}

int TakeTracker::timeoutMs() const
{
    return m_sys.m.TakeConfirmTimeout > 0 ? m_sys.m.TakeConfirmTimeout : kDefaultTimeoutMs;
}

TakeTracker::Outcome TakeTracker::take(Crosspoint xp, TakeMode takeMode, const QString& origin)
{
    const int input = xp.input;
    const int output = xp.output;
    const int mode = takeMode.byte;
    const bool wanted = makes(mode);
    const quint32 k = key(output, input);
    auto it = m_entries.find(k);
    if (it != m_entries.end() && it->second.mark == Mark::Pending && it->second.wanted == wanted) {
        emit m_sys.live.noted(QStringLiteral("Take"), origin + QStringLiteral(": ") +
                                                          TakeText(input, output, mode) +
                                                          QStringLiteral(" not sent again: the same take is "
                                                                         "waiting for the switcher"));
        return Outcome::AlreadyPending;
    }
    emit m_sys.live.noted(QStringLiteral("Take"),
                          origin + QStringLiteral(": ") + TakeText(input, output, mode));
    const bool hadMark = it != m_entries.end();
    if (hadMark) forget(it);
    if (m_sys.m.DemoMode == 1 || !portOpen()) {
        // No switcher to answer, or no line to carry it (the sender tells
        // the operator why): it goes out, or fails, at once, and no mark
        // stands for it.
        const bool sent = SendTakeCommand(m_sys, input, output, mode);
        if (hadMark) {
            sendQueued();
            schedule();
            emit marksChanged(output);
        }
        return sent ? Outcome::Sent : Outcome::NotSent;
    }
    Entry e;
    e.mark = Mark::Pending;
    e.wanted = wanted;
    e.mode = mode;
    e.origin = origin;
    Entry& placed = m_entries.emplace(k, std::move(e)).first->second;
    if (m_queue.empty() && m_awaited < kAnswersAwaited) {
        if (!send(k, placed)) {
            m_entries.erase(k);
            if (hadMark) {
                sendQueued();
                schedule();
                emit marksChanged(output);
            }
            return Outcome::NotSent;
        }
    } else {
        m_queue.push_back(k);
    }
    sendQueued();
    schedule();
    emit marksChanged(output);
    emit takePending(output, input, mode, origin);
    return Outcome::Sent;
}

bool TakeTracker::portOpen() const { return m_sys.port != nullptr && m_sys.port->isOpen(); }

void TakeTracker::watchPort()
{
    if (m_sys.port == m_watchedPort && m_carriedConnection) return;
    QObject::disconnect(m_carriedConnection);
    m_watchedPort = m_sys.port;
    if (m_sys.port != nullptr)
        m_carriedConnection = connect(m_sys.port, &SerialPort::carried, this, &TakeTracker::onCarried);
}

bool TakeTracker::send(quint32 k, Entry& e)
{
    watchPort();
    if (!SendTakeCommand(m_sys, inputOf(k), outputOf(k), e.mode)) return false;
    e.stage = Stage::OnTheLine;
    e.lastByte = m_sys.port->bytesAccepted();
    e.awaited = true;
    ++m_awaited;
    m_line.push_back(k);
    onCarried();  // a line that has carried it already
    return true;
}

void TakeTracker::sendQueued()
{
    QList<int> dropped;
    std::vector<Settled> unsent;
    while (!m_queue.empty() && m_awaited < kAnswersAwaited) {
        const quint32 k = m_queue.front();
        m_queue.pop_front();
        Entry& e = m_entries.at(k);
        if (portOpen() && send(k, e)) continue;
        // The line is gone (or refused the take): none of the takes waiting
        // behind it can go out either.
        m_queue.push_front(k);
        for (const quint32 q : m_queue) {
            const auto it = m_entries.find(q);
            unsent.push_back({outputOf(q), inputOf(q), it->second.mode, it->second.origin});
            if (!dropped.contains(outputOf(q))) dropped << outputOf(q);
            m_entries.erase(it);
        }
        m_queue.clear();
        emit m_sys.live.noted(QStringLiteral("Take"),
                              QStringLiteral("%1 takes waiting to go out were not sent: the line to the "
                                             "switcher is not open")
                                  .arg(unsent.size()));
    }
    for (int o : dropped) emit marksChanged(o);
    for (const Settled& t : unsent) emit takeSettled(t.output, t.input, t.mode, false, t.origin);
}

void TakeTracker::onCarried()
{
    SerialPort* port = m_sys.port;
    const bool open = portOpen();
    const qint64 carried = open ? port->bytesCarried() : 0;
    const qint64 accepted = open ? port->bytesAccepted() : 0;
    bool timed = false;
    while (!m_line.empty()) {
        const quint32 k = m_line.front();
        Entry& e = m_entries.at(k);
        // Still on its way, unless the port was closed or opened afresh
        // since (its counts began again): then it is as gone as it will be.
        if (open && e.lastByte <= accepted && e.lastByte > carried) break;
        e.stage = Stage::Timed;
        e.due = m_deadlines.emplace(m_clock.elapsed() + timeoutMs(), k);
        m_line.pop_front();
        timed = true;
    }
    if (timed) schedule();
}

void TakeTracker::release(Entry& e)
{
    if (!e.awaited) return;
    e.awaited = false;
    --m_awaited;
}

void TakeTracker::forget(std::map<quint32, Entry>::iterator it)
{
    Entry& e = it->second;
    if (e.mark == Mark::Pending) {
        switch (e.stage) {
        case Stage::Timed: m_deadlines.erase(e.due); break;
        case Stage::OnTheLine: m_line.erase(std::find(m_line.begin(), m_line.end(), it->first)); break;
        case Stage::Queued: m_queue.erase(std::find(m_queue.begin(), m_queue.end(), it->first)); break;
        }
    }
    release(e);
    m_entries.erase(it);
}

TakeTracker::Mark TakeTracker::mark(Crosspoint xp) const
{
    const auto it = m_entries.find(key(xp.output, xp.input));
    return it == m_entries.end() ? Mark::None : it->second.mark;
}

QString TakeTracker::origin(Crosspoint xp) const
{
    const auto it = m_entries.find(key(xp.output, xp.input));
    return it == m_entries.end() ? QString() : it->second.origin;
}

int TakeTracker::pendingCount() const
{
    return static_cast<int>(m_deadlines.size() + m_line.size() + m_queue.size());
}

void TakeTracker::onMapChanged(int output)
{
    const XpointMatrix& map = m_sys.m.XpointMap;
    const bool all = output == kAllStations;
    auto it = all ? m_entries.begin() : m_entries.lower_bound(key(output, 0));
    const auto end = all ? m_entries.end() : m_entries.lower_bound(key(output + 1, 0));
    bool changed = false;
    // Told once the entries are settled: a listener may take again.
    std::vector<Settled> confirmed;
    while (it != end) {
        const int o = outputOf(it->first);
        const int i = inputOf(it->first);
        const bool shows = map.contains(o, i) && (map.at(o, i) == 1) == it->second.wanted;
        // A pending take is confirmed by the state it asked for; a frame that
        // still shows the old state may have crossed the take on the line, so
        // it waits for its timeout. A not-confirmed mark has been overtaken by
        // the switcher's word on the output.
        // Any frame of its output after its last byte left is the switcher's
        // answer to it: its place goes to the next take waiting.
        if (!all && it->second.mark == Mark::Pending && it->second.stage == Stage::Timed) {
            release(it->second);
            changed = true;
        }
        if (it->second.mark == Mark::NotConfirmed || shows) {
            if (it->second.mark == Mark::Pending)
                confirmed.push_back({o, i, it->second.mode, it->second.origin});
            const auto next = std::next(it);
            forget(it);
            it = next;
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) {
        sendQueued();
        schedule();
        emit marksChanged(output);
    }
    for (const Settled& t : confirmed) emit takeSettled(t.output, t.input, t.mode, true, t.origin);
}

void TakeTracker::expire()
{
    // The switcher's answer may be here already: frames still waiting to be
    // decoded (a burst is taken one frame a turn). Its verdict waits for
    // them. (A take still on its way out has no deadline yet.)
    if (!m_sys.m.SerialRxBuffer.isEmpty()) {
        m_timer.start(kRecheckMs);
        return;
    }
    const qint64 now = m_clock.elapsed();
    QList<int> outputs;
    std::vector<Settled> given;
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const quint32 k = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        Entry& e = m_entries.at(k);
        e.mark = Mark::NotConfirmed;
        release(e);
        const int o = outputOf(k);
        emit m_sys.live.noted(QStringLiteral("Take"),
                              notConfirmedText(m_sys, o, inputOf(k), e.mode, e.origin));
        given.push_back({o, inputOf(k), e.mode, e.origin});
        if (!outputs.contains(o)) outputs << o;
    }
    sendQueued();
    schedule();
    for (int o : outputs) emit marksChanged(o);
    for (const Settled& t : given) emit takeSettled(t.output, t.input, t.mode, false, t.origin);
}

void TakeTracker::schedule()
{
    if (m_deadlines.empty()) {
        m_timer.stop();
        return;
    }
    m_timer.start(static_cast<int>(std::max<qint64>(0, m_deadlines.begin()->first - m_clock.elapsed())));
}

QString TakeTracker::crosspointText(const System& sys, int output, int input)
{
    return QStringLiteral("output ") + numbered(sys, output, QStringLiteral("Label")) +
           QStringLiteral(" \u2190 input ") + numbered(sys, input, QStringLiteral("InLabel"));
}

QString TakeTracker::outputText(const System& sys, int output)
{
    return numbered(sys, output, QStringLiteral("Label"));
}

QString TakeTracker::notConfirmedText(const System& sys, int output, int input, int mode,
                                      const QString& origin)
{
    // A break is said as one: it read like a make otherwise.
    return (makes(mode) ? QStringLiteral("Take ") : QStringLiteral("Break ")) +
           crosspointText(sys, output, input) +
           QStringLiteral(" not confirmed by the switcher (mode 0x%1, sent by %2)")
               .arg(mode, 2, 16, QLatin1Char('0'))
               .arg(origin);
}
