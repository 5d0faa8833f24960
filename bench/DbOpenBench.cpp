// Cost on the event loop of opening the configuration database at start-up.
// Each round opens three fresh program folders in turn, so all three see the
// same machine and disk load:
//   image     a first run with the default image (the program's way)
//   built     a first run that builds the master table by table and syncs it
//   later     a later run: the master is there and is copied
// The writer thread of the image run is joined outside the timing, as the
// program joins it only at shutdown. Reported (medians over the rounds):
//   vs_later  image / later (about 1 when a first run costs what any run costs)
//   vs_built  image / built
//   image_master_ms  from the start of the image run's open until its master
//                    is on the disk (the writer thread joined)
// and, for a later run, the check of the master that start-up waits for
// before the open (on its own thread, started and joined):
//   check_vs_open  check / open of the same folder (what the check adds to
//                  the database's part of start-up)
#include "db-image/DefaultImage.h"
#include "db/ConfigDatabase.h"
#include "db/ConfigurationCheckJob.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Nanoseconds of one ConfigDatabase::open in a fresh folder; `prepare` runs
// first, untimed. Negative when the open failed. `untilClosed` gets the time
// until close() has returned as well.
template <typename Prepare>
double timedOpen(const ConfigDatabase::ImageSource& image, Prepare prepare, double* untilClosed = nullptr)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/');
    prepare(path);
    ConfigDatabase db(path, image);
    DbError err;
    QElapsedTimer t;
    t.start();
    const bool ok = db.open(&err);
    const auto ns = static_cast<double>(t.nsecsElapsed());
    db.close();
    if (untilClosed) *untilClosed = static_cast<double>(t.nsecsElapsed());
    return ok ? ns : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstRunOpen(benchmark::State& state)
{
    const ConfigDatabase::ImageSource image = DefaultDatabaseImage;
    const auto nothing = [](const QString&) {};
    const auto masterThere = [&](const QString& path) {
        ConfigDatabase first(path, image);
        DbError err;
        first.open(&err);
        first.saveBack();
    };
    std::vector<double> fromImage, built, later, durable;
    for (auto _ : state) {
        double closed = 0;
        const double ns = timedOpen(image, nothing, &closed);
        state.SetIterationTime(ns / 1e9);
        state.PauseTiming();
        built.push_back(timedOpen(ConfigDatabase::ImageSource(), nothing));
        later.push_back(timedOpen(image, masterThere));
        fromImage.push_back(ns);
        durable.push_back(closed);
        state.ResumeTiming();
        if (ns < 0 || built.back() < 0 || later.back() < 0) {
            state.SkipWithError("the database did not open");
            return;
        }
    }
    const double i = median(fromImage), b = median(built), l = median(later);
    state.counters["image_ms"] = i / 1e6;
    state.counters["built_ms"] = b / 1e6;
    state.counters["later_ms"] = l / 1e6;
    state.counters["image_master_ms"] = median(durable) / 1e6;
    state.counters["vs_later"] = i / l;
    state.counters["vs_built"] = i / b;
}
BENCHMARK(BM_FirstRunOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

void BM_MasterCheck(benchmark::State& state)
{
    const ConfigDatabase::ImageSource image = DefaultDatabaseImage;
    std::vector<double> checks, opens;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        {
            ConfigDatabase first(path, image);
            DbError err;
            first.open(&err);
            first.saveBack();
        }
        QElapsedTimer t;
        t.start();
        ConfigurationCheckJob job(path + QString::fromLatin1(Schema::kMasterName), {}, {});
        const bool fits = job.wait().fits();
        const auto check = static_cast<double>(t.nsecsElapsed());
        state.SetIterationTime(check / 1e9);
        state.PauseTiming();
        ConfigDatabase db(path, image);
        DbError err;
        t.restart();
        const bool opened = db.open(&err);
        opens.push_back(static_cast<double>(t.nsecsElapsed()));
        checks.push_back(check);
        db.close();
        state.ResumeTiming();
        if (!fits || !opened) {
            state.SkipWithError("the master did not pass its check or did not open");
            return;
        }
    }
    state.counters["check_ms"] = median(checks) / 1e6;
    state.counters["open_ms"] = median(opens) / 1e6;
    state.counters["check_vs_open"] = median(checks) / median(opens);
}
BENCHMARK(BM_MasterCheck)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
