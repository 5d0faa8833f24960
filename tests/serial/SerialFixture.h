#pragma once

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

// A run with a new database in a temporary program folder, counts as start-up
// sets them, a recording screen, a fake port (open) and the whole label
// tables the serial side says it stored (ConfigChanges::labelTableReceived).
class SerialTest : public ::testing::Test, protected TestSystem {
protected:
    void SetUp() override
    {
        sys.m.ComPort = 2;
        QObject::connect(&sys.changes, &ConfigChanges::labelTableReceived, &context,
                         [this](LabelTable table) { labelTables.push_back(table); });
        ASSERT_TRUE(opened);
        ASSERT_TRUE(port.isOpen());
    }

    SqlTableCursor& rs() { return db.stations(); }
    QString field(int station, const QString& name) { return stationText(rs(), station, name); }
    void setField(int station, const QString& name, const QVariant& value)
    {
        storeStationField(rs(), station, name, value);
    }

    QObject context;
    std::vector<LabelTable> labelTables;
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
