/*
 * Runs the download of the system's tables to the switcher as a sequence of steps driven by timers
 * and by the line going idle, so the UI thread does not wait. ok() starts a short delay,
 * delayStartTick() switches polling off and picks the first step, and advance() then sends table
 * after table until it has to wait. spacingTick() and onLineIdle() call advance() again. The
 * progress shown follows the bytes the line has carried, not those merely queued. Each way to the
 * end goes through finish(), which switches polling back on and reports the outcome once.
 */
#include "serial/DownloadSession.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "platform/SerialPort.h"
#include "serial/SendOutcome.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"

#include <algorithm>

namespace {

constexpr int kTableStages = 5;
constexpr int kExtraPauses = 4;

}  // namespace

DownloadSession::DownloadSession(System& sys, SwitcherLink& link, DownloadKind kind, QObject* parent)
    : QObject(parent), m_sys(sys), m_kind(kind), m_link(link)
{
    // The short delay lets ok() return to the event loop, so its signals are out before the first
    // table is built.
    m_tmrDelayStart.setSingleShot(true);
    m_tmrDelayStart.setInterval(10);
    connect(&m_tmrDelayStart, &QTimer::timeout, this, &DownloadSession::delayStartTick);
    m_tmrSpacing.setInterval(std::max<int>(0, m_sys.m.DownloadInterval));
    // A coarse timer may fire up to 5 % early: the pause is a minimum.
    m_tmrSpacing.setTimerType(Qt::PreciseTimer);
    connect(&m_tmrSpacing, &QTimer::timeout, this, &DownloadSession::spacingTick);
    connect(&m_link, &SwitcherLink::lineIdleNow, this, &DownloadSession::onLineIdle);
    connect(&m_sys.live, &LiveState::sendProgress, this, &DownloadSession::updateStatus);
    if (m_sys.port) connect(m_sys.port, &SerialPort::carried, this, &DownloadSession::followLine);
}

DownloadSession::~DownloadSession()
{
    m_tmrDelayStart.stop();
    m_tmrSpacing.stop();
    // Covers a session destroyed in mid-sequence. finish() clears the flag, so polling is not
    // switched on a second time here.
    if (m_pollSwitchedOff) m_link.setPollEnabled(true);
}

int32_t DownloadSession::estimateTotal(int stations, int channels, int buttons, int relays,
                                       bool buttonDataOnly)
{
    // With 8 stations, 16 channels, 8 buttons and 8 relays, the button data comes to 8 * (8 * 2 +
    // 16 + 4) = 288 bytes and the other tables to 33 + 257 + 17 = 307, together 595. The divisions
    // by 8 rely on channel and relay counts being multiples of 8.
    int32_t t = stations * (buttons * (channels / 8) + 2 * buttons + 4);
    if (!buttonDataOnly) {
        t += (channels * (channels / 8) + 1) + (channels * 16 + 1) + (channels * (relays / 8) + 1);
    }
    return t;
}

QString DownloadSession::explanation(bool buttonDataOnly)
{
    const QChar lf = QLatin1Char('\n');
    if (buttonDataOnly) {
        return QStringLiteral("Preparing to Transmit Button Programming Information to the Switcher.") +
               QStringLiteral(" Click 'Ok' ") + lf +
               QStringLiteral("to continue and reprogram the existing System Button") +
               QStringLiteral(" Information, or select 'Cancel' to abort.");
    }
    return QStringLiteral("Preparing to Transmit System Information to the Switcher.") +
           QStringLiteral(" This information Includes") + lf + QStringLiteral(" Alpha Labels, Button") +
           QStringLiteral(" and Relay Programming and Crosspoint Inhibits. Click 'Ok' ") + lf +
           QStringLiteral("to continue and reprogram the existing System") +
           QStringLiteral(" Information, or select 'Cancel' to abort.");
}

void DownloadSession::ok()
{
    if (m_state != State::Ready || !m_okEnabled) return;
    const SystemModel& m = m_sys.m;
    const int32_t total =
        estimateTotal(m.StationCount, m.ChannelCount, m.ButtonCount, m.RelayCount, buttonDataOnly());
    // One progress step stands for about ten bytes: a total of 595 gives a maximum of 59. The
    // lower bound of 1 keeps the range from being empty when the counts are tiny.
    m_progressMax = std::max<int>(1, total / 10);
    m_statCounter = 1;
    m_downloadLabel = QStringLiteral("System Download Progress (") + QString::number(total) +
                      QStringLiteral(" Total Bytes)");
    m_caption = QStringLiteral("Download Status");
    m_progressVisible = true;
    m_explanationVisible = false;
    m_downloadActive = true;
    m_okEnabled = false;  // a second Ok must not start a second sequence
    m_state = State::Running;
    m_tmrDelayStart.start();
    emit changed();
    emit progressChanged(m_statCounter);
}

void DownloadSession::delayStartTick()
{
    m_tmrDelayStart.stop();
    if (m_state != State::Running && m_state != State::Stopping) return;
    // From here on finish() reports an outcome; a session closed before this point ends without
    // one.
    m_sequenceStarted = true;
    m_cancelEnabled = true;
    m_okEnabled = false;
    m_statusCall = 1;
    m_statCounter = 1;
    m_link.setPollEnabled(false);
    m_pollSwitchedOff = true;
    // A cancel during the start delay has already cleared m_downloadActive. The sequence then goes
    // to the buttons' step, which sends nothing either, and so on to the end.
    m_step = (!buttonDataOnly() && m_downloadActive) ? Step::TableStages : Step::Buttons;
    m_tableStage = 0;
    m_extraPause = 0;
    m_station = 1;
    emit changed();
    emit progressChanged(m_statCounter);
    advance();
}

void DownloadSession::spacingTick()
{
    // The timer is not made single-shot in the constructor, so it is stopped here to give one tick
    // a pause.
    m_tmrSpacing.stop();
    advance();
}

// Returns true when the timer was started: the caller must then return and leave it to
// spacingTick() to go on. False means there is nothing to wait for and the caller continues
// itself.
bool DownloadSession::pause()
{
    if (m_sys.m.DownloadInterval <= 0) return false;  // an empty pause
    ++m_pauses;
    m_tmrSpacing.start();
    return true;
}

// Returns true when advance() must stop for now. The pause is to begin once the line has carried
// the table, so while bytes are still on their way only a flag is set, and onLineIdle() starts the
// pause later.
bool DownloadSession::afterTable()
{
    // Without pauses the next table may queue behind this one.
    if (m_sys.m.DownloadInterval <= 0) return false;
    if (!m_link.lineIdle()) {
        m_waitingForLine = true;
        emit changed();
        return true;
    }
    return pause();
}

void DownloadSession::end()
{
    // Closing waits for the last bytes, because finish() switches polling back on and reports the
    // tables as sent.
    if (!m_link.lineIdle()) {
        m_endWhenIdle = true;
        emit changed();
        return;
    }
    finish();
}

void DownloadSession::onLineIdle()
{
    // The progress owed for the last bytes is applied first, before finish() can close the
    // session.
    followLine();
    if (m_state == State::Closed) return;
    if (m_endWhenIdle) {
        m_endWhenIdle = false;
        finish();
        return;
    }
    if (!m_waitingForLine) return;
    m_waitingForLine = false;
    // The interval is read afresh on each pause; if it has become zero since the wait began, no
    // timer will fire, and the sequence has to be carried on from here.
    if (pause()) return;
    advance();
}

// Runs one sender and notes the range of bytes it queued together with the progress ticks it
// raised. The ticks are held back, since the sender returns long before the line has carried its
// bytes; followLine() hands them out in step with the line.
void DownloadSession::sendTable(const std::function<void()>& send)
{
    TickSpan span;
    span.from = m_sys.port ? m_sys.port->bytesAccepted() : 0;
    m_inTable = true;
    m_tableTicks = 0;
    send();
    m_inTable = false;
    span.to = m_sys.port ? m_sys.port->bytesAccepted() : 0;
    span.ticks = m_tableTicks;
    m_tableTicks = 0;
    if (span.ticks > 0) m_spans.push_back(span);
    // Needed for what is due already: without a port, or when the sender wrote nothing, no later
    // signal from the line need come to apply the ticks.
    followLine();
}

void DownloadSession::followLine()
{
    const qint64 carried = m_sys.port ? m_sys.port->bytesCarried() : 0;
    while (!m_spans.empty()) {
        TickSpan& span = m_spans.front();
        // A table that wrote nothing (its sender failed) has nothing to wait for.
        const bool whole = m_sys.port == nullptr || carried >= span.to || span.to <= span.from;
        // Ticks fall due in proportion to the bytes carried. For a span from 1000 to 1600 with 60
        // ticks, 1300 bytes carried make 60 * 300 / 600 = 30 due. The lower bound of 0 holds while
        // the line is still busy with bytes queued before this table.
        const int due =
            whole ? span.ticks
                  : static_cast<int>(static_cast<qint64>(span.ticks) *
                                     std::max<qint64>(0, carried - span.from) / (span.to - span.from));
        for (; span.applied < due; ++span.applied) applyTick();
        // Spans lie in the order they were written, so those behind an unfinished one have to wait
        // too.
        if (!whole) return;
        m_spans.pop_front();
    }
}

// The index must keep the order of kStages in unsentTables(), which names the tables a cancel left
// out by the same numbers.
void DownloadSession::runTableStage(int index)
{
    switch (index) {
    case 0:
        setCaption(QStringLiteral("Download Status (Optos)"));
        sendTable([this] { m_tablesSent += DownloadOptoData(m_sys); });
        break;
    case 1:
        setCaption(QStringLiteral("Download Status (Output Alphas)"));
        sendTable([this] { m_tablesSent += DownloadAlphaTable(m_sys, LabelTable::Outputs); });
        break;
    case 2:
        setCaption(QStringLiteral("Download Status (Input Alphas)"));
        sendTable([this] { m_tablesSent += DownloadAlphaTable(m_sys, LabelTable::Inputs); });
        break;
    case 3:
        setCaption(QStringLiteral("Download Status (Inhibits)"));
        sendTable([this] { m_tablesSent += DownloadInhibitTable(m_sys, kAllStations); });
        break;
    default:
        setCaption(QStringLiteral("Download Status (Relays)"));
        sendTable([this] { m_tablesSent += DownloadRelayTable(m_sys, kAllStations); });
        break;
    }
}

// Works through the steps in a loop for as long as nothing needs waiting for. Where a pause or a
// busy line intervenes it returns, and the members m_step, m_tableStage, m_extraPause and
// m_station hold the place to resume from. They are moved on before the wait begins, so a resumed
// call does not send a table twice.
void DownloadSession::advance()
{
    for (;;) {
        if (m_state == State::Closed) return;
        switch (m_step) {
        case Step::TableStages:
            if (m_tableStage < kTableStages) {
                // The optos are checked by the start of the sequence; every
                // later table checks again, and a cancel skips the rest,
                // the extra pauses and the buttons.
                if (m_tableStage > 0 && !m_downloadActive) {
                    // m_step stays at TableStages here, so that unsentTables() can tell from
                    // m_tableStage which tables were left out.
                    end();
                    return;
                }
                runTableStage(m_tableStage++);
                if (m_state == State::Closed) return;  // a sender's message box closed us
                if (afterTable()) return;
                continue;
            }
            m_step = Step::ExtraPauses;
            continue;
        case Step::ExtraPauses:
            if (m_extraPause < kExtraPauses) {
                ++m_extraPause;
                setCaption(QStringLiteral("Download Status (Pause)"));
                // With an interval of zero or less, pause() returns false and the four rounds pass
                // at once.
                if (pause()) return;
                continue;
            }
            m_step = Step::Buttons;
            m_station = 1;
            continue;
        case Step::Buttons:
            // The cancel flag is checked before each station, so a cancel takes effect between two
            // button tables and not inside one.
            if (m_station <= m_sys.m.StationCount && m_downloadActive) {
                const int s = m_station++;
                setCaption(QStringLiteral("Download Status (Button Programming Sta ") + QString::number(s) +
                           QLatin1Char(')'));
                sendTable([this, s] { m_tablesSent += DownloadButtonTable(m_sys, s); });
                if (m_state == State::Closed) return;
                if (afterTable()) return;
                continue;
            }
            m_step = Step::Done;
            continue;
        case Step::Done: end(); return;
        }
    }
}

void DownloadSession::cancel()
{
    if (m_state == State::Closed) return;
    // The first Cancel only sets flags. A running pause or wait for the line is left alone: when
    // it ends, advance() sees the cleared m_downloadActive and winds the sequence down. Bytes
    // already handed to the port still go out.
    if (m_downloadActive) {
        m_downloadActive = false;
        m_cancelled = true;
        m_state = State::Stopping;
        emit changed();
        return;
    }
    // Not downloading (Ready), or a second Cancel while the sequence winds
    // down: close at once.
    finish();
}

void DownloadSession::updateStatus()
{
    if (m_inTable) {
        ++m_tableTicks;
        return;
    }
    applyTick();
}

void DownloadSession::applyTick()
{
    // m_statusCall starts at 1, so the tenth tick makes the first step; after the reset to 0 each
    // further step takes eleven ticks. The counter is held at m_progressMax, because the total is
    // only an estimate.
    if (m_statusCall == 10) {
        ++m_statCounter;
        if (m_statCounter > m_progressMax) m_statCounter = static_cast<int16_t>(m_progressMax);
        m_statusCall = 0;
        emit progressChanged(m_statCounter);
    } else {
        ++m_statusCall;
    }
}

void DownloadSession::finish()
{
    if (m_state == State::Closed) return;
    m_tmrDelayStart.stop();
    m_tmrSpacing.stop();
    m_downloadActive = false;
    m_waitingForLine = m_endWhenIdle = false;
    if (m_pollSwitchedOff) {
        m_pollSwitchedOff = false;
        m_link.setPollEnabled(true);
    }
    // Set before the outcome is told: a message box can let other events in, and a second call of
    // finish() must then return at the top instead of reporting again.
    m_state = State::Closed;
    m_okEnabled = false;
    m_cancelEnabled = false;
    if (m_sequenceStarted) tellOutcome();
    emit changed();
    emit finished();
}

QStringList DownloadSession::unsentTables() const
{
    static const char* const kStages[kTableStages] = {"Opto data was not sent", "Output labels were not sent",
                                                      "Input labels were not sent", "Inhibits were not sent",
                                                      "Relays were not sent"};
    QStringList unsent;
    if (!buttonDataOnly()) {
        // The stages run in order and m_tableStage is the next one; past
        // them, all have run.
        const int next = !m_sequenceStarted ? 0 : m_step == Step::TableStages ? m_tableStage : kTableStages;
        for (int i = next; i < kTableStages; ++i) unsent << QString::fromLatin1(kStages[i]);
    }
    // m_station is the next station: 1 until the buttons' step has sent one,
    // one past the last when all went out.
    const int first = m_station;
    const int last = m_sys.m.StationCount;
    if (first == last) {
        unsent << QStringLiteral("Button data of station %1 was not sent").arg(first);
    } else if (first < last) {
        unsent << QStringLiteral("Button data of stations %1 to %2 were not sent").arg(first).arg(last);
    }
    return unsent;
}

void DownloadSession::tellOutcome()
{
    const QString what = buttonDataOnly() ? QStringLiteral("Button data") : QStringLiteral("All data");
    const QStringList unsent = unsentTables();
    // A Cancel that came after the last table had gone out left nothing unsent, so it is reported
    // as a complete download.
    if (!m_cancelled || unsent.isEmpty()) {
        m_outcome = SendOutcome::sent(what, m_tablesSent);
        SendOutcome::report(m_sys, m_outcome);
        return;
    }
    if (m_tablesSent == 0) {
        // Nothing went out: the switcher holds what it held before.
        m_outcome = QStringLiteral("Download cancelled: no table was sent");
        SendOutcome::report(m_sys, m_outcome);
        return;
    }
    m_outcome = QStringLiteral("Download cancelled after ") + SendOutcome::tables(m_tablesSent) +
                QStringLiteral(": ") + unsent.join(QStringLiteral("; "));
    SendOutcome::report(m_sys, m_outcome);
    if (m_sys.ui != nullptr) {
        m_sys.ui->showMessage(
            QStringLiteral("Download Cancelled"), Ui::Icon::Exclamation,
            QStringLiteral("The download was cancelled after ") + SendOutcome::tables(m_tablesSent) +
                QStringLiteral(": the switcher now holds the new data only in part.") + ErrorText::CR +
                ErrorText::CR + unsent.join(ErrorText::CR) + ErrorText::CR + ErrorText::CR +
                QStringLiteral("Send the data again to bring the switcher up to date."));
    }
}

void DownloadSession::setCaption(const QString& caption)
{
    m_caption = caption;
    emit changed();
}
