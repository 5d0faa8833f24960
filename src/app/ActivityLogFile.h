#pragma once

#include "app/ActivityRecord.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// The activity log on disk: "activity.log" (or another name) in a folder,
// appended one line a record, and rotated when the next line would take it
// past its size limit ("activity.log" becomes "activity.log.1", and so on;
// the oldest goes). The writing runs on a thread of its own, so that a slow
// disk never holds the event loop; each line is one write to the file, with
// no buffer in the program, so a killed program leaves every record it had
// handed over up to the last complete line.
//
// A file that cannot take the records (a full disk, a stalled mount, a pipe
// put in the file's place) is never waited on: the records waiting for it
// are bounded in bytes, those beyond the bound are counted and the count is
// written once the file takes records again, and the end of the run waits
// a short while for the writer, never for ever.
class ActivityLogFile final {
public:
    static constexpr int64_t kMaxBytes = 1024 * 1024;
    static constexpr int kFiles = 5;  // the current file and four older ones
    static constexpr int64_t kMaxQueuedBytes = 32 * 1024 * 1024;
    // How long the end of the run waits for records still queued.
    static constexpr int kStopWaitMs = 2000;

    explicit ActivityLogFile(QString folder, int64_t maxBytes = kMaxBytes, int files = kFiles,
                             QString name = QStringLiteral("activity.log"),
                             int64_t maxQueued = kMaxQueuedBytes);
    // Writes what is still queued, waiting at most kStopWaitMs; a writer
    // stuck in the file is left behind (it ends with the process).
    ~ActivityLogFile();
    ActivityLogFile(const ActivityLogFile&) = delete;
    ActivityLogFile& operator=(const ActivityLogFile&) = delete;

    // Queues a record; returns at once (the line is made on the writer).
    // Beyond the queue's bound the record is counted as lost instead.
    void append(const ActivityRecord& record);
    // Waits until everything queued so far has been written, at most
    // `timeoutMs` (negative: as long as it takes). False on the timeout.
    bool flush(int timeoutMs = -1);

    // The current file, and file `n` of the rotation (0 = the current one).
    QString path(int n = 0) const;
    // The last failure to open or write the file (empty while all is well).
    QString lastError() const;
    // Records that were not written: the queue was full, or the file did
    // not take them.
    int64_t lost() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    // Shared with the writer thread, which may outlive this object.
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
