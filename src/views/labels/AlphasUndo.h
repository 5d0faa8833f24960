#pragma once

#include <QUndoCommand>
#include <QVariant>

#include <functional>

// One edit of the station labels grid as the undo stack holds it: the cell
// (by station, so a new sort order does not matter) and its value before and
// after. Undo and redo put a value back and store it; the edit itself was
// made by the operator, so the first redo (on push) does nothing.
class AlphasEditCommand final : public QUndoCommand {
public:
    // Puts `value` into the cell of `station` and `column` and stores it.
    using Apply = std::function<void(int station, int column, const QVariant& value)>;

    AlphasEditCommand(Apply apply, int station, int column, QVariant before, QVariant after);

    void undo() override;
    void redo() override;

private:
    Apply m_apply;
    int m_station;
    int m_column;
    QVariant m_before;
    QVariant m_after;
    bool m_made = false;
};
