#pragma once

#include "core/WindowPlacement.h"

#include <QWidget>

#include <algorithm>
#include <memory>

class AlphasGrid;
class AlphasModel;
class LabelsTransfer;
class QAction;
class QLabel;
class QLineEdit;
class FilterFieldAction;
class QSqlError;
class QToolBar;
class QUndoStack;
class SqlConnection;
class ViewHost;

// frmAlphas, "Station Labels": the labels, hidden flag, module names and
// notes of every Stations row in one grid bound to the working copy through
// a connection of its own. The grid stores a row when the operator leaves
// it; a stored label edit is announced (ConfigChanges::labelsChanged), and
// labels stored elsewhere are read again.
// Edits can be undone and redone (each undo stores the value it puts back)
// until the next send or retrieve; a filter field narrows the rows; what an
// editor refuses is named on the line under the grid.
class FrmAlphas final : public QWidget {
    Q_OBJECT
public:
    // Its placement keys ("AlphasLeft", ...) and where it opens until it
    // has been closed once.
    static constexpr const char* kPlacement = "Alphas";
    static constexpr WindowPlacement::Twips kDefaultPlacement{300, 300, 10000, 9000};

    explicit FrmAlphas(ViewHost& host, QWidget* parent = nullptr);
    ~FrmAlphas() override;

    // Binds the grid to the Stations table, lays out its seven columns and
    // sorts by station. Reports a failure and leaves the view open.
    void setupAlphaView();

    // A label cell has been edited since labels were last announced.
    bool labelsChanged() const { return m_labelsChanged; }

    // The toolbar's commands, each an action named by its key.
    void sendAlphas();     // ID_DownloadAlphas
    void showKdtStatus();  // ID_KDTStatus
    void exportLabels();   // ID_ExportLabels
    void importLabels();   // ID_ImportLabels
    // Triggers the toolbar action named `key` ("ID_DownloadAlphas", ...);
    // false for a key the view has no action for.
    bool runTool(const QString& key);

    AlphasGrid* grid() const { return m_grid; }
    AlphasModel* model() const { return m_model; }
    QToolBar* toolBar() const { return m_tools; }
    // Export Labels and Import Labels.
    LabelsTransfer* transfer() const { return m_transfer; }
    QUndoStack* undoStack() const { return m_undo; }
    QLineEdit* filterField() const { return m_filter; }
    FilterFieldAction* filterAction() const { return m_filterAction; }
    // The line under the grid: why an editor refused the last input.
    QLabel* hintLine() const { return m_hint; }
    // Hands an open editor to the model and stores the pending row.
    void storePendingRow();

signals:
    // Labels edited in the grid have been stored and announced.
    void labelsStored();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolBar();
    // Gives the notes column the width the other six leave.
    void layoutColumns();
    void onHeaderClicked(int section);
    void onRowStored();
    void onStoreFailed(const QSqlError& error);
    // Tells ConfigChanges of stored labels: `outputs` stations from
    // `firstOutput`, `inputs` from `firstInput` (0: none of that table).
    void announceLabels(int firstOutput, int outputs, int firstInput, int inputs);
    // Labels stored elsewhere: the rows are read again.
    void showStoredLabels();
    // Puts a value back into a station's cell (undo and redo) and stores it.
    void applyEdit(int station, int column, const QVariant& value);
    // Hides the rows the filter text does not match (never a row with
    // edits that are not stored).
    void applyFilter();
    void showHint(QWidget* editor, const QString& reason);
    void clearUndo();
    void reportSetupError(long long number, const QString& description);
    // Unbinds the grid and closes its connection.
    void release();

    ViewHost& m_host;
    std::unique_ptr<SqlConnection> m_conn;
    AlphasModel* m_model = nullptr;
    AlphasGrid* m_grid = nullptr;
    QToolBar* m_tools = nullptr;
    LabelsTransfer* m_transfer = nullptr;
    QUndoStack* m_undo = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QLineEdit* m_filter = nullptr;  // the toolbar's field of m_filterAction
    FilterFieldAction* m_filterAction = nullptr;
    QLabel* m_hint = nullptr;
    bool m_applying = false;  // an undo or redo is putting a value back
    bool m_labelsChanged = false;
    bool m_announcing = false;  // this view's own store is being announced
    // The stations whose label of a table was edited since the last store.
    struct EditedRange {
        int first = 0;
        int last = 0;
        void add(int station)
        {
            first = first == 0 ? station : std::min(first, station);
            last = std::max(last, station);
        }
        int count() const { return first == 0 ? 0 : last - first + 1; }
    };
    EditedRange m_editedOutputs;
    EditedRange m_editedInputs;
};
