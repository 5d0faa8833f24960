#pragma once

#include "views/buttons/ButtonsStore.h"

// The opto and relay programming of the station the shared cursor stands on.
// An opto keeps the button rules (OptoFirst = lowest selected position, none
// selected makes it Inactive with OptoFirst 1) but applies them only when a
// position changes.
class OptoEditor final {
public:
    explicit OptoEditor(ButtonsStore& store) : m_store(store) {}

    int type() const;
    int channel() const;
    QString stations() const;
    QString relays() const;

    // Each stores at once; false when the store failed.
    bool setPosition(int k, bool on);
    bool chooseOperation(int c);
    bool setChannel(int channel);
    bool setRelay(int r, bool on);

private:
    ButtonsStore& m_store;
};
