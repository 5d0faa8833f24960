// The serial frame decoder with every inbound handler behind it, on a real
// configuration database. The first input byte chooses the counts and the
// session flags; the rest arrives as received chunks.
//
// Checked besides the sanitizers: the receive buffer stays within its cap,
// every step on a buffer holding an end byte makes progress, and the shared
// cursor is back on its row after every frame.
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "serial/Decoder.h"
#include "support/RecordingUi.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Run {
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<ConfigDatabase> db;
    RecordingUi ui;
    System sys;
};

Run* g_run = nullptr;

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_run = new Run;
    g_run->app = std::make_unique<QCoreApplication>(*argc, *argv);
    g_run->sys.m.AppPath = g_run->dir.path() + QLatin1Char('/');
    g_run->db = std::make_unique<ConfigDatabase>(g_run->sys.m.AppPath);
    g_run->sys.ui = &g_run->ui;
    if (!OpenConfigDatabase(g_run->sys, *g_run->db)) std::abort();
    // The database is thrown away: no need to wait for the disk.
    QSqlQuery q(g_run->db->connection());
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    q.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    System& sys = g_run->sys;
    SystemModel& m = sys.m;
    const uint8_t flags = data[0];
    // Low bits: channels and stations in steps of 8; high bits: a running
    // retrieve, a connected panel. Counts that start-up would refuse are
    // tried too (flag bit pattern 0 0 in both fields gives 8).
    m.ChannelCount = static_cast<int16_t>(8 * (1 + (flags & 7)));
    m.StationCount = static_cast<int16_t>(8 * (1 + ((flags >> 3) & 7)));
    m.LabelCount = 128;
    m.ButtonCount = 32;
    m.RelayCount = 64;
    m.OptoCount = 64;
    m.RetrieveActive = (flags & 0x40) != 0;
    m.PanelCount = (flags & 0x80) != 0 ? 1 : 0;
    m.MapComplete = false;
    m.sizeXpointArrays();
    m.SerialRxBuffer.clear();
    g_run->ui.retrieveRows.clear();
    g_run->ui.messages.clear();
    g_run->ui.xmapUpdates.clear();

    m.StationsRs->seek(static_cast<int>(1 + size % 128));
    const TableCursor::Bookmark mark = m.StationsRs->bookmark();

    auto step = [&] {
        const QByteArray before = m.SerialRxBuffer;
        DecodeSerialFrame(sys);
        check(m.StationsRs->bookmark() == mark);
        check(m.SerialRxBuffer.size() <= kSerialRxCap);
        if (before.contains(static_cast<char>(0xFF))) check(m.SerialRxBuffer.size() < before.size());
    };

    // The input after the flags arrives in chunks whose sizes it chooses
    // itself (byte value % 64 + 1 of each chunk's first byte), one decoder
    // step per chunk as in the receive event.
    size_t pos = 1;
    while (pos < size) {
        const size_t chunk = std::min<size_t>(size - pos, data[pos] % 64 + 1);
        AppendSerialBytes(
            m, QByteArray(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(chunk)));
        pos += chunk;
        step();
    }
    // Then the decode timer drains the rest: at most one byte or frame a step.
    for (qsizetype n = m.SerialRxBuffer.size() + 1; n > 0 && !m.SerialRxBuffer.isEmpty(); --n) step();
    // What is left can only be a frame still waiting for its end byte.
    if (!m.SerialRxBuffer.isEmpty()) {
        check(!m.SerialRxBuffer.contains(static_cast<char>(0xFF)));
        check((static_cast<uint8_t>(m.SerialRxBuffer.at(0)) & 0x80) != 0);
    }
    return 0;
}
