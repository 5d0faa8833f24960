/*
 * Turns the leading rows of a cursor into flat entry lists for panel messages. Both readers empty
 * their output, then pass a per-row callback to one shared walk, which fails when rows run out.
 */
#include "panel/StationTables.h"

#include "core/Cp1252.h"
#include "core/TableCursor.h"
#include "core/Tables.h"

#include <functional>

using PanelMessages::BuildError;

namespace StationTables {

namespace {

// Reported for a closed table and for too few rows alike; only the text tells them apart.
constexpr long long kNoCurrentRecord = 3021;

// Runs `readRow` on rows 1..count from the first row on and puts the cursor
// back where it stood.
bool forFirstRows(TableCursor& rs, int count, BuildError& error, const std::function<void()>& readRow)
{
    if (!rs.isOpen()) {
        error = {kNoCurrentRecord, QStringLiteral("The Stations table is not open.")};
        return false;
    }
    const bool hadRow = rs.hasCurrent();
    const TableCursor::Bookmark saved = rs.bookmark();
    bool ok = true;
    rs.moveFirst();
    for (int n = 0; n < count; ++n) {
        // Tested before each read, so a table of exactly `count` rows succeeds although the last
        // moveNext leaves its final row.
        if (!rs.hasCurrent()) {
            error = {kNoCurrentRecord, QStringLiteral("No current record.")};
            ok = false;
            break;
        }
        readRow();
        rs.moveNext();
    }
    // Without a current row at the start, the cursor stays where the walk ended.
    if (hadRow) rs.setBookmark(saved);
    return ok;
}

}  // namespace

bool readLabels(TableCursor& rs, LabelTable table, int count, std::vector<PanelMessages::LabelEntry>& out,
                BuildError& error)
{
    const QString field = table == LabelTable::Inputs ? QStringLiteral("InLabel") : QStringLiteral("Label");
    out.clear();
    return forFirstRows(rs, count, error, [&] {
        out.push_back({Cp1252::encode(rs.text(field)), rs.intValue(QStringLiteral("StationNum"))});
    });
}

bool readButtons(TableCursor& rs, int count, std::vector<PanelMessages::ButtonEntry>& out, BuildError& error)
{
    out.clear();
    return forFirstRows(rs, count, error, [&] {
        // Entries lie flat: at 32 buttons a row, B1 of the second row lands at index 32.
        for (int b = 1; b <= PanelMessages::kButtonsPerStation; ++b) {
            const QString prefix = QStringLiteral("B%1 ").arg(b);
            out.push_back({rs.intValue(prefix + QStringLiteral("Type")),
                           rs.intValue(prefix + QStringLiteral("First")),
                           rs.text(prefix + QStringLiteral("Prog"))});
        }
    });
}

}  // namespace StationTables
