#pragma once

#include "core/ConfigChanges.h"
#include "core/LiveState.h"
#include "core/SystemModel.h"

class Ui;
class SerialPort;

// The one context of a run: the shared model and the seams to the outside.
// Created by main (or by a test) and passed by reference to every component.
// The services are not owned here; whoever builds the System wires them.
struct System {
    SystemModel m;
    // The live state's signals (map, gains, tally, link, frames taken in).
    LiveState live;
    // What was just stored in the configuration in use (labels, buttons,
    // inhibits, whole stations), whoever stored it.
    ConfigChanges changes;
    Ui* ui = nullptr;
    SerialPort* port = nullptr;
    // Where window placements are stored; empty = the per-user native store.
    QString placementFile;
    // Why AppPath is the folder it is, for the about view and the manual
    // ("the program folder", "the per-user data folder", ...; DataFolder).
    QString dataFolderReason;

    bool isViewOpen(const QString& name) const;
};
