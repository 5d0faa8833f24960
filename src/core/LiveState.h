#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

// Which of the switcher's tables a frame holds. The two label tables share
// one frame type; the handler that took the frame in tells them apart.
enum class SwitcherTable : uint8_t {
    None,          // not said
    OutputLabels,  // Label of every station
    InputLabels,   // InLabel of every station
    Optos,         // the programming of every opto
    Inhibits,      // the inhibited inputs of one output
    Relays,        // the XY relays of one output
    Buttons,       // the buttons of one station
    Crosspoints,   // the crosspoints of one output
    Gains,         // the gain of every input
    Tally,         // which output modules answer
};

// One frame from the switcher as the inbound handlers took it in (or
// refused it): what the retrieve list and the activity log show of it, and
// what a listener needs to know which frame it was without reading the text.
struct FrameReport {
    uint8_t type = 0;                           // the frame's type byte (FrameType, serial/FrameCodec.h)
    int station = 0;                            // the station or output it carries; 0 for a table of all
    QString description;                        // "Station 12 Button Data", "Output Alpha Labels"
    int bytes = 0;                              // its length
    int status = 0;                             // 0 stored; else why not (checksum, size, channel, end byte)
    SwitcherTable table = SwitcherTable::None;  // the table it holds, with `station` its number

    bool stored() const { return status == 0; }
};
Q_DECLARE_METATYPE(FrameReport)

// The switcher's live state as signals: the serial side emits them when a
// frame changes what the switcher holds, and the views (and any other
// observer: a log, a test) connect to them. Logic never names a view.
class LiveState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // One output's crosspoints and mode byte as the switcher reported them;
    // `output` is kAllStations when the whole map is to be shown again.
    void mapChanged(int output, int mode);
    // The input gains (GainMap).
    void gainsChanged();
    // The output module tally (KdtTally).
    void tallyChanged();
    // The link supervision's verdict changed: the switcher answers or not.
    void linkChanged(bool up);
    // A frame from the switcher was taken in (or refused).
    void frameReported(const FrameReport& frame);
    // A table sender wrote one more field or label character: the progress
    // tick a running download counts.
    void sendProgress();
    // Something an operator may want to read back later, as one record of
    // the activity log: a category (for example "Link", "Retrieve",
    // "Download", "Send", "Take", "Gain", "Map", "Panel", "Message",
    // "Database") and a text.
    void noted(const QString& category, const QString& text);
};
