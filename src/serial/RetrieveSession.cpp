/*
 * Runs one retrieve of the switcher's configuration, from the operator's Ok to the closing of the
 * session. ok() turns the poll off and starts a short delay; delayStartTick() then backs up the
 * database and sends the request. From there the inbound handlers store the tables, and their
 * frame reports arrive in updateStatus(), which keeps a row for each and restarts the no-answer
 * timer. The last button table completes the retrieve, while cancel() and abandon() end it early.
 * RetrieveActive in the system model tells the rest of the program that a retrieve runs, and it
 * has to be cleared on every way out, just as the poll has to be turned on again.
 */
#include "serial/RetrieveSession.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "platform/SerialPort.h"
#include "serial/SendOutcome.h"
#include "serial/SwitcherLink.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kReadyCaption = QStringLiteral("Retrieve System Data");
// The whole request is this one byte, with nothing around it.
constexpr char kRequestAllSystemData = static_cast<char>(0xE7);

}  // namespace

RetrieveSession::RetrieveSession(System& sys, SwitcherLink& link, QObject* parent)
    : QObject(parent), m_sys(sys), m_link(link), m_caption(kReadyCaption)
{
    m_tmrDelayStart.setSingleShot(true);
    m_tmrDelayStart.setInterval(500);
    connect(&m_tmrDelayStart, &QTimer::timeout, this, &RetrieveSession::delayStartTick);
    m_tmrNoAnswer.setSingleShot(true);
    m_tmrNoAnswer.setInterval(kNoAnswerMs);
    m_tmrNoAnswer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
    connect(&m_tmrNoAnswer, &QTimer::timeout, this, &RetrieveSession::noAnswerTick);
    // Every frame the inbound handlers take in while the retrieve runs is a row.
    connect(&m_sys.live, &LiveState::frameReported, this, [this](const FrameReport& frame) {
        if (m_sys.m.RetrieveActive) updateStatus(frame);
    });
    m_sys.m.RetrieveActive = false;
}

// Leaves the model and the link as they should be if the session is destroyed midway. It still
// uses m_sys and m_link, so both must outlive it. No signal is emitted from here.
RetrieveSession::~RetrieveSession()
{
    m_tmrDelayStart.stop();
    m_tmrNoAnswer.stop();
    if (m_state == State::Retrieving) m_sys.m.RetrieveActive = false;
    pollOn();
}

QString RetrieveSession::explanation()
{
    return QStringLiteral("Preparing to Request System Information from the Switcher.") +
           QStringLiteral(" This information Includes") + QLatin1Char('\n') +
           QStringLiteral(" Alpha Labels, Button") +
           QStringLiteral(" and Relay Programming and Crosspoint Inhibits. Click 'Ok' to ") +
           QLatin1Char('\n') + QStringLiteral("continue and reprogram the existing Computer") +
           QStringLiteral(" Information, or select 'Cancel' to abort.");
}

// A number outside 0 to 4 gives an empty word, not an error.
QString RetrieveSession::statusWord(int iStatus)
{
    switch (iStatus) {
    case 0: return QStringLiteral("OK");
    case 1: return QStringLiteral("Failed Csum");
    case 2: return QStringLiteral("Size Error");
    case 3: return QStringLiteral("Channel Error");
    case 4: return QStringLiteral("Missing EOM");
    default: return QString();
    }
}

// Ok has two meanings: before the retrieve it starts one, and after a completed one it closes the
// session. start() disables it, so a second click during the retrieve does nothing.
void RetrieveSession::ok()
{
    if (m_state == State::Closed || !m_okEnabled) return;
    if (m_successful) {
        m_caption = kReadyCaption;
        m_listVisible = false;
        pollOn();
        finish();
        return;
    }
    // The views are rebuilt from the database once the retrieve is over, so
    // they must not hold rows the inbound handlers are about to rewrite.
    emit closeViewsRequested();

    m_explanationVisible = false;
    start();
}

// Shared by the first request and by Retrieve Again. Rows and byte count begin anew, but
// m_backedUp and m_requestSent keep their values because they belong to the whole session. The
// request itself waits for m_tmrDelayStart.
void RetrieveSession::start()
{
    m_okEnabled = false;
    m_cancelEnabled = true;
    m_rows.clear();
    m_retrievedBytes = 0;
    m_successful = false;
    m_noAnswer = false;
    m_listVisible = true;
    m_link.setPollEnabled(false);
    m_pollSwitchedOff = true;
    m_sys.m.RetrieveActive = true;
    m_state = State::Retrieving;
    m_tmrDelayStart.start();
    emit changed();
}

void RetrieveSession::retrieveAgain()
{
    if (!retrieveAgainEnabled()) return;
    m_tmrNoAnswer.stop();
    m_caption = kReadyCaption;
    start();
}

// Silence does not end the retrieve. The state stays Retrieving, so a late frame is still taken as
// a row and clears m_noAnswer again. The flag must be set before summary() is called, which would
// otherwise return an empty text.
void RetrieveSession::noAnswerTick()
{
    if (m_state != State::Retrieving) return;
    m_noAnswer = true;
    emit m_sys.live.noted(QStringLiteral("Retrieve"), summary());
    emit changed();
}

int RetrieveSession::failedCount() const
{
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.failed(); }));
}

// Counted from 0 in the order of arrival, or -1 when no row failed.
int RetrieveSession::firstFailedRow() const
{
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.failed(); });
    return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

// A second request is allowed once the first is over or the switcher has fallen silent, but not
// while tables are still coming in.
bool RetrieveSession::retrieveAgainEnabled() const
{
    return m_state == State::Completed || (m_state == State::Retrieving && m_noAnswer);
}

// Empty while tables are arriving normally and after the session has closed. The 5 seconds are
// written out in the texts, so a change to kNoAnswerMs has to be made here as well.
QString RetrieveSession::summary() const
{
    const int total = static_cast<int>(m_rows.size());
    if (m_state == State::Retrieving && m_noAnswer) {
        if (total == 0) {
            return QStringLiteral(
                "The switcher does not answer: nothing has come in the 5 seconds since "
                "the request. Check that it is switched on and connected, then choose "
                "Retrieve Again, or Cancel.");
        }
        return QStringLiteral(
                   "The switcher does not answer: nothing has come for 5 seconds, after %1 "
                   "tables. Retrieve Again asks for all of them once more; Cancel keeps the "
                   "tables received so far.")
            .arg(total);
    }
    if (m_state != State::Completed) return {};
    const int failed = failedCount();
    if (failed == 0) return QStringLiteral("All %1 tables were received and stored.").arg(total);
    return QStringLiteral(
               "%1 of %2 tables failed and were not stored: they keep their stored values. "
               "Retrieve Again asks the switcher for all of them once more.")
        .arg(failed)
        .arg(total);
}

void RetrieveSession::delayStartTick()
{
    m_tmrDelayStart.stop();
    if (m_state != State::Retrieving) return;
    // The switcher's tables overwrite the configuration in use: keep it first
    // (the views have closed by now, their last edits stored). A second
    // request of the same session keeps nothing: the configuration before the
    // first one is the one worth going back to.
    if (ConfigStore* db = m_sys.m.ConfigDb; db != nullptr && !m_backedUp) {
        DbError err;
        if (!Backups::besideMaster(db->masterPath())
                 .keep(db->workingPath(), Backups::Reason::Retrieve, &err)) {
            if (m_sys.ui != nullptr) {
                m_sys.ui->showMessage(
                    QStringLiteral("Database Error"), Ui::Icon::Critical,
                    ErrorText::errorLines(QStringLiteral("The configuration in use could not be backed "
                                                         "up, so the retrieve was not started."),
                                          err.number, err.description));
            }
            // m_requestSent is still false here, so stop() reports no cancelled retrieve; it
            // clears RetrieveActive, turns the poll on and closes the session.
            cancel();
            return;
        }
    }
    m_backedUp = true;
    // From now on tables may be overwritten, so ending the session has to tell what was stored and
    // what was not.
    m_requestSent = true;
    // A request the port refused is a request nobody answers: the no-answer
    // timer tells the operator so, as it does when the switcher stays silent.
    if (m_sys.port != nullptr) static_cast<void>(m_sys.port->write(QByteArray(1, kRequestAllSystemData)));
    // Started only now, so the delay and the time the backup takes do not count as silence.
    m_tmrNoAnswer.start();
}

// With 12 stations the button frame of station 12 ends the retrieve. Its status is not looked at:
// a last frame that failed its checks also completes it and shows up in the failed count.
bool RetrieveSession::isLastFrame(const FrameReport& frame) const
{
    // The switcher sends the button tables last, in station order.
    return frame.table == SwitcherTable::Buttons && frame.station == m_sys.m.StationCount;
}

// Takes in one frame, good or bad. Failed frames get a row and count towards the bytes too. All
// fields are brought up to date before the signals at the end, so a view that reads them in its
// slot sees the new row and the matching caption and state.
void RetrieveSession::updateStatus(const FrameReport& frame)
{
    if (m_state != State::Retrieving) return;
    m_rows.push_back({frame.description, QString::number(frame.bytes) + QStringLiteral(" Bytes"),
                      statusWord(frame.status), frame.status, frame.table, frame.station});
    m_noAnswer = false;
    m_tmrNoAnswer.start();
    m_retrievedBytes += frame.bytes;
    m_caption = QStringLiteral("Retrieving System Data ( ") + QString::number(m_retrievedBytes) +
                QStringLiteral(" Bytes)");
    if (isLastFrame(frame)) {
        m_successful = true;
        m_sys.m.RetrieveActive = false;
        m_caption = QStringLiteral("Retrieval Completed (") + QString::number(m_retrievedBytes) +
                    QStringLiteral(" Bytes)");
        // The state has to change before summary() is called below, since the totals are given
        // only for a completed retrieve.
        m_state = State::Completed;
        m_okEnabled = true;
        m_cancelEnabled = false;
        m_tmrNoAnswer.stop();
        emit m_sys.live.noted(QStringLiteral("Retrieve"), m_caption + QStringLiteral(": ") + summary());
    }
    emit rowAdded(static_cast<int>(m_rows.size()) - 1);
    emit changed();
}

namespace {

// "5", "1 to 12", "1 to 12, 15, 20 to 64".
QString ranges(const std::vector<int>& numbers)
{
    QStringList parts;
    for (size_t i = 0; i < numbers.size();) {
        // i is the start of a run and j its end. For 1, 2, 3, 5 the first pass stops at j = 2 and
        // gives "1 to 3"; the next starts at i = 3 and gives "5". The numbers must come in
        // ascending order without duplicates, or runs are split.
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        parts << (i == j ? QString::number(numbers[i])
                         : QStringLiteral("%1 to %2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// One good row is enough: a table that failed in one frame and passed in another counts as stored.
bool RetrieveSession::stored(SwitcherTable table, int number) const
{
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [&](const Row& r) { return !r.failed() && r.table == table && r.number == number; });
}

// Compares the rows with what a full retrieve brings, and returns one sentence for each kind of
// table with gaps. The expected numbers come from ChannelCount and StationCount in the model.
QStringList RetrieveSession::notRetrieved() const
{
    QStringList missing;
    if (!stored(SwitcherTable::OutputLabels)) missing << QStringLiteral("Output labels were not retrieved");
    if (!stored(SwitcherTable::InputLabels)) missing << QStringLiteral("Input labels were not retrieved");
    if (!stored(SwitcherTable::Optos)) missing << QStringLiteral("Opto data was not retrieved");
    const auto numbered = [&](const QString& singular, const QString& plural, SwitcherTable table,
                              int count) {
        std::vector<int> absent;
        // Counting upwards gives ranges() the ascending list it needs. With 4 outputs, of which 1
        // and 3 were stored, absent holds 2 and 4, and the sentence names outputs "2, 4". A count
        // of 0 adds nothing.
        for (int n = 1; n <= count; ++n)
            if (!stored(table, n)) absent.push_back(n);
        if (absent.empty()) return;
        missing << (absent.size() == 1 ? singular : plural).arg(ranges(absent));
    };
    const int outputs = m_sys.m.ChannelCount;
    numbered(QStringLiteral("The inhibits of output %1 were not retrieved"),
             QStringLiteral("The inhibits of outputs %1 were not retrieved"), SwitcherTable::Inhibits,
             outputs);
    numbered(QStringLiteral("The relays of output %1 were not retrieved"),
             QStringLiteral("The relays of outputs %1 were not retrieved"), SwitcherTable::Relays, outputs);
    numbered(QStringLiteral("Button data of station %1 was not retrieved"),
             QStringLiteral("Button data of stations %1 were not retrieved"), SwitcherTable::Buttons,
             m_sys.m.StationCount);
    return missing;
}

// Sets m_outcome and reports it whether or not a box is wanted; showBox governs the message box
// alone. If every frame failed, or none came, the database was not touched and no box appears.
void RetrieveSession::tellCancelled(bool showBox)
{
    const int stored = static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return !r.failed(); }));
    if (stored == 0) {
        // Nothing was stored: the configuration is as it was before.
        m_outcome = QStringLiteral("Retrieve cancelled: no table was retrieved");
        SendOutcome::report(m_sys, m_outcome);
        return;
    }
    const QStringList missing = notRetrieved();
    m_outcome = QStringLiteral("Retrieve cancelled after ") + SendOutcome::tables(stored) +
                QStringLiteral(": ") + missing.join(QStringLiteral("; "));
    SendOutcome::report(m_sys, m_outcome);
    if (showBox && m_sys.ui != nullptr) {
        const QString cr(ErrorText::CR);
        m_sys.ui->showMessage(
            QStringLiteral("Retrieve Cancelled"), Ui::Icon::Exclamation,
            QStringLiteral("The retrieve was cancelled after ") + SendOutcome::tables(stored) +
                QStringLiteral(": the database now holds the switcher's data only in part.") + cr + cr +
                missing.join(cr) + cr + cr +
                QStringLiteral("These keep their stored values. Retrieve all data again to "
                               "bring the database up to date."));
    }
}

void RetrieveSession::cancel() { stop(true); }

// Ends the session as cancel() does, but without the message box.
void RetrieveSession::abandon() { stop(false); }

// The common end for cancel() and abandon(); a second call finds the state Closed and returns. The
// cancelled retrieve must be told before finish(), because afterwards the state no longer shows
// that one was running.
void RetrieveSession::stop(bool showBox)
{
    if (m_state == State::Closed) return;
    m_tmrDelayStart.stop();  // a cancelled retrieve sends no request
    m_tmrNoAnswer.stop();
    if (m_state == State::Retrieving && m_requestSent) tellCancelled(showBox);
    // After a completed retrieve the flag is already false, so the final caption and the list are
    // left as they are.
    if (m_sys.m.RetrieveActive) {
        m_sys.m.RetrieveActive = false;
        m_caption = kReadyCaption;
        m_listVisible = false;
    }
    // Also when the retrieve had completed and the dialog is closed some
    // other way than Ok: the poll must not stay off for the rest of the run.
    pollOn();
    finish();
}

// Undoes only what start() did. ok(), stop() and the destructor may all call it, and the flag
// makes the later calls do nothing, so a poll this session did not turn off is left alone.
void RetrieveSession::pollOn()
{
    if (!m_pollSwitchedOff) return;
    m_pollSwitchedOff = false;
    m_link.setPollEnabled(true);
}

void RetrieveSession::finish()
{
    // Closed is set before the signals, so a slot that calls ok() or cancel() in answer to them
    // returns at once.
    m_state = State::Closed;
    m_okEnabled = false;
    m_cancelEnabled = false;
    emit changed();
    emit finished();
}
