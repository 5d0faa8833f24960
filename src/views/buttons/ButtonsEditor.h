#pragma once

#include "views/buttons/ButtonsStore.h"

#include <QString>

// The rules by which a station's buttons are programmed, over the station the
// shared cursor stands on. Each edit is stored at once. The editor keeps two
// rules: "B<n> First" is the lowest selected position, and a button without
// a selected position is Inactive with First 1.
class ButtonsEditor final {
public:
    explicit ButtonsEditor(ButtonsStore& store) : m_store(store) {}

    int type(int n) const;
    int first(int n) const;
    QString prog(int n) const;
    int positions() const;  // ChkBoxCount

    // Tile caption as the stored fields give it: the Label of row First (row
    // First + 64 for External), "NONE" when First is 0 or the row is missing.
    QString tileCaption(int n) const;

    struct PositionResult {
        bool stored = false;        // false when the store failed
        bool madeInactive = false;  // no position left: Type 254, First 1
        QString tileCaption;        // the tile caption after the edit
    };
    // Position k of button n ticked or cleared: the Prog character, then
    // First (or the Inactive rule), in one store.
    PositionResult setPosition(int n, int k, bool on);

    // Operation c chosen for button n: stores the Type and returns the tile
    // caption, which names the first position by its input label for the
    // listen operations and is "INACTIVE" for Inactive and unknown codes.
    QString chooseOperation(int n, int c);

    // Makes button n Inactive (Type 254, First 1) when its Prog selects no
    // position; true when it did.
    bool checkForInactive(int n);

private:
    ButtonsStore& m_store;
};
