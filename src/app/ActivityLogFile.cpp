/*
 * Writes records to disk on a second thread: append() puts them in m_queue, run() takes the whole
 * queue at once, and writeLine() writes each line, opening or rotating the file as needed. The
 * queue, both flags and m_error are shared under m_mutex, while m_fd and m_size belong to the
 * writer until the destructor has joined it. flush() waits on m_written, which run() signals when
 * it has caught up.
 */
#include "app/ActivityLogFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ActivityLogFile::ActivityLogFile(QString folder, int64_t maxBytes, int files)
    : m_folder(std::move(folder)),
      m_maxBytes(maxBytes),
      m_files(files < 1 ? 1 : files),
      m_thread([this] { run(); })
{
}

ActivityLogFile::~ActivityLogFile()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so the writer cannot miss it between testing its condition and
        // falling asleep.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
}

QString ActivityLogFile::path(int n) const
{
    const QString base = QDir(m_folder).filePath(QStringLiteral("activity.log"));
    return n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
}

QString ActivityLogFile::lastError() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void ActivityLogFile::append(const ActivityRecord& record)
{
    bool wasEmpty = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back(record);
    }
    // The writer only sleeps on an empty queue: one wake-up per burst.
    if (wasEmpty) m_wake.notify_one();
}

void ActivityLogFile::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough: the batch run() swapped out may still be on its way to the
    // disk.
    m_written.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void ActivityLogFile::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // A stop request with records still queued goes round again, so the queue is emptied
        // before the thread ends.
        if (m_queue.empty() && m_stopping) break;
        std::deque<ActivityRecord> batch;
        batch.swap(m_queue);
        m_writing = true;
        // The disk work runs unlocked: append() does not wait for it, and openFile() and
        // writeLine() take this mutex themselves to set m_error, which would deadlock otherwise.
        lock.unlock();
        for (const ActivityRecord& record : batch) {
            QByteArray line = record.line().toUtf8();
            line.append('\n');
            writeLine(line);
        }
        lock.lock();
        m_writing = false;
        if (m_queue.empty()) m_written.notify_all();
    }
    m_written.notify_all();
}

bool ActivityLogFile::openFile()
{
    if (m_fd >= 0) return true;
    QDir().mkpath(m_folder);
    const QByteArray name = QFile::encodeName(path());
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_error = QStringLiteral("%1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // An existing log is continued, so its present size counts towards the limit.
    m_size = ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
    return true;
}

void ActivityLogFile::rotate()
{
    ::close(m_fd);
    m_fd = -1;
    // The highest number goes first, so no file is overwritten before it has moved on: with five
    // files .3 becomes .4, then .2 becomes .3, down to activity.log becoming .1.
    for (int n = m_files - 1; n >= 1; --n) {
        const QByteArray from = QFile::encodeName(path(n - 1));
        const QByteArray to = QFile::encodeName(path(n));
        ::rename(from.constData(), to.constData());  // replaces the oldest
    }
    if (m_files == 1) ::unlink(QFile::encodeName(path()).constData());
}

void ActivityLogFile::writeLine(const QByteArray& line)
{
    if (!openFile()) return;
    // The test for an empty file lets a line longer than the limit through, as rotating would gain
    // no room for it.
    if (m_size > 0 && m_size + line.size() > m_maxBytes) {
        rotate();
        if (!openFile()) return;
    }
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_error = QStringLiteral("%1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        data += n;
        left -= n;
        m_size += n;
    }
}
