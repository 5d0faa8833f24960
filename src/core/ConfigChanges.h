#pragma once

#include "core/Tables.h"

#include <QMetaType>
#include <QObject>

// What has just been stored in the configuration in use (the Stations rows
// of the working copy), as signals. Whoever stores emits once the store is
// done: a view's edit, a table the switcher sent, a label import, a restore
// or an open of a configuration. The views that show the data refresh from
// them; no view tells another. Station, output and input numbers are 1-based.
class ConfigChanges final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Any field of stations first .. first + count - 1 may have changed (a
    // whole configuration came into use).
    void stationsChanged(int first, int count);
    // The labels of one table (with their Hidden flags) of stations first ..
    // first + count - 1.
    void labelsChanged(LabelTable table, int first, int count);
    // The programming of one station: its buttons, its relays or its opto
    // (kAllStations: of every station).
    void buttonsChanged(int station);
    // The inhibited inputs of one output (kAllStations: of every output).
    void inhibitsChanged(int output);
    // The switcher sent the label table `table` and every label of it is
    // stored (after labelsChanged). A table it sent that could be stored only
    // in part is told by labelsChanged alone.
    void labelTableReceived(LabelTable table);
};

Q_DECLARE_METATYPE(LabelTable)
