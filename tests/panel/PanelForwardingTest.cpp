// What the switcher's frames bring to connected panels, byte for byte: the
// map message of each output the switcher reports, the output label table
// when the switcher's has been stored whole, the station list and the button
// table once the last station's buttons have come; nothing for the other
// tables, for a refused frame or for a map change the switcher did not send.
#include "panel/StationTables.h"
#include "serial/Frames.h"

#include "PanelHarness.h"

#include <gtest/gtest.h>

namespace {

QByteArray mapFrameOf(int output, int input)
{
    XpointMapFrame f;
    f.output = output;
    f.inputs = QString(64, QLatin1Char('0'));
    f.inputs[input - 1] = QLatin1Char('1');
    return BuildXpointMapFrame(f, FrameCounts{});
}

QByteArray labelFrameOf(int kind, const QByteArray& each, int count)
{
    LabelTableFrame f;
    f.kind = kind;
    for (int i = 0; i < count; ++i) f.labels.push_back(each);
    return BuildLabelTableFrame(f, FrameCounts{});
}

QByteArray buttonFrameOf(int station)
{
    ButtonFrame f;
    f.station = station;
    for (int b = 1; b <= 32; ++b)
        f.buttons.push_back({b == 1 ? 254 : 255, 65 - b, Schema::flagString(64, b)});
    return BuildButtonFrame(f, FrameCounts{});
}

// The messages the service builds from what the run holds now.
struct Expected {
    explicit Expected(PanelHarness& h) : m(h.sys.m), rs(*h.sys.m.StationsRs) {}

    QByteArray map(int output) const
    {
        QByteArray out;
        PanelMessages::BuildError error;
        EXPECT_TRUE(
            PanelMessages::xpointMap(m.XpointMap, m.XpointModes, m.ChannelCount, output, 1, out, error));
        return out;
    }
    QByteArray outputLabels() const
    {
        std::vector<PanelMessages::LabelEntry> labels;
        QByteArray out;
        PanelMessages::BuildError error;
        EXPECT_TRUE(StationTables::readLabels(rs, LabelTable::Outputs, m.ChannelCount, labels, error));
        EXPECT_TRUE(PanelMessages::alphaTable(LabelTable::Outputs, labels, out, error));
        return out;
    }
    QByteArray buttonTables() const
    {
        QByteArray stations;
        QByteArray table;
        std::vector<PanelMessages::ButtonEntry> buttons;
        PanelMessages::BuildError error;
        EXPECT_TRUE(PanelMessages::stationList(m.ChannelCount, stations, error));
        EXPECT_TRUE(StationTables::readButtons(rs, m.ChannelCount, buttons, error));
        EXPECT_TRUE(PanelMessages::buttonTable(m.ChannelCount, buttons, table, error));
        return stations + table;
    }

    const SystemModel& m;
    TableCursor& rs;
};

}  // namespace

TEST(PanelForwarding, EveryPanelGetsTheBytesOfTheSwitchersFramesInOrder)
{
    PanelHarness h;
    ASSERT_TRUE(h.listen());
    TestPanel first(h.tcpPort());
    ASSERT_TRUE(first.waitGreeted());
    ASSERT_TRUE(first.identify(h, 1));
    TestPanel second(h.tcpPort());
    ASSERT_TRUE(second.waitGreeted());
    ASSERT_TRUE(second.identify(h, 2));
    const Expected expected(h);
    const FrameCounts counts = FrameCounts::of(h.sys.m);

    // The frames of a change and a retrieve, in one burst: the decoder takes
    // one a turn.
    QByteArray badMap = mapFrameOf(9, 9);
    badMap[badMap.size() - 2] = static_cast<char>((badMap.at(badMap.size() - 2) + 1) & 0x7F);
    h.port.receive(mapFrameOf(5, 2) + labelFrameOf(kInputLabels, "In      ", 128) +
                   labelFrameOf(kOutputLabels, "Out     ", 128) + buttonFrameOf(63) + buttonFrameOf(64));
    // The messages' sizes do not depend on what they hold; their bytes are
    // built once the frames are stored.
    const qsizetype burst = (expected.map(5) + expected.outputLabels() + expected.buttonTables()).size();
    ASSERT_TRUE(first.waitForBytes(burst));
    ASSERT_TRUE(second.waitForBytes(burst));
    QByteArray want = expected.map(5) + expected.outputLabels() + expected.buttonTables();

    // Once those have gone (an answer still waiting would take in a newer
    // one of its kind): the last station's relays, an inhibit map and a
    // refused frame bring nothing, nor does a change of the map the switcher
    // did not send (the demonstration's takes make them); the switcher's next
    // map frame is forwarded.
    h.sys.m.XpointMap.at(7, 1) = 1;
    emit h.sys.live.mapChanged(7, 0);
    h.port.receive(BuildRelayFrame({64, QString(counts.relays, QLatin1Char('1'))}, counts) +
                   BuildInhibitFrame({3, Schema::flagString(64, 4)}, counts) + badMap + mapFrameOf(64, 12));
    ASSERT_TRUE(first.waitForBytes(burst + expected.map(64).size()));
    ASSERT_TRUE(second.waitForBytes(burst + expected.map(64).size()));
    want += expected.map(64);
    EXPECT_EQ(first.received, want);
    EXPECT_EQ(second.received, want);
}
