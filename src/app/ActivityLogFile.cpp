/*
 * Writes activity records to a size-limited, rotating file on a thread of its own, so that callers
 * do not wait for the disk. append() puts a record in a queue bounded in bytes; run() takes the
 * whole queue at once, formats it and writes it with the mutex released. Records that find the
 * queue full or fail to be written are counted, and the count is written to the file once it takes
 * lines again. The destructor lets the writer empty the queue, but waits only a limited time.
 */
#include "app/ActivityLogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Owned jointly by the ActivityLogFile and its thread, so it lasts until both have let go. The
// mutex guards the queue, the counters, the flags and the error text. The folder, name and limits
// are set before the thread starts and then only read, so they need no lock.
struct ActivityLogFile::State {
    QString folder;
    QString name;
    int64_t maxBytes = kMaxBytes;
    int files = kFiles;
    int64_t maxQueued = kMaxQueuedBytes;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    std::deque<ActivityRecord> queue;  // formatted by the writer
    int64_t queuedBytes = 0;
    int64_t lost = 0;           // records dropped since the run began
    int64_t lostUnwritten = 0;  // of them, not yet said in the file
    bool stopping = false;
    bool writing = false;
    bool done = false;
    QString error;

    // The writer thread's own.
    int fd = -1;
    int64_t size = 0;

    // Number 0 is the file being written; path(2) is its name with ".2" added.
    QString path(int n) const
    {
        const QString base = QDir(folder).filePath(name);
        return n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
    }
    // Takes the mutex itself, so the caller must not hold it; a std::mutex cannot be locked twice
    // by one thread.
    void fail(const QString& why)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        error = QStringLiteral("%1: %2").arg(path(0), why);
    }
    bool openFile();
    void rotate();
    bool writeLine(const QByteArray& line);
};

namespace {

// An estimate for the queue limit, not the length of the written line: 4 characters of category
// and 50 of text count as 64 + 108 = 172.
int64_t recordBytes(const ActivityRecord& r) { return 64 + 2 * (r.category.size() + r.text.size()); }

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

ActivityLogFile::ActivityLogFile(QString folder, int64_t maxBytes, int files, QString name, int64_t maxQueued)
    : m_state(std::make_shared<State>())
{
    m_state->folder = std::move(folder);
    m_state->name = std::move(name);
    m_state->maxBytes = maxBytes;
    m_state->files = files < 1 ? 1 : files;
    m_state->maxQueued = maxQueued;
    m_thread = std::thread([state = m_state] { run(state); });
}

ActivityLogFile::~ActivityLogFile()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // The writer leaves its loop only when this is set and the queue is empty, so records already
    // queued are still tried.
    m_state->stopping = true;
    m_state->wake.notify_one();
    const bool ended = m_state->written.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                                 [this] { return m_state->done; });
    lock.unlock();
    // A writer stuck in a write that does not return keeps its own share of
    // the state and ends with the process.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

QString ActivityLogFile::path(int n) const { return m_state->path(n); }

QString ActivityLogFile::lastError() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->error;
}

int64_t ActivityLogFile::lost() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lost;
}

void ActivityLogFile::append(const ActivityRecord& record)
{
    State& s = *m_state;
    bool wasEmpty = false;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        const int64_t bytes = recordBytes(record);
        // A full queue drops the new record rather than making the caller wait.
        if (s.queuedBytes + bytes > s.maxQueued) {
            ++s.lost;
            ++s.lostUnwritten;
            return;
        }
        wasEmpty = s.queue.empty();
        s.queue.push_back(record);
        s.queuedBytes += bytes;
    }
    // The writer only sleeps on an empty queue: one wake-up per burst.
    if (wasEmpty) s.wake.notify_one();
}

bool ActivityLogFile::flush(int timeoutMs)
{
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    // Drained means that each queued record was tried; those the file refused are in the lost
    // count.
    const auto drained = [&s] { return (s.queue.empty() && !s.writing) || s.done; };
    if (timeoutMs < 0) {
        s.written.wait(lock, drained);
        return true;
    }
    return s.written.wait_for(lock, std::chrono::milliseconds(timeoutMs), drained);
}

void ActivityLogFile::run(const std::shared_ptr<State>& state)
{
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
        if (s.queue.empty() && s.stopping) break;
        std::deque<ActivityRecord> batch;
        // Taking the queue and setting `writing` happen under one lock, so flush() cannot see an
        // empty queue while the batch is still unwritten. The batch no longer counts towards the
        // queue limit, so callers can fill a new queue meanwhile.
        batch.swap(s.queue);
        s.queuedBytes = 0;
        s.writing = true;
        lock.unlock();
        int64_t failed = 0;
        bool lastOk = true;
        for (const ActivityRecord& record : batch) {
            QByteArray line = record.line().toUtf8();
            line.append('\n');
            lastOk = s.writeLine(line);
            if (!lastOk) ++failed;
        }
        lock.lock();
        s.lost += failed;
        s.lostUnwritten += failed;
        // Once the file takes records again it says how many it missed.
        if (lastOk && s.lostUnwritten > 0) {
            const int64_t missed = s.lostUnwritten;
            ActivityRecord note;
            note.msecs = QDateTime::currentMSecsSinceEpoch();
            note.category = QStringLiteral("Program");
            note.text =
                QStringLiteral("%1 records were not written to this file: it did not take them").arg(missed);
            lock.unlock();
            QByteArray line = note.line().toUtf8();
            line.append('\n');
            const bool said = s.writeLine(line);
            lock.lock();
            // Subtracted rather than set to zero, because append() may have dropped more while the
            // lock was released. With 5 told and 2 dropped meanwhile, 2 remain for the next note.
            if (said) s.lostUnwritten -= missed;
        }
        s.writing = false;
        if (s.queue.empty()) s.written.notify_all();
    }
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.done = true;
    s.written.notify_all();
}

bool ActivityLogFile::State::openFile()
{
    if (fd >= 0) return true;
    QDir().mkpath(folder);
    const QByteArray file = QFile::encodeName(path(0));
    // Not blocking: a pipe put in the file's place without a reader must not
    // hold the writer in open().
    fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        fail(errnoText());
        return false;
    }
    struct stat st {};
    // A device, or a pipe that does have a reader, opens without error and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        fail(QStringLiteral("not a regular file"));
        return false;
    }
    // What earlier runs left in the file counts towards the size limit.
    size = st.st_size;
    return true;
}

void ActivityLogFile::State::rotate()
{
    ::close(fd);
    fd = -1;
    // Goes from the highest number down so that each name is free before it is needed. With 3
    // files, ".1" becomes ".2" and then the current file becomes ".1". With 1 file the loop does
    // nothing and the file is deleted below.
    for (int n = files - 1; n >= 1; --n) {
        const QByteArray from = QFile::encodeName(path(n - 1));
        const QByteArray to = QFile::encodeName(path(n));
        ::rename(from.constData(), to.constData());  // replaces the oldest
    }
    if (files == 1) ::unlink(QFile::encodeName(path(0)).constData());
}

bool ActivityLogFile::State::writeLine(const QByteArray& line)
{
    if (!openFile()) return false;
    // With a limit of 1000 and 950 bytes written, a line of 50 still fits and one of 60 rotates
    // first. An empty file takes a line of any length, since rotating would gain nothing.
    if (size > 0 && size + line.size() > maxBytes) {
        rotate();
        if (!openFile()) return false;
    }
    const char* data = line.constData();
    qsizetype left = line.size();
    // write() may take only part of the line, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errnoText());
            // The file is opened again for the next record: a disk that was
            // full may have room again.
            ::close(fd);
            fd = -1;
            return false;
        }
        data += n;
        left -= n;
        size += n;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    error.clear();
    return true;
}
