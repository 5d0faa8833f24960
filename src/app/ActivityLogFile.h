#pragma once

#include "app/ActivityRecord.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// The activity log on disk: "activity.log" in a folder, appended one line a
// record, and rotated when the next line would take it past its size limit
// ("activity.log" becomes "activity.log.1", and so on; the oldest goes).
// The writing runs on a thread of its own, so that a slow disk never holds
// the event loop; each line is one write to the file, with no buffer in the
// program, so a killed program leaves every record it had handed over up to
// the last complete line.
class ActivityLogFile final {
public:
    static constexpr int64_t kMaxBytes = 1024 * 1024;
    static constexpr int kFiles = 5;  // the current file and four older ones

    explicit ActivityLogFile(QString folder, int64_t maxBytes = kMaxBytes, int files = kFiles);
    // Writes what is still queued, then ends the thread.
    ~ActivityLogFile();
    ActivityLogFile(const ActivityLogFile&) = delete;
    ActivityLogFile& operator=(const ActivityLogFile&) = delete;

    // Queues a record; returns at once (the line is made on the writer).
    void append(const ActivityRecord& record);
    // Waits until everything queued so far has been written (tests, shutdown).
    void flush();

    // The current file, and file `n` of the rotation (0 = the current one).
    QString path(int n = 0) const;
    // The last failure to open or write the file (empty while all is well).
    QString lastError() const;

private:
    void run();
    void writeLine(const QByteArray& line);
    bool openFile();
    void rotate();

    const QString m_folder;
    const int64_t m_maxBytes;
    const int m_files;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<ActivityRecord> m_queue;  // formatted by the writer
    bool m_stopping = false;
    bool m_writing = false;
    QString m_error;

    // The writer thread's own.
    int m_fd = -1;
    int64_t m_size = 0;

    std::thread m_thread;  // last: it starts once everything above is made
};
