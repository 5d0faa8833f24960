#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Writes one buffer to many native sockets at once, spread over a few worker
// threads and the calling thread. The kernel's part of a send on loopback
// (the receiver's side runs in the sender's call) is about 14 µs: one thread
// alone takes 14 ms to put an event on a thousand connections, several do it
// in a fraction of that.
//
// Each send is non-blocking and takes what the kernel takes; the caller gets
// back, per socket, how many bytes went (-1 on an error) and queues the rest
// itself. write() returns only once every socket has been tried, so that
// between two calls the sockets are the caller's alone: nothing else may
// write to them while a call runs, and a socket with bytes still queued
// elsewhere must not be given (its bytes would overtake them).
class FanOutWriter final {
public:
    // Workers beside the calling thread; none when `workers` is 0 (every
    // send is made by the caller). Started on the first large write.
    explicit FanOutWriter(int workers);
    ~FanOutWriter();
    FanOutWriter(const FanOutWriter&) = delete;
    FanOutWriter& operator=(const FanOutWriter&) = delete;

    // Workers for this process: one less than the processors it may run on,
    // at most `most`.
    static int workersForThisMachine(int most);

    // Sends `size` bytes at `data` to each of `sockets`; `sent` is resized
    // to match and holds what each took. Fewer sockets than
    // kSpreadFrom are written by the calling thread alone.
    void write(const char* data, size_t size, const std::vector<int>& sockets, std::vector<ssize_t>& sent);

    int workers() const { return m_workerCount; }

    // Below this the wake-up of the workers costs more than it saves.
    static constexpr size_t kSpreadFrom = 48;

private:
    void startWorkers();
    void work();
    // Takes chunks of the job until none is left.
    void drain();

    const int m_workerCount;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    uint64_t m_generation = 0;  // one a job; a worker joins each job once
    bool m_open = false;        // a job is under way: workers may join it
    int m_active = 0;           // workers inside the job
    bool m_stopping = false;

    // The job; set under the mutex before it opens.
    const char* m_data = nullptr;
    size_t m_size = 0;
    const int* m_sockets = nullptr;
    ssize_t* m_sent = nullptr;
    size_t m_count = 0;
    std::atomic<size_t> m_next{0};
};
