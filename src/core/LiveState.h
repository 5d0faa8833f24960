#pragma once

#include <QObject>
#include <QString>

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
    // A frame from the switcher was taken in (or refused), as the retrieve
    // list describes it: its description, its length and its status.
    void frameReported(const QString& description, int bytes, int status);
    // A table sender wrote one more field or label character: the progress
    // tick a running download counts.
    void sendProgress();
    // Something an operator may want to read back later, as one record of
    // the activity log: a category (for example "Link", "Retrieve",
    // "Download", "Send", "Take", "Gain", "Map", "Panel", "Message",
    // "Database") and a text.
    void noted(const QString& category, const QString& text);
};
