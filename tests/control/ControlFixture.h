#pragma once

#include "control/OperatorCommands.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "serial/Frames.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/StartUpState.h"
#include "support/StationStore.h"
#include "support/TestFolder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

inline bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// A flag string of 64 zeros: an output that hears no input.
inline QString none() { return QString(64, QLatin1Char('0')); }

// A run with a new database in a temporary program folder, counts as start-up
// sets them, a recording screen, a fake port (open), the switcher link on it
// and the run's operator commands; the activity log's records are kept by
// category.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sys.m.AppPath = folder.path();
        sys.m.ComPort = 2;
        sys.ui = &ui;
        ui.watch(sys);
        sys.port = &port;
        ASSERT_TRUE(OpenConfigDatabase(sys, db));
        applyStartUpCounts(sys.m);
        ASSERT_TRUE(port.open(QStringLiteral("/dev/fake")));
        link = std::make_unique<SwitcherLink>(sys);
        link->setPollEnabled(false);  // only what the commands write goes out
        commands = std::make_unique<OperatorCommands>(sys, *link);
        QObject::connect(&sys.live, &LiveState::noted, &context,
                         [this](const QString& category, const QString& text) {
                             records << category + QStringLiteral(" | ") + text;
                         });
        port.takeWritten();
    }

    TableCursor& rs() { return *sys.m.StationsRs; }
    void setField(int station, const QString& name, const QVariant& value)
    {
        storeStationField(rs(), station, name, value);
    }
    QString field(int station, const QString& name) { return stationText(rs(), station, name); }
    // The records of one category, without it.
    QStringList recordsOf(const QString& category) const
    {
        QStringList out;
        const QString prefix = category + QStringLiteral(" | ");
        for (const QString& r : records)
            if (r.startsWith(prefix)) out << r.mid(prefix.size());
        return out;
    }
    // The switcher reports output `output` through the line.
    void switcherReports(int output, const QString& inputs, int mode = 0)
    {
        port.receive(BuildXpointMapFrame({mode, output, inputs}, FrameCounts{}));
        while (!sys.m.SerialRxBuffer.isEmpty()) link->decodeTick();
    }

    TestFolder folder;
    ConfigDatabase db{folder.path()};
    RecordingUi ui;
    FakeSerialPort port;
    System sys;
    std::unique_ptr<SwitcherLink> link;
    std::unique_ptr<OperatorCommands> commands;
    QObject context;
    QStringList records;
};
