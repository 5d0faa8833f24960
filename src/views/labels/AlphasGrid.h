#pragma once

#include <QTableView>

class AlphasDelegate;

// The station labels grid (jgAlphas): a table view that can hand an open
// editor's text to the model before the view re-sorts, sends or closes, so
// nothing the operator typed is dropped.
class AlphasGrid final : public QTableView {
    Q_OBJECT
public:
    explicit AlphasGrid(QWidget* parent = nullptr);

    AlphasDelegate* alphasDelegate() const { return m_delegate; }
    // Commits and closes the open editor, if any.
    void finishEditing();

private:
    AlphasDelegate* m_delegate;
};
