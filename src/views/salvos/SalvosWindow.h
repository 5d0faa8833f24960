#pragma once

#include "views/salvos/SalvoEditor.h"
#include "views/salvos/SalvoText.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class SalvoFileTransfer;
class SalvoList;
class SalvoRecallPanel;
class Salvos;
class ViewHost;

// The "Salvos" window: the salvos of the configuration in use, each a
// crosspoint state saved by name. It composes the list with the commands
// on it (SalvoList: save the live map of every output or of those selected
// in the crosspoint view, rename, delete), the editor of the salvo chosen
// (SalvoEditor), the outcome and the recall (SalvoRecallPanel: compare,
// recall with progress and Cancel) and the CSV file transfer
// (SalvoFileTransfer), under one toolbar. It shows one dialog of its parts
// at a time and tells what they did in its outcome line, and in a box when
// it failed.
class SalvosWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kOrigin = kSalvosOrigin;
    static constexpr const char* kSave = "ID_SaveSalvo";
    static constexpr const char* kRename = "ID_RenameSalvo";
    static constexpr const char* kDelete = "ID_DeleteSalvo";
    static constexpr const char* kCompare = "ID_CompareSalvo";
    static constexpr const char* kRecall = "ID_RecallSalvo";
    static constexpr const char* kImport = "ID_ImportSalvos";
    static constexpr const char* kExport = "ID_ExportSalvos";
    // The editor's grid columns.
    using Column = SalvoEditor::Column;
    using enum SalvoEditor::Column;

    // The outputs selected in the crosspoint view, as the main window finds
    // them (none while it is closed).
    using Selection = std::function<QList<int>()>;
    SalvosWindow(Salvos& salvos, ViewHost& host, Selection selection, QWidget* parent = nullptr);
    ~SalvosWindow() override;

    // The commands (the toolbar's actions run them) on the salvo chosen.
    void chooseSave();
    void chooseRename();
    void chooseDelete();
    void compare();
    void recall();
    void cancelRecall();
    void storeEdits();
    void addOutput();
    void removeOutput();
    void chooseImport();
    void chooseExport();
    bool exportTo(const QString& path);
    bool importFrom(const QString& path);
    // What follows the save dialog: stores the live map, or asks before
    // replacing a salvo of the same name.
    void saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace);

    // The salvo shown in the editor ("" for none); selects it in the list.
    QString currentName() const;
    void selectSalvo(const QString& name);
    QList<int> selectedOutputs() const;

    // ---- what tests look at ----
    QAction* action(const char* key) const;
    QListWidget* list() const;
    // The live mark of the list's row `row` ("\u25CF Live", "2 differ", "unknown").
    QString listMark(int row) const;
    QTableWidget* grid() const;
    QLineEdit* noteEdit() const;
    QProgressBar* progressBar() const;
    QPushButton* cancelButton() const;
    QPushButton* storeButton() const;
    QLabel* outcomeLabel() const;
    QListWidget* details() const;
    // The dialog of a command while it is shown.
    QDialog* dialog() const;

private:
    void reload();
    void choose(const QString& name);
    void showDialog(QDialog* dialog);
    void tell(const QString& text, bool problem);
    void updateActions();

    Salvos& m_salvos;
    ViewHost& m_host;
    SalvoList* m_list = nullptr;
    SalvoEditor* m_editor = nullptr;
    SalvoRecallPanel* m_recall = nullptr;
    SalvoFileTransfer* m_files = nullptr;
    Selection m_selection;
    QPointer<QDialog> m_dialog;
};
