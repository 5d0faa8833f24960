#pragma once

#include "panel/PanelMessages.h"

#include <vector>

class TableCursor;

// Reads the first `count` rows of Stations through the shared cursor for the
// label and button messages. The cursor's row is saved first and restored
// afterwards, on failure too: the views edit the row the cursor stands on.
namespace StationTables {

// kind 10 reads InLabel, any other kind Label.
bool readLabels(TableCursor& rs, int kind, int count, std::vector<PanelMessages::LabelEntry>& out,
                PanelMessages::BuildError& error);

// 32 buttons per row, in row order.
bool readButtons(TableCursor& rs, int count, std::vector<PanelMessages::ButtonEntry>& out,
                 PanelMessages::BuildError& error);

}  // namespace StationTables
