#include "app/StallProbe.h"

#include "core/AtomicFile.h"

#include <QFile>

#include <chrono>
#include <cstdio>

namespace {

constexpr int64_t kMs = 1'000'000;
// The file is refreshed this often while the program runs.
constexpr int64_t kWriteEveryNs = 1000 * kMs;

// The monotonic clock, which the benchmark scripts read too.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void add(StallProbe::Figures& f, int64_t lateNs, int64_t atNs)
{
    ++f.ticks;
    if (lateNs > f.longestNs) {
        f.longestNs = lateNs;
        f.longestAtNs = atNs;
    }
    size_t c = 0;
    while (c < StallProbe::kBounds.size() && lateNs >= StallProbe::kBounds[c] * kMs) ++c;
    ++f.classes[c];
}

}  // namespace

StallProbe::StallProbe(QString file, QObject* parent) : QObject(parent), m_file(std::move(file))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
}

StallProbe::~StallProbe() { write(); }

std::unique_ptr<StallProbe> StallProbe::fromEnvironment()
{
    const QString file = qEnvironmentVariable("ORV_STALL_PROBE");
    if (file.isEmpty()) return nullptr;
    auto probe = std::make_unique<StallProbe>(file);
    probe->start();
    return probe;
}

void StallProbe::start()
{
    // The first tick only sets the mark: the work before the event loop ran
    // (start-up) is not a stall of the loop.
    m_lastNs = 0;
    m_timer.start();
}

void StallProbe::tick()
{
    const int64_t now = nowNs();
    if (m_lastNs != 0) {
        const int64_t late = std::max<int64_t>(0, now - m_lastNs - kIntervalMs * kMs);
        add(m_total, late, now);
        add(m_window, late, now);
    }
    m_lastNs = now;
    if (now - m_sinceWriteNs >= kWriteEveryNs) {
        m_sinceWriteNs = now;
        write();
    }
}

StallProbe::Figures StallProbe::takeWindow()
{
    const Figures f = m_window;
    m_window = Figures{};
    return f;
}

QString StallProbe::describe(const Figures& f)
{
    QString classes;
    int low = 0;
    for (size_t c = 0; c < f.classes.size(); ++c) {
        const QString high = c < kBounds.size() ? QString::number(kBounds[c]) : QString();
        classes += QStringLiteral(" %1-%2:%3").arg(low).arg(high).arg(f.classes[c]);
        if (c < kBounds.size()) low = kBounds[c];
    }
    return QStringLiteral("ticks %1 longest_ms %2 at_ns %3 classes_ms%4")
        .arg(f.ticks)
        .arg(static_cast<double>(f.longestNs) / kMs, 0, 'f', 3)
        .arg(f.longestAtNs)
        .arg(classes);
}

bool StallProbe::write() const
{
    // Written beside and renamed over, so a reader never sees half a file;
    // not synced to the disk, which could hold the event loop for tens of
    // milliseconds: the probe must not make stalls.
    const QByteArray text = (QStringLiteral("interval_ms %1\n").arg(kIntervalMs) + QStringLiteral("total ") +
                             describe(m_total) + QLatin1Char('\n'))
                                .toUtf8();
    DbError error;
    return AtomicFile::write(m_file, text, &error, AtomicFile::Access::Shared,
                             AtomicFile::Durability::Unsynced);
}
