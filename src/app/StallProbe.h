#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

// A measuring hook for the benchmarks: a timer on the event loop that ticks
// every few milliseconds and records how late each tick came. A late tick is
// a stall: something (a slot, a paint, a database query) held the one thread
// for that long, and the serial port, the panel sockets and the windows all
// waited. The figures are written to a file now and then, on request and when
// the probe goes, so that a run that dies still leaves its last figures.
//
// Off unless the environment variable ORV_STALL_PROBE names the file.
class StallProbe final : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5;
    // Upper bounds of the lateness classes (ms); the last class is open.
    static constexpr std::array<int, 7> kBounds = {1, 2, 5, 10, 20, 50, 100};

    struct Figures {
        int64_t ticks = 0;
        int64_t longestNs = 0;    // the latest tick's lateness beyond the interval
        int64_t longestAtNs = 0;  // when it ended, on the monotonic clock
        std::array<int64_t, kBounds.size() + 1> classes{};
    };

    explicit StallProbe(QString file, QObject* parent = nullptr);
    ~StallProbe() override;
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The probe that ORV_STALL_PROBE asks for, already ticking; null when the
    // variable is not set.
    static std::unique_ptr<StallProbe> fromEnvironment();

    void start();
    // Everything since the probe started.
    const Figures& total() const { return m_total; }
    // Since the last call (or the start); starts a new window.
    Figures takeWindow();
    // Writes the figures to the file (replacing it). False when it cannot.
    bool write() const;
    static QString describe(const Figures& f);

private:
    void tick();

    QString m_file;
    QTimer m_timer;
    int64_t m_lastNs = 0;
    int64_t m_sinceWriteNs = 0;
    Figures m_total;
    Figures m_window;
};
