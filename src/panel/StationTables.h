#pragma once

#include "panel/PanelMessages.h"

#include <vector>

class TableCursor;

// Reads the first `count` rows of Stations through the shared cursor for the
// label and button messages. The cursor's row is saved first and restored
// afterwards, on failure too: the views edit the row the cursor stands on.
namespace StationTables {

// The input labels read InLabel, the output labels Label.
bool readLabels(TableCursor& rs, LabelTable table, int count, std::vector<PanelMessages::LabelEntry>& out,
                PanelMessages::BuildError& error);

// 32 buttons per row, in row order.
bool readButtons(TableCursor& rs, int count, std::vector<PanelMessages::ButtonEntry>& out,
                 PanelMessages::BuildError& error);

}  // namespace StationTables
