// A configuration table the switcher sends, decoded from the line, is
// announced on System::changes once it is stored, and only then; every frame
// is reported with its type and station.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/InboundHandlers.h"
#include "serial/SwitcherLink.h"
#include "support/ChangeLog.h"

#include <QSignalSpy>

#include <functional>

namespace {

using ConfigChangesFromTheLine = SerialTest;

// All cases share one link, log and spy and run in order, so whatever one case leaves behind would
// show up as a failure in the next.
TEST_F(ConfigChangesFromTheLine, EachStoredTableIsAnnouncedWithWhatItCoversAndAFailedOneIsNot)
{
    // Not called by name below, but it must exist before port.receive(): it takes the bytes from
    // the port to the decoder.
    SwitcherLink link(sys);
    ChangeLog log(sys.changes);
    QSignalSpy frames(&sys.live, &LiveState::frameReported);
    // The builders take their table sizes from the same model the decoder uses, so the frames have
    // the length it expects.
    const FrameCounts c = FrameCounts::of(sys.m);
    const int labels = sys.m.LabelCount;

    // Each label must be exactly eight bytes, padded with spaces, as in "Desk    ".
    auto labelTable = [&](int kind, const QByteArray& each) {
        LabelTableFrame f;
        f.kind = kind;
        for (int i = 0; i < labels; ++i) f.labels.push_back(each);
        return BuildLabelTableFrame(f, c);
    };
    // Each button carries the flag of its own station: for station 7, flag 7 of StationCount is
    // set.
    auto buttonTable = [&](int station) {
        ButtonFrame f;
        f.station = station;
        for (int b = 1; b <= sys.m.ButtonCount; ++b)
            f.buttons.push_back({254, 1, Schema::flagString(sys.m.StationCount, station)});
        return BuildButtonFrame(f, c);
    };
    auto optoTable = [&] {
        OptoFrame f;
        for (int k = 0; k < sys.m.OptoCount; ++k) f.optos.push_back({254, 1, 1, Schema::flagString(64, 2)});
        return BuildOptoFrame(f, c);
    };

    struct Case {
        const char* name;
        QByteArray frame;
        QStringList announced;
        FrameType type;
        int station;
        int status;
    };
    // The announcement names what was stored, not the frame type. Relays of output 9 come out as
    // buttons(9), and opto data as the buttons of all stations. Station is 0 for tables that
    // belong to no single station. An empty list means that nothing may be announced, though the
    // frame is still reported with its failed status.
    const Case cases[] = {
        {"output labels",
         labelTable(kOutputLabels, "Desk    "),
         {QStringLiteral("labels(Outputs,1,%1)").arg(labels)},
         FrameType::LabelTable,
         0,
         StatusOk},
        {"input labels",
         labelTable(kInputLabels, "Mic     "),
         {QStringLiteral("labels(Inputs,1,%1)").arg(labels)},
         FrameType::LabelTable,
         0,
         StatusOk},
        {"buttons of station 7",
         buttonTable(7),
         {QStringLiteral("buttons(7)")},
         FrameType::ButtonData,
         7,
         StatusOk},
        {"inhibits of output 5",
         BuildInhibitFrame({5, Schema::flagString(64, 3)}, c),
         {QStringLiteral("inhibits(5)")},
         FrameType::InhibitMap,
         5,
         StatusOk},
        {"relays of output 9",
         BuildRelayFrame({9, Schema::flagString(sys.m.RelayCount, 4)}, c),
         {QStringLiteral("buttons(9)")},
         FrameType::RelayAssignments,
         9,
         StatusOk},
        {"opto data",
         optoTable(),
         {QStringLiteral("buttons(%1)").arg(kAllStations)},
         FrameType::OptoData,
         0,
         StatusOk},
        {"buttons with a wrong checksum",
         withWrongChecksum(buttonTable(8)),
         {},
         FrameType::ButtonData,
         8,
         StatusFailedCsum},
        {"inhibits with a wrong checksum",
         withWrongChecksum(BuildInhibitFrame({6, QString()}, c)),
         {},
         FrameType::InhibitMap,
         6,
         StatusFailedCsum},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        frames.clear();
        // The frame is decoded within this call, so the results can be checked at once without a
        // decode tick.
        port.receive(k.frame);
        EXPECT_EQ(log.take(), k.announced);
        // Stops the test here if no report came, since at(0) below needs one.
        ASSERT_EQ(frames.count(), 1);
        // The first index picks the emission, the second its argument.
        const auto report = frames.at(0).at(0).value<FrameReport>();
        EXPECT_EQ(report.type, static_cast<uint8_t>(k.type));
        EXPECT_EQ(report.station, k.station);
        EXPECT_EQ(report.status, k.status);
        EXPECT_EQ(report.bytes, k.frame.size());
    }
    // What was announced is what a listener reads back.
    EXPECT_EQ(field(7, Schema::buttonType(1)), QStringLiteral("254"));
    EXPECT_EQ(field(5, QStringLiteral("Inhibits")), Schema::flagString(64, 3));
    // The last row shows that the table was stored to its end. "Mic     " and not "Desk    " shows
    // that input and output labels have separate columns.
    EXPECT_EQ(field(labels, QStringLiteral("InLabel")), QStringLiteral("Mic     "));
}

TEST_F(ConfigChangesFromTheLine, AListenerReadsTheNewValueWhenItHearsTheSignal)
{
    SwitcherLink link(sys);
    QString seen;
    // Sender and context are the same object, so the lambda runs inside the emit, while the frame
    // is still being handled.
    QObject::connect(&sys.changes, &ConfigChanges::inhibitsChanged, &sys.changes,
                     [&](int output) { seen = field(output, QStringLiteral("Inhibits")); });
    port.receive(BuildInhibitFrame({12, Schema::flagString(64, 40)}, FrameCounts::of(sys.m)));
    // Were the signal sent before the row was written, the listener would have read the old
    // inhibits here.
    EXPECT_EQ(seen, Schema::flagString(64, 40));
}

TEST_F(ConfigChangesFromTheLine, ALabelTableCutShortAnnouncesTheRowsItStored)
{
    // A table of 130 labels for 128 rows: the 128 rows keep what came in.
    sys.m.LabelCount = 130;
    // The log is attached after LabelCount is raised; the frame below is built for 130 labels as
    // well, so its length fits and only the rows run out.
    ChangeLog log(sys.changes);
    LabelTableFrame f;
    f.kind = kOutputLabels;
    for (int i = 0; i < sys.m.LabelCount; ++i) f.labels.push_back("Partial ");
    // False does not mean that nothing was stored: the first 128 labels are in the table, and
    // listeners must hear of them.
    EXPECT_FALSE(ReceiveAlphaLabels(sys, BuildLabelTableFrame(f, FrameCounts::of(sys.m))));
    // The range ends at the last row written, 128, and not at the 130 labels the frame carried.
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("labels(Outputs,1,128)")});
}

}  // namespace
