#pragma once

#include "core/Tables.h"

// What the serial side asks of the panel service: forwarding of the switcher's
// changes to connected panels and the panel half of the decode timer. The
// panel service implements it; the serial code calls it only while
// PanelCount > 0. Target kAllStations means every panel slot.
class PanelLink {
public:
    virtual ~PanelLink() = default;

    virtual void SendXpointMap(int first, int count, int target) = 0;
    virtual void SendAlphaTable(LabelTable table, int target) = 0;
    virtual void SendButtonTables(int target) = 0;

    // One tick of the decode timer for the panel slots: decode at most one
    // message per slot with buffered bytes and age stale buffers. Returns true
    // while any slot still holds undecoded bytes (the timer stays on).
    virtual bool decodeTick() = 0;
};
