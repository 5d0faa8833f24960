#pragma once

#include "core/PanelLink.h"
#include "serial/FrameCodec.h"
#include "serial/Frames.h"
#include "support/StationStore.h"
#include "support/TestSystem.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

// Bytes from a list of numbers, for fixtures written as on the wire.
inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

inline QByteArray zeros(int n) { return QByteArray(n, '\0'); }

// What the serial side asked of the panel service.
class RecordingPanel final : public PanelLink {
public:
    void SendXpointMap(int first, int count, int target) override
    {
        xpointMaps.push_back({first, count, target});
    }
    void SendAlphaTable(LabelTable table, int target) override
    {
        alphaTables.push_back({static_cast<int>(table), target, 0});
    }
    void SendButtonTables(int target) override { buttonTables.push_back(target); }
    bool decodeTick() override
    {
        ++decodeTicks;
        if (busyTicks == 0) return false;
        --busyTicks;
        return true;
    }

    struct Call {
        int a, b, c;
    };
    std::vector<Call> xpointMaps;
    std::vector<Call> alphaTables;
    std::vector<int> buttonTables;
    int decodeTicks = 0;
    int busyTicks = 0;  // decodeTick reports waiting bytes this many more times
};

// A run with a new database in a temporary program folder, counts as start-up
// sets them, a recording screen, a fake port (open) and a recording panel
// service (not listening until PanelCount is raised).
class SerialTest : public ::testing::Test, protected TestSystem {
protected:
    void SetUp() override
    {
        sys.m.ComPort = 2;
        sys.panel = &panel;
        ASSERT_TRUE(opened);
        ASSERT_TRUE(port.isOpen());
    }

    TableCursor& rs() { return *sys.m.StationsRs; }
    QString field(int station, const QString& name) { return stationText(rs(), station, name); }
    void setField(int station, const QString& name, const QVariant& value)
    {
        storeStationField(rs(), station, name, value);
    }

    RecordingPanel panel;
};

// Output `output`'s map frame with `inputs` (a 64-character flag string)
// made in `mode`.
inline QByteArray mapFrame(int output, const QString& inputs, int mode = 0)
{
    return BuildXpointMapFrame({mode, output, inputs}, FrameCounts{});
}

// The frame with its checksum off by one.
inline QByteArray withWrongChecksum(QByteArray frame)
{
    frame[frame.size() - 2] = static_cast<char>((frame.at(frame.size() - 2) + 1) & 0x7F);
    return frame;
}
