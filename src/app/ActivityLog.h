#pragma once

#include "app/ActivityRecord.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

struct System;
class ActivityLogFile;
class Runtime;
class RetrieveSession;
class DownloadSession;

// What the program saw and did, as records of time, category and text: the
// link's transitions, the retrieves and downloads, the takes and gains sent,
// the map changes the switcher reports, the panel connections, every message
// a box showed. The records go to the log file (on its own thread) at once
// and to the activity window in batches, a few times a second, so that a
// burst of records never holds the event loop.
//
// The records of what the run itself did and was told to do (its start and
// end, every command, lock, send and session) go to a second file of their
// own, "activity-commands.log", as well: a flood of records from peers
// (refused connections, a chattering switcher) rotates "activity.log" but
// never those. In memory the records are bounded in number and in bytes,
// each text cut to kMaxTextChars.
class ActivityLog final : public QObject {
    Q_OBJECT
public:
    // Records kept in memory for the window; the file keeps them all.
    static constexpr int kKept = 50000;
    // ...and at most this many bytes of their texts.
    static constexpr qint64 kKeptBytes = 24 * 1024 * 1024;
    // A record's text is cut to this many characters (with "…").
    static constexpr int kMaxTextChars = 4000;
    // The file of the run's own records.
    static constexpr const char* kCommandsFile = "activity-commands.log";
    // Whether records of `category` go to the commands file too.
    static bool isCommandRecord(const QString& category);
    // How often the window hears of new records.
    static constexpr int kBatchMs = 100;
    // At most this many new records reach the window in one turn of the
    // event loop; the rest follow a few milliseconds later.
    static constexpr int kAnnounceMax = 1000;
    static constexpr int kFollowUpMs = 2;
    // Map changes within this time of the first are gathered into one record.
    static constexpr int kMapGatherMs = 1000;
    // At most this many outputs are named in one gathered map record.
    static constexpr int kMapOutputsNamed = 32;

    // The log file goes to `folder` (none when it is empty).
    explicit ActivityLog(const QString& folder, QObject* parent = nullptr);
    ~ActivityLog() override;
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    // The per-user data folder ($XDG_DATA_HOME/Tolkctl/, or
    // ~/.local/share/Tolkctl/), where a run keeps its log.
    static QString userFolder();

    // Records what the live state reports (link, map changes and every
    // `noted` record) and the sessions the run begins.
    void watch(System& sys);
    void watchSessions(Runtime& rt);

    void append(const QString& category, const QString& text);
    // A message a box showed (or its replacement, the message sink).
    void recordMessage(const QString& title, const QString& text, const QString& detail = {});

    // The records in memory, oldest first; seq rises by one from front().
    const std::deque<ActivityRecord>& records() const { return m_records; }
    // The record numbered `seq`, or null when it is no longer (or not yet) kept.
    const ActivityRecord* record(qint64 seq) const;
    // The number of the newest record appended (0 before the first).
    qint64 lastSeq() const { return m_nextSeq - 1; }
    // The number of the newest record the window has been told of.
    qint64 announcedSeq() const { return m_announced; }
    // The categories seen so far, in the order they first came.
    const QStringList& categories() const { return m_categories; }
    ActivityLogFile* file() const { return m_file.get(); }
    ActivityLogFile* commandsFile() const { return m_commands.get(); }

    // Tells the window of what is pending now instead of at the next batch,
    // and sums up the map changes gathered (tests, shutdown).
    void flushBatch();

signals:
    // Records up to `lastSeq` may be shown; those before `firstKept` are gone.
    void recordsAppended(qint64 lastSeq, qint64 firstKept);
    void categoryAdded(const QString& category);
    // A log file cannot take records (said once until it takes them again).
    void fileFailed(const QString& text);

private:
    void announce();
    void mapChanged(int output, int mode);
    void gatherTick();
    void watchRetrieve(RetrieveSession& s);
    void watchDownload(DownloadSession& s);
    void checkFiles();

    System* m_sys = nullptr;
    std::unique_ptr<ActivityLogFile> m_file;
    std::unique_ptr<ActivityLogFile> m_commands;
    bool m_fileFailed = false;  // said, and not yet taking records again
    std::deque<ActivityRecord> m_records;
    qint64 m_recordBytes = 0;
    QStringList m_categories;
    qint64 m_nextSeq = 1;
    qint64 m_announced = 0;
    QTimer m_batch;
    QTimer m_gather;
    // The outputs changed since the first change of the second, each as it
    // stands after its latest change, and how many changes came.
    QMap<int, QString> m_gathered;
    int m_gatheredChanges = 0;
    QMap<int, QString> m_lastReported;  // by output, its last recorded state
};
