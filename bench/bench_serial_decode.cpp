// Decoding what the switcher sends, against the time the same bytes take on
// the 57600-baud line (10 bits a byte: 5760 bytes a second). The counter
// "x_wire" is that ratio: 10 means the program decodes ten times faster than
// the line can deliver. A full retrieve stores every table in a real
// configuration database in a temporary folder, as the program does.
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "serial/Decoder.h"
#include "serial/Frames.h"
#include "support/RecordingUi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr double kWireBytesPerSecond = 57600.0 / 10.0;

QByteArray label(const QString& text) { return text.toLatin1().leftJustified(8, ' '); }

// What the switcher sends in answer to 0xE7, for the content of a new
// database: both label tables, the gains, the optos, the inhibits and relays
// of every output and the buttons of every station.
QByteArray retrieveStream(const FrameCounts& c)
{
    LabelTableFrame out{kOutputLabels, {}}, in{kInputLabels, {}};
    for (int n = 1; n <= c.labels; ++n) {
        out.labels.push_back(label(QStringLiteral("Sta. %1").arg(n, 3, 10, QLatin1Char('0'))));
        in.labels.push_back(label(QStringLiteral("Inpt %1").arg(n, 3, 10, QLatin1Char('0'))));
    }
    QByteArray s = BuildLabelTableFrame(out, c) + BuildLabelTableFrame(in, c);
    s += BuildGainSettingsFrame({std::vector<int>(static_cast<size_t>(c.channels), 64)}, c);
    OptoFrame optos;
    for (int i = 1; i <= c.optos; ++i) optos.optos.push_back({254, i, i, Schema::flagString(64, i)});
    s += BuildOptoFrame(optos, c);
    for (int o = 1; o <= c.channels; ++o) s += BuildInhibitFrame({o, Schema::flagString(c.channels, o)}, c);
    for (int o = 1; o <= c.channels; ++o) s += BuildRelayFrame({o, QString(c.relays, QLatin1Char('0'))}, c);
    for (int n = 1; n <= c.stations; ++n) {
        ButtonFrame f;
        f.station = n;
        for (int b = 1; b <= c.buttons; ++b) f.buttons.push_back({0, b, Schema::flagString(c.stations, b)});
        s += BuildButtonFrame(f, c);
    }
    return s;
}

// The live state the poll asks for: one map frame per output, then the tally.
QByteArray mapStream(const FrameCounts& c)
{
    QByteArray s;
    for (int o = 1; o <= c.channels; ++o)
        s += BuildXpointMapFrame({2, o, Schema::flagString(c.channels, 65 - o)}, c);
    TallyFrame t;
    t.values.fill(1);
    return s + BuildTallyFrame(t);
}

struct Run {
    QTemporaryDir dir;
    std::unique_ptr<ConfigDatabase> db;
    RecordingUi ui;
    System sys;

    Run()
    {
        sys.m.AppPath = dir.path() + QLatin1Char('/');
        db = std::make_unique<ConfigDatabase>(sys.m.AppPath);
        sys.ui = &ui;
        if (!OpenConfigDatabase(sys, *db)) std::abort();
        SystemModel& m = sys.m;
        m.StationCount = m.ChannelCount = 64;
        m.LabelCount = 128;
        m.ButtonCount = 32;
        m.RelayCount = m.OptoCount = 64;
        m.sizeXpointArrays();
    }
};

void decodeAll(benchmark::State& state, const QByteArray& stream, bool retrieve)
{
    Run run;
    SystemModel& m = run.sys.m;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        m.RetrieveActive = retrieve;
        m.SerialRxBuffer = stream;
        int frames = 0;
        while (!m.SerialRxBuffer.isEmpty()) frames += DecodeSerialFrame(run.sys) ? 1 : 0;
        run.ui.retrieveRows.clear();
        benchmark::DoNotOptimize(frames);
    }
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    const double bytes = static_cast<double>(stream.size());
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["stream_bytes"] = bytes;
    state.counters["wire_s"] = bytes / kWireBytesPerSecond;
    // Seconds of wire decoded per second of decoding (wall clock, since the
    // database writes wait for the disk).
    state.counters["x_wire"] =
        bytes / kWireBytesPerSecond * static_cast<double>(state.iterations()) / elapsed;
}

void BM_DecodeFullRetrieve(benchmark::State& state) { decodeAll(state, retrieveStream(FrameCounts{}), true); }
void BM_DecodeMapAndTally(benchmark::State& state) { decodeAll(state, mapStream(FrameCounts{}), false); }

BENCHMARK(BM_DecodeFullRetrieve)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeMapAndTally)->Unit(benchmark::kMicrosecond);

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
