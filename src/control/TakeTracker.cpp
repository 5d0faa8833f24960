#include "control/TakeTracker.h"

#include "core/System.h"
#include "core/Tables.h"
#include "db/TableCursor.h"
#include "platform/SerialPort.h"
#include "serial/Senders.h"

#include <QVariant>

#include <algorithm>
#include <array>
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

TakeTracker::Outcome TakeTracker::take(int input, int output, int mode, const QString& origin)
{
    const bool wanted = makes(mode);
    auto it = m_entries.find(key(output, input));
    if (it != m_entries.end() && it->second.mark == Mark::Pending && it->second.wanted == wanted) {
        emit m_sys.live.noted(QStringLiteral("Take"), origin + QStringLiteral(": ") +
                                                          TakeText(input, output, mode) +
                                                          QStringLiteral(" not sent again: the same take is "
                                                                         "waiting for the switcher"));
        return Outcome::AlreadyPending;
    }
    emit m_sys.live.noted(QStringLiteral("Take"),
                          origin + QStringLiteral(": ") + TakeText(input, output, mode));
    const bool sent = SendTakeCommand(m_sys, input, output, mode);
    const bool hadMark = it != m_entries.end();
    if (hadMark) forget(it);
    if (!sent || m_sys.m.DemoMode == 1) {
        // Nothing on its way (the sender has told the operator why), or no
        // switcher to answer: no mark stands for this take.
        if (hadMark) {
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
    e.due = m_deadlines.emplace(m_clock.elapsed() + timeoutMs(), key(output, input));
    m_entries.emplace(key(output, input), std::move(e));
    schedule();
    emit marksChanged(output);
    return Outcome::Sent;
}

void TakeTracker::forget(std::map<quint32, Entry>::iterator it)
{
    if (it->second.mark == Mark::Pending) m_deadlines.erase(it->second.due);
    m_entries.erase(it);
}

TakeTracker::Mark TakeTracker::mark(int output, int input) const
{
    const auto it = m_entries.find(key(output, input));
    return it == m_entries.end() ? Mark::None : it->second.mark;
}

QString TakeTracker::origin(int output, int input) const
{
    const auto it = m_entries.find(key(output, input));
    return it == m_entries.end() ? QString() : it->second.origin;
}

int TakeTracker::pendingCount() const { return static_cast<int>(m_deadlines.size()); }

void TakeTracker::onMapChanged(int output)
{
    const XpointMatrix& map = m_sys.m.XpointMap;
    const bool all = output == kAllStations;
    auto it = all ? m_entries.begin() : m_entries.lower_bound(key(output, 0));
    const auto end = all ? m_entries.end() : m_entries.lower_bound(key(output + 1, 0));
    bool changed = false;
    // Told once the entries are settled: a listener may take again.
    std::vector<std::array<int, 3>> confirmed;  // output, input, mode
    while (it != end) {
        const int o = outputOf(it->first);
        const int i = inputOf(it->first);
        const bool shows = map.contains(o, i) && (map.at(o, i) == 1) == it->second.wanted;
        // A pending take is confirmed by the state it asked for; a frame that
        // still shows the old state may have crossed the take on the line, so
        // it waits for its timeout. A not-confirmed mark has been overtaken by
        // the switcher's word on the output.
        if (it->second.mark == Mark::NotConfirmed || shows) {
            if (it->second.mark == Mark::Pending) confirmed.push_back({o, i, it->second.mode});
            const auto next = std::next(it);
            forget(it);
            it = next;
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) {
        schedule();
        emit marksChanged(output);
    }
    for (const auto& [o, i, mode] : confirmed) emit takeSettled(o, i, mode, true);
}

void TakeTracker::expire()
{
    // The switcher's answer may be here already: frames still waiting to be
    // decoded (a burst is taken one frame a turn), or the take itself still
    // on its way out. Its verdict waits for them.
    const bool lineBusy = m_sys.port != nullptr && m_sys.port->isOpen() && !m_sys.port->lineIdle();
    if (!m_sys.m.SerialRxBuffer.isEmpty() || lineBusy) {
        m_timer.start(kRecheckMs);
        return;
    }
    const qint64 now = m_clock.elapsed();
    QList<int> outputs;
    std::vector<std::array<int, 3>> given;  // output, input, mode
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const quint32 k = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        Entry& e = m_entries.at(k);
        e.mark = Mark::NotConfirmed;
        const int o = outputOf(k);
        emit m_sys.live.noted(QStringLiteral("Take"),
                              notConfirmedText(m_sys, o, inputOf(k), e.mode, e.origin));
        given.push_back({o, inputOf(k), e.mode});
        if (!outputs.contains(o)) outputs << o;
    }
    schedule();
    for (int o : outputs) emit marksChanged(o);
    for (const auto& [o, i, mode] : given) emit takeSettled(o, i, mode, false);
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

QString TakeTracker::notConfirmedText(const System& sys, int output, int input, int mode,
                                      const QString& origin)
{
    return QStringLiteral("Take ") + crosspointText(sys, output, input) +
           QStringLiteral(" not confirmed by the switcher (mode 0x%1, sent by %2)")
               .arg(mode, 2, 16, QLatin1Char('0'))
               .arg(origin);
}
