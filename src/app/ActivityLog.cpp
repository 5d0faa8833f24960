/*
 * Turns what the link, the switcher map, the sessions and the message boxes report into numbered
 * records. They all go through append(), which hands a record to the file writers at once, keeps
 * it in a bounded deque and starts the batch timer. When that timer fires, announce() looks for
 * file errors and tells listeners how far they may read. Map changes first pass mapChanged() and a
 * second timer, which sum up bursts. Both timers need a running event loop; flushBatch() does
 * their work without one.
 */
#include "app/ActivityLog.h"

#include "app/ActivityLogFile.h"
#include "app/Runtime.h"
#include "core/Counted.h"
#include "core/System.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "serial/DownloadSession.h"
#include "serial/LinkText.h"
#include "serial/RetrieveSession.h"
#include "serial/Senders.h"

#include <QDateTime>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace {

// "output 5: inputs 1, 7 (listen, mode 0x00)" from the map as the model
// holds it now; the mode is the map frame's.
QString describeOutput(const SystemModel& m, int output, int mode)
{
    QStringList inputs;
    // An output outside 1 to size() skips the lookup and reads as "no input", the same as an
    // output that nothing feeds.
    if (output >= 1 && output <= m.XpointMap.size()) {
        for (int i = 1; i <= m.XpointMap.size(); ++i)
            if (m.XpointMap.at(output, i) == 1) inputs << QString::number(i);
    }
    const QString feeds = inputs.isEmpty()
                              ? QStringLiteral("no input")
                              : (inputs.size() == 1 ? QStringLiteral("input ") : QStringLiteral("inputs ")) +
                                    inputs.join(QStringLiteral(", "));
    // The two texts are put in by one arg() call, so a percent sign inside the first is not taken
    // for a placeholder of the second.
    return QStringLiteral("output %1: %2 (%3)").arg(output).arg(feeds, MapModeText(mode));
}

}  // namespace

ActivityLog::ActivityLog(const QString& folder, QObject* parent) : QObject(parent)
{
    // With an empty folder both pointers stay null and the records live in memory only; append()
    // and checkFiles() test for that.
    if (!folder.isEmpty()) {
        m_file = std::make_unique<ActivityLogFile>(folder);
        m_commands = std::make_unique<ActivityLogFile>(
            folder, ActivityLogFile::kMaxBytes, ActivityLogFile::kFiles, QString::fromLatin1(kCommandsFile));
    }
    // The batch timer fires once per start. The gather timer repeats until gatherTick() finds
    // nothing gathered and stops it.
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchMs);
    connect(&m_batch, &QTimer::timeout, this, &ActivityLog::announce);
    m_gather.setInterval(kMapGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &ActivityLog::gatherTick);
}

ActivityLog::~ActivityLog()
{
    gatherTick();  // the changes gathered so far still reach the file
}

QString ActivityLog::userFolder()
{
    // XDG_DATA_HOME when it is set to an absolute path, ~/.local/share
    // otherwise: the folder an installed program keeps its files in.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return home.isEmpty() ? QString() : home + QStringLiteral("/Tolkctl/");
}

bool ActivityLog::isCommandRecord(const QString& category)
{
    // Categories are compared whole and with case, so a new one goes to the main file alone until
    // it is listed here. "Map" and "Message" are not in the list.
    static const QStringList kinds = {
        QStringLiteral("Program"),  QStringLiteral("Take"),     QStringLiteral("Gain"),
        QStringLiteral("Inhibit"),  QStringLiteral("Lock"),     QStringLiteral("Send"),
        QStringLiteral("Salvo"),    QStringLiteral("Retrieve"), QStringLiteral("Download"),
        QStringLiteral("Database"), QStringLiteral("Link"),
    };
    return kinds.contains(category);
}

void ActivityLog::append(const QString& category, const QString& text)
{
    ActivityRecord r;
    // Numbers are given without gaps and records leave only at the front, so the deque is one
    // unbroken run of numbers. record() depends on this.
    r.seq = m_nextSeq++;
    r.msecs = QDateTime::currentMSecsSinceEpoch();
    r.category = category.left(64);
    r.text = ActivityRecord::oneLine(text.size() > kMaxTextChars ? text.left(kMaxTextChars) + QChar(0x2026)
                                                                 : text);
    if (m_file) m_file->append(r);
    if (m_commands && isCommandRecord(r.category)) m_commands->append(r);
    // A category stays in the list after its last record has been dropped from memory.
    if (!m_categories.contains(r.category)) {
        m_categories << r.category;
        emit categoryAdded(r.category);
    }
    // Two bytes for each UTF-16 unit. The same sum is taken off when a record is dropped, so both
    // formulas must change together.
    m_recordBytes += 2 * (r.text.size() + r.category.size());
    m_records.push_back(std::move(r));
    // Either limit drops the oldest records. With 4001-character texts and a 7-character category
    // a record counts 8016 bytes, so about 3139 of them fit in 24 MiB, long before the limit of
    // 50000. The newest record is kept whatever its size.
    while (m_records.size() > static_cast<size_t>(kKept) ||
           (m_recordBytes > kKeptBytes && m_records.size() > 1)) {
        m_recordBytes -= 2 * (m_records.front().text.size() + m_records.front().category.size());
        m_records.pop_front();
    }
    // A running timer is left alone, or a steady stream of records would keep putting the batch
    // off. The interval is passed again because announce() may have left the shorter follow-up
    // interval in the timer.
    if (!m_batch.isActive()) m_batch.start(kBatchMs);
}

void ActivityLog::checkFiles()
{
    QString failure;
    for (const ActivityLogFile* f : {m_file.get(), m_commands.get()})
        if (f != nullptr && failure.isEmpty()) failure = f->lastError();
    if (failure.isEmpty()) {
        m_fileFailed = false;
        return;
    }
    // The flag is set before the failure is reported and cleared once neither file has an error,
    // so a lasting failure is told once and a later one is told again.
    if (m_fileFailed) return;
    m_fileFailed = true;
    const QString text =
        QStringLiteral(
            "The activity log cannot be written (%1). Records are kept in the Activity window until it "
            "takes them again; those it misses are counted in it.")
            .arg(failure);
    emit fileFailed(text);
    if (m_sys != nullptr && m_sys->ui != nullptr)
        m_sys->ui->showNotice(QStringLiteral("Activity Log"), Ui::Icon::Exclamation, text);
    else
        append(QStringLiteral("Program"), text);
}

void ActivityLog::recordMessage(const QString& title, const QString& text, const QString& detail)
{
    // Database failures reach the operator as "Database Error" boxes.
    const bool database = title.contains(QLatin1String("Database"), Qt::CaseInsensitive);
    QString line = title + QStringLiteral(": ") + text;
    // What the message is about (the crosspoint a warning concerns) stays
    // with it in the record.
    if (!detail.isEmpty()) line += QStringLiteral(" [") + detail + QLatin1Char(']');
    append(database ? QStringLiteral("Database") : QStringLiteral("Message"), line);
}

const ActivityRecord* ActivityLog::record(qint64 seq) const
{
    if (m_records.empty()) return nullptr;
    const qint64 first = m_records.front().seq;
    if (seq < first || seq > m_records.back().seq) return nullptr;
    // With the front at 101, record 105 is at index 4.
    return &m_records[static_cast<size_t>(seq - first)];
}

void ActivityLog::announce()
{
    m_batch.stop();
    checkFiles();
    if (m_records.empty() || m_records.back().seq == m_announced) return;
    // A burst reaches the window in slices, each in a turn of its own.
    const qint64 first = std::max(m_announced, m_records.front().seq - 1);
    m_announced = std::min(m_records.back().seq, first + kAnnounceMax);
    emit recordsAppended(m_announced, m_records.front().seq);
    if (m_announced < m_records.back().seq) m_batch.start(kFollowUpMs);
}

void ActivityLog::flushBatch()
{
    gatherTick();
    // The body runs at least once, so the files are checked even when no record is pending. The
    // loop takes all slices now instead of leaving them to the timer.
    do announce();
    while (!m_records.empty() && m_announced < m_records.back().seq);
    m_batch.stop();
}

// ---------------------------------------------------------------------------
// What is recorded

void ActivityLog::watch(System& sys)
{
    // Kept as a plain pointer and read again whenever the link or the map changes, so the System
    // must stay alive as long as those signals can arrive.
    m_sys = &sys;
    LiveState& live = sys.live;
    connect(&live, &LiveState::noted, this, &ActivityLog::append);
    connect(&live, &LiveState::linkChanged, this, [this](bool up) {
        append(QStringLiteral("Link"), up ? LinkText::connected(m_sys->m) : LinkText::notConnected(m_sys->m));
    });
    connect(&live, &LiveState::mapChanged, this, &ActivityLog::mapChanged);
}

void ActivityLog::mapChanged(int output, int mode)
{
    const QString what =
        output == kAllStations ? QStringLiteral("the whole map") : describeOutput(m_sys->m, output, mode);
    // A frame that shows an output as it was (a map sent again) is no change.
    if (output != kAllStations) {
        // The comparison is with the latest accepted state, gathered or recorded. An output going
        // from A to B and back to A within a second therefore counts as two changes.
        QString& last = m_lastReported[output];
        if (last == what) return;
        last = what;
    }
    // The first change of a quiet time is recorded at once; those that
    // follow within the second are summed up at its end, so a burst (a whole
    // map, a salvo) gives one record a second.
    if (!m_gather.isActive()) {
        append(QStringLiteral("Map"), QStringLiteral("Switcher reports ") + what);
        m_gather.start();
        return;
    }
    // A later change of the same output replaces its text but still adds to the count, so three
    // changes of output 5 give "3 changes" to one output.
    m_gathered.insert(output, what);
    ++m_gatheredChanges;
}

void ActivityLog::gatherTick()
{
    // A tick with nothing gathered ends the burst, so the next change is recorded at once.
    // Otherwise the timer runs on, and a lasting burst gives one summary per tick.
    if (m_gathered.isEmpty()) {
        m_gather.stop();
        return;
    }
    QStringList named;
    // The map is sorted by output number, so the lowest ones are named. Of 40 changed outputs, 32
    // are named and 8 are only counted.
    for (auto it = m_gathered.cbegin(); it != m_gathered.cend() && named.size() < kMapOutputsNamed; ++it)
        named << it.value();
    if (m_gathered.size() > kMapOutputsNamed)
        named << QStringLiteral("and %1 more")
                     .arg(Counted(m_gathered.size() - kMapOutputsNamed, QStringLiteral("output")));
    append(QStringLiteral("Map"),
           QStringLiteral("Switcher reports %1 to %2: %3")
               .arg(Counted(m_gatheredChanges, QStringLiteral("change")),
                    Counted(m_gathered.size(), QStringLiteral("output")), named.join(QStringLiteral("; "))));
    m_gathered.clear();
    m_gatheredChanges = 0;
}

void ActivityLog::watchSessions(Runtime& rt)
{
    // Either pointer may be null, so each session is hooked up only when it is there.
    rt.setSessionWatcher([this](RetrieveSession* r, DownloadSession* d) {
        if (r != nullptr) watchRetrieve(*r);
        if (d != nullptr) watchDownload(*d);
    });
}

void ActivityLog::watchRetrieve(RetrieveSession& s)
{
    using State = RetrieveSession::State;
    const QString cat = QStringLiteral("Retrieve");
    // The last state is shared with the lambda, which outlives this call. It starts from the
    // present state, so a session already retrieving when it is first watched gives no "started"
    // record.
    auto last = std::make_shared<State>(s.state());
    connect(&s, &RetrieveSession::changed, this, [this, &s, last, cat] {
        const State now = s.state();
        if (now == *last) return;
        // The session records its own end (the bytes and what failed).
        if (now == State::Retrieving) append(cat, QStringLiteral("Retrieve started"));
        // Only the direct step from Retrieving to Closed counts as a cancel; closing from another
        // state adds nothing here.
        if (now == State::Closed && *last == State::Retrieving)
            append(cat, QStringLiteral("Retrieve cancelled after %1 bytes in %2 frames")
                            .arg(s.lSysRetrvBytes())
                            .arg(s.rows().size()));
        *last = now;
    });
    connect(&s, &RetrieveSession::rowAdded, this, [this, &s, cat](int index) {
        if (index < 0 || static_cast<size_t>(index) >= s.rows().size()) return;
        const RetrieveSession::Row& row = s.rows()[static_cast<size_t>(index)];
        append(cat, row.message + QStringLiteral(", ") + row.size + QStringLiteral(", ") + row.status);
    });
}

void ActivityLog::watchDownload(DownloadSession& s)
{
    using State = DownloadSession::State;
    const QString cat = QStringLiteral("Download");
    struct Seen {
        State state;
        QString caption;
    };
    // State and caption are remembered separately because one `changed` signal may bring a new
    // state, a new caption, both or neither.
    auto seen = std::make_shared<Seen>(Seen{s.state(), s.caption()});
    connect(&s, &DownloadSession::changed, this, [this, &s, seen, cat] {
        const State now = s.state();
        const QString progress =
            QStringLiteral("progress %1 of %2").arg(s.progressValue()).arg(s.progressMaximum());
        if (now != seen->state) {
            if (now == State::Running)
                append(cat, QStringLiteral("Download started: ") +
                                (s.buttonDataOnly() ? QStringLiteral("button programming only, ")
                                                    : QStringLiteral("all tables, ")) +
                                s.downloadLabel());
            if (now == State::Stopping)
                append(cat, QStringLiteral("Download cancelled by the operator: it stops after the "
                                           "table being sent (") +
                                progress + QLatin1Char(')'));
            // The session records its own end: the tables sent, or those a
            // cancel left unsent.
            seen->state = now;
        }
        // Every table is a stage; the pauses between them are not.
        const QString caption = s.caption();
        // The caption is remembered even when it is not recorded. A stage caption that returns
        // after a pause therefore counts as new and is recorded again.
        if (caption != seen->caption) {
            seen->caption = caption;
            if (now != State::Closed && caption.startsWith(QLatin1String("Download Status (")) &&
                !caption.endsWith(QLatin1String("(Pause)")))
                append(cat, caption + QStringLiteral(", ") + progress);
        }
    });
}
