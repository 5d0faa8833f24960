/*
 * Both directions hand a kept value to the callback given at construction. QUndoStack calls redo()
 * on push as well, so m_made separates that call from later ones, which must apply m_after again.
 */
#include "views/labels/AlphasUndo.h"

#include "views/labels/AlphasColumns.h"

#include <utility>

AlphasEditCommand::AlphasEditCommand(Apply apply, int station, int column, QVariant before, QVariant after)
    : m_apply(std::move(apply)),
      m_station(station),
      m_column(column),
      m_before(std::move(before)),
      m_after(std::move(after))
{
    setText(QStringLiteral("%1 of station %2").arg(AlphasColumns::caption(column)).arg(station));
}

void AlphasEditCommand::undo() { m_apply(m_station, m_column, m_before); }

void AlphasEditCommand::redo()
{
    if (!m_made) {
        m_made = true;  // the operator's own edit, already in the grid
        return;
    }
    m_apply(m_station, m_column, m_after);
}
