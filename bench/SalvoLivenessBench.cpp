// Which salvo is live, kept as the map changes: the tracker's work for one
// map frame of the switcher's (one output changed) with 256 salvos of all 64
// outputs each, against the time that frame takes on the 57600-baud line
// ("x_wire": 1000 means the tracker keeps up with a thousand times the
// frames the line can carry); and the work of a change of the whole picture
// (the link going down and up: every salvo against the whole map) and of
// the salvos read again after a store.
#include "control/OperatorCommands.h"
#include "control/SalvoLiveness.h"
#include "control/Salvos.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/SalvoTable.h"
#include "serial/Frames.h"
#include "serial/SwitcherLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr double kWireBytesPerSecond = 57600.0 / 10.0;
constexpr int kSalvos = 256;

struct LivenessRun {
    QTemporaryDir dir;
    std::unique_ptr<ConfigDatabase> db;
    System sys;
    std::unique_ptr<SwitcherLink> link;
    std::unique_ptr<OperatorCommands> commands;
    std::unique_ptr<Salvos> salvos;

    LivenessRun()
    {
        sys.m.AppPath = dir.path() + QLatin1Char('/');
        db = std::make_unique<ConfigDatabase>(sys.m.AppPath);
        if (!OpenConfigDatabase(sys, *db)) std::abort();
        SystemModel& m = sys.m;
        m.StationCount = m.ChannelCount = 64;
        m.sizeXpointArrays();
        m.LinkState = {1, 1, 0};
        m.MapComplete = true;
        link = std::make_unique<SwitcherLink>(sys);
        commands = std::make_unique<OperatorCommands>(sys, *link);
        salvos = std::make_unique<Salvos>(sys, *commands);
        // Each salvo covers every output, each output two inputs of its own.
        std::vector<Salvo> all;
        for (int k = 0; k < kSalvos; ++k) {
            Salvo s;
            s.name = QStringLiteral("Salvo %1").arg(k, 3, 10, QLatin1Char('0'));
            for (int o = 1; o <= 64; ++o) s.outputs[o] = {0, {1 + (o + k) % 64, 1 + (o + k + 7) % 64}};
            all.push_back(std::move(s));
        }
        DbError err;
        if (!SalvoTable::write(db->connection(), all, &err)) std::abort();
        salvos->liveness().reload();
        if (salvos->liveness().states().size() != kSalvos) std::abort();
    }
};

void BM_LivenessOneMapFrame(benchmark::State& state)
{
    LivenessRun run;
    SystemModel& m = run.sys.m;
    const double frameBytes =
        static_cast<double>(BuildXpointMapFrame({0, 1, QString(64, QLatin1Char('0'))}, FrameCounts{}).size());
    int changes = 0;
    QObject::connect(&run.salvos->liveness(), &SalvoLiveness::changed, [&changes] { ++changes; });
    int k = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        // One crosspoint of one output made or broken, as a map frame stores it.
        const int output = 1 + k % 64;
        const int input = 1 + (k / 64) % 64;
        m.XpointMap.at(output, input) = m.XpointMap.at(output, input) == 1 ? 0 : 1;
        emit run.sys.live.mapChanged(output, 0);
        ++k;
    }
    const double perChange = static_cast<double>(clock.nsecsElapsed()) * 1e-9 / static_cast<double>(k);
    state.counters["salvos"] = kSalvos;
    state.counters["x_wire"] = frameBytes / kWireBytesPerSecond / perChange;
    benchmark::DoNotOptimize(changes);
}

void BM_LivenessLinkDownAndUp(benchmark::State& state)
{
    LivenessRun run;
    for (auto _ : state) {
        run.sys.m.LinkState[0] = 0;
        emit run.sys.live.linkChanged(false);
        run.sys.m.LinkState[0] = 1;
        emit run.sys.live.linkChanged(true);
    }
    state.counters["salvos"] = kSalvos;
}

void BM_LivenessSalvosReadAgain(benchmark::State& state)
{
    LivenessRun run;
    for (auto _ : state) emit run.salvos->changed();
    state.counters["salvos"] = kSalvos;
}

BENCHMARK(BM_LivenessOneMapFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessLinkDownAndUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessSalvosReadAgain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
