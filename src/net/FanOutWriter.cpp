#include "net/FanOutWriter.h"

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

// Sockets a thread takes at a time: small enough that a thread the machine
// holds back leaves little to wait for, large enough that the others do not
// meet at the counter on every send.
constexpr size_t kChunk = 8;

ssize_t SendAll(int socket, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(socket, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && done == 0) return -1;
        break;  // the kernel's buffer is full: the rest is the caller's to queue
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

FanOutWriter::FanOutWriter(int workers) : m_workerCount(std::max(0, workers)) {}

FanOutWriter::~FanOutWriter()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

int FanOutWriter::workersForThisMachine(int most)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 1;
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) cpus = CPU_COUNT(&set);
    return std::clamp(cpus - 1, 0, most);
}

void FanOutWriter::startWorkers()
{
    m_threads.reserve(static_cast<size_t>(m_workerCount));
    for (int k = 0; k < m_workerCount; ++k) m_threads.emplace_back([this] { work(); });
}

void FanOutWriter::write(const char* data, size_t size, const std::vector<int>& sockets,
                         std::vector<ssize_t>& sent)
{
    sent.assign(sockets.size(), 0);
    if (sockets.size() < kSpreadFrom || m_workerCount == 0) {
        for (size_t k = 0; k < sockets.size(); ++k) sent[k] = SendAll(sockets[k], data, size);
        return;
    }
    if (m_threads.empty()) startWorkers();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_data = data;
        m_size = size;
        m_sockets = sockets.data();
        m_sent = sent.data();
        m_count = sockets.size();
        m_next.store(0, std::memory_order_relaxed);
        ++m_generation;
        m_open = true;
    }
    m_wake.notify_all();
    drain();
    // Every chunk is taken; only those a worker is still sending are waited
    // for, never a worker that has not woken yet (it finds the job closed).
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open = false;
    m_idle.wait(lock, [this] { return m_active == 0; });
    m_data = nullptr;
    m_sockets = nullptr;
    m_sent = nullptr;
    m_count = 0;
}

void FanOutWriter::drain()
{
    for (;;) {
        const size_t from = m_next.fetch_add(kChunk, std::memory_order_relaxed);
        if (from >= m_count) return;
        const size_t to = std::min(m_count, from + kChunk);
        for (size_t k = from; k < to; ++k) m_sent[k] = SendAll(m_sockets[k], m_data, m_size);
    }
}

void FanOutWriter::work()
{
    uint64_t joined = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || (m_open && m_generation != joined); });
        if (m_stopping) return;
        joined = m_generation;
        ++m_active;
        lock.unlock();
        drain();
        lock.lock();
        if (--m_active == 0) m_idle.notify_all();
    }
}
