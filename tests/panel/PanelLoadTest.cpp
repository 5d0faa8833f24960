// 32 panels on loopback while the switcher streams crosspoint changes over
// the (fake) serial line: every panel gets every forwarded map message, in
// order, and the event loop keeps running. The longest stall is printed, not
// asserted: it depends on the machine.
#include "serial/Frames.h"

#include "PanelHarness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// One list of 64 changes is both input and expected result: each entry is encoded as a switcher
// frame and fed to the fake port by a timer, and the replies each client decodes are compared with
// the same list. The sending timer, the stall meter and the clients all run on the event loop that
// spinUntil turns, so a measured stall includes the clients' own work. The panels must be
// identified before the stream starts, so that each can be held to the full list.
constexpr int kPanels = 32;
constexpr int kChanges = 64;
constexpr int kStreamIntervalMs = 5;

struct Change {
    int output;
    int mode;
    std::vector<int> inputs;
};

// Since 7 and 64 share no factor, k from 0 to 63 hits each output once, so a lost or swapped
// message shows at its index. For k = 10 the output is 70 % 64 + 1 = 7, the mode 0 and the inputs
// 11 and 43, in ascending order as the comparison needs them.
Change changeNumber(int k)
{
    Change c;
    c.output = (k * 7) % 64 + 1;
    c.mode = k % 2 ? 0x02 : 0x00;
    c.inputs = {k % 32 + 1, k % 32 + 33};
    return c;
}

QByteArray frameOf(const Change& c)
{
    XpointMapFrame f;
    f.mode = c.mode;
    f.output = c.output;
    f.inputs = QString(64, QLatin1Char('0'));
    // Inputs count from 1 and characters from 0: inputs 11 and 43 set characters 10 and 42.
    for (int i : c.inputs) f.inputs[i - 1] = QLatin1Char('1');
    return BuildXpointMapFrame(f, FrameCounts{});
}

// The longest time between two turns of the event loop, measured with a
// 1 ms timer.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // After a 20 ms block Qt gives one timeout, not twenty, so a stall shows as one long
            // gap.
            longestNs = std::max(longestNs, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    qint64 longestNs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

}  // namespace

TEST(PanelLoad, ThirtyTwoPanelsReceiveEveryMapChangeInOrder)
{
    PanelHarness h;
    h.sys.m.IpConnectionsPerPeer = kPanels;  // every panel comes from loopback
    ASSERT_TRUE(h.listen());
    std::vector<std::unique_ptr<TestPanel>> panels;
    for (int k = 0; k < kPanels; ++k) {
        panels.push_back(std::make_unique<TestPanel>(h.tcpPort()));
        ASSERT_TRUE(panels.back()->waitGreeted());
        ASSERT_TRUE(panels.back()->identify(h, k + 1, 51));
    }
    ASSERT_EQ(h.sys.m.PanelCount, kPanels);

    // What each panel must read, in this order.
    std::vector<Change> expected;
    for (int k = 0; k < kChanges; ++k) expected.push_back(changeNumber(k));

    std::vector<std::vector<Change>> got(kPanels);
    auto readAll = [&] {
        for (int p = 0; p < kPanels; ++p) {
            PanelReplyReader::Reply r;
            QByteArray& rx = panels[static_cast<size_t>(p)]->received;
            while (PanelReplyReader::readReply(rx, r) == PanelReplyReader::ReadStatus::Ok) {
                // A forwarded change carries a single output, so other replies and maps of several
                // outputs are skipped.
                if (r.kind != PanelReplyReader::Reply::Kind::XpointMap || r.outputs.size() != 1) continue;
                got[static_cast<size_t>(p)].push_back(
                    {r.outputs[0].output, r.outputs[0].mode, r.outputs[0].inputs});
            }
        }
    };

    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    QTimer simulator;
    QObject::connect(&simulator, &QTimer::timeout, [&] {
        if (sent < kChanges) h.port.receive(frameOf(expected[static_cast<size_t>(sent++)]));
    });
    // The 64 changes are in after about 320 ms, but pacing at 75 ms each needs 4800 ms, so most of
    // them have to wait in the service.
    simulator.start(kStreamIntervalMs);

    const bool complete = spinUntil(
        [&] {
            readAll();
            for (const auto& g : got)
                if (g.size() < expected.size()) return false;
            return true;
        },
        30000);
    const qint64 deliveredMs = clock.elapsed();
    simulator.stop();

    ASSERT_TRUE(complete) << "sent " << sent;
    for (int p = 0; p < kPanels; ++p) {
        SCOPED_TRACE(p + 1);
        const std::vector<Change>& g = got[static_cast<size_t>(p)];
        ASSERT_EQ(g.size(), expected.size());
        for (size_t k = 0; k < g.size(); ++k) {
            EXPECT_EQ(g[k].output, expected[k].output) << "message " << k;
            EXPECT_EQ(g[k].mode, expected[k].mode) << "message " << k;
            EXPECT_EQ(g[k].inputs, expected[k].inputs) << "message " << k;
        }
    }
    EXPECT_TRUE(h.ui.messages.empty());

    std::printf(
        "[ load     ] %d panels x %d map changes streamed every %d ms: all received in "
        "order after %lld ms (pacing floor %d ms); longest event-loop stall %.1f ms "
        "(goal < 20 ms)\n",
        kPanels, kChanges, kStreamIntervalMs, static_cast<long long>(deliveredMs), kChanges * 75,
        static_cast<double>(meter.longestNs) / 1e6);
    RecordProperty("longest_stall_us", static_cast<int>(meter.longestNs / 1000));
}
