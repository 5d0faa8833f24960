// Repaint cost of the crosspoint map during a full map refresh: the switcher
// sends one 0xF3 frame per output and each one repaints its output's row.
// Measured on a 64 x 64 grid shown offscreen at a size where every cell is
// visible, so each repaint really paints. Reported as ratios:
//   vs_full_grid  time of the 64 row repaints / time of one whole-grid repaint
//                 (about 1 when a row costs 1/64 of the grid)
//   of_wire_time  time of the 64 row repaints / time the 64 frames take on the
//                 line at 57600 baud (the share of the refresh the program is busy)
#include "control/OperatorCommands.h"
#include "control/Presets.h"
#include "control/SalvoRecall.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/ConfigDatabase.h"
#include "serial/SwitcherLink.h"
#include "views/common/PresetMode.h"
#include "views/common/ViewHost.h"
#include "views/xmap/FrmXmap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kChannels = 64;
// 23 bytes a frame, 10 bits a byte on the line.
constexpr double kWireSecondsFor64Frames = kChannels * 23 * 10 / 57600.0;

class QuietUi final : public Ui {
public:
    void showMessage(const QString&, Icon, const QString&, const QString&) override {}
    void setStatusText(const QString&) override {}
    bool isViewOpen(const QString&) const override { return true; }
};

class BenchHost final : public ViewHost {
public:
    BenchHost()
    {
        sys.ui = &ui;
        sys.m.AppPath = dir.path() + QLatin1Char('/');
        sys.m.StationCount = kChannels;
        sys.m.ChannelCount = kChannels;
        sys.m.LabelCount = 128;
        sys.m.sizeXpointArrays();
        opened = OpenConfigDatabase(sys, db);
        m_link = std::make_unique<SwitcherLink>(sys);
        m_commands = std::make_unique<OperatorCommands>(sys, *m_link);
        m_recall = std::make_unique<SalvoRecall>(sys, *m_commands);
        m_presets = std::make_unique<Presets>(sys, *m_commands, *m_recall);
    }
    System& system() override { return sys; }
    SwitcherLink& link() override { return *m_link; }
    OperatorCommands& operatorCommands() override { return *m_commands; }
    Presets& presets() override { return *m_presets; }
    PresetMode& presetMode() override { return m_presetMode; }
    bool runCommand(const QString&) override { return false; }
    void showDownloadDialog(DownloadKind) override {}
    void placeChild(QWidget*, const QString&) override {}
    void saveChildPlacement(QWidget*, const QString&) override {}

    QTemporaryDir dir;
    QuietUi ui;
    System sys;
    ConfigDatabase db{dir.path() + QLatin1Char('/')};
    std::unique_ptr<SwitcherLink> m_link;
    std::unique_ptr<OperatorCommands> m_commands;
    std::unique_ptr<SalvoRecall> m_recall;
    std::unique_ptr<Presets> m_presets;
    PresetMode m_presetMode;
    bool opened = false;
};

// A new pattern on output o for round `round`, so every repaint changes cells.
void setRow(SystemModel& m, int o, int round)
{
    for (int i = 1; i <= kChannels; ++i) m.XpointMap.at(o, i) = ((o + i + round) % 3 == 0) ? 1 : 0;
}

void BM_MapRefresh64Rows(benchmark::State& state)
{
    BenchHost host;
    if (!host.opened) {
        state.SkipWithError("database did not open");
        return;
    }
    FrmXmap view(host);
    view.resize(1420, 1500);  // every cell on screen
    view.show();
    QApplication::processEvents();

    // Each round: the 64 row repaints of a map refresh, then one whole-grid
    // repaint of the same size of change, so both see the same machine load.
    int round = 0;
    double rowsNs = 0;
    double fullNs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int o = 1; o <= kChannels; ++o) {
            setRow(host.sys.m, o, round);
            view.updateXmap(o, 0);
            QApplication::processEvents();  // the frame's repaint, before the next frame
        }
        const auto rows = static_cast<double>(t.nsecsElapsed());
        state.SetIterationTime(rows / 1e9);
        ++round;

        state.PauseTiming();
        for (int o = 1; o <= kChannels; ++o) setRow(host.sys.m, o, round);
        t.restart();
        view.updateXmap(9999, 0);
        QApplication::processEvents();
        const auto full = static_cast<double>(t.nsecsElapsed());
        ++round;
        state.ResumeTiming();

        rowsNs = rowsNs == 0 ? rows : std::min(rowsNs, rows);
        fullNs = fullNs == 0 ? full : std::min(fullNs, full);
    }
    state.counters["vs_full_grid"] = rowsNs / fullNs;
    state.counters["of_wire_time"] = rowsNs / (kWireSecondsFor64Frames * 1e9);
    state.counters["full_grid_ms"] = fullNs / 1e6;
    state.counters["64_rows_ms"] = rowsNs / 1e6;
}
BENCHMARK(BM_MapRefresh64Rows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
