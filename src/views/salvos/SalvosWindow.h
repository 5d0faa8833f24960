#pragma once

#include "control/SalvoRecall.h"
#include "db/Salvo.h"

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
class Salvos;
class ViewHost;

// The "Salvos" window: the salvos of the configuration in use, each a
// crosspoint state saved by name. "Save Current Map As Salvo…" keeps the
// live map of every output or of those selected in the crosspoint view;
// a salvo is renamed, deleted, and edited in a small grid (one row per
// output it covers: the output, its label, Listen or Priority, the inputs it
// hears); the salvos go to and come from a CSV file. Compare lists the
// outputs whose live state differs; Recall brings them back one take at a
// time, with a progress bar and Cancel, and shows the outcome: how many
// outputs reached the salvo and why the others did not.
class SalvosWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kOrigin = "Salvos window";
    static constexpr const char* kSave = "ID_SaveSalvo";
    static constexpr const char* kRename = "ID_RenameSalvo";
    static constexpr const char* kDelete = "ID_DeleteSalvo";
    static constexpr const char* kCompare = "ID_CompareSalvo";
    static constexpr const char* kRecall = "ID_RecallSalvo";
    static constexpr const char* kImport = "ID_ImportSalvos";
    static constexpr const char* kExport = "ID_ExportSalvos";
    enum Column { Output, Label, Mode, Inputs, ColumnCount };

    // The outputs selected in the crosspoint view, as the main window finds
    // them (none while it is closed).
    using Selection = std::function<QList<int>()>;
    SalvosWindow(Salvos& salvos, ViewHost& host, Selection selection, QWidget* parent = nullptr);
    ~SalvosWindow() override;

    // The commands (the toolbar's actions run them).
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

    // The salvo shown in the grid ("" for none); selects it in the list.
    QString currentName() const;
    void selectSalvo(const QString& name);
    QList<int> selectedOutputs() const;

    QAction* action(const char* key) const;
    QListWidget* list() const { return m_list; }
    QTableWidget* grid() const { return m_grid; }
    QLineEdit* noteEdit() const { return m_note; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* storeButton() const { return m_store; }
    QLabel* outcomeLabel() const { return m_outcome; }
    QListWidget* details() const { return m_details; }
    QDialog* dialog() const;

private:
    void reload();
    void showSalvo(const Salvo& salvo);
    void addRow(int output, const SalvoOutput& o);
    // The grid and the note as a salvo; `problem` set when a cell is wrong.
    Salvo edited(QString* problem) const;
    void showDialog(QDialog* dialog);
    void tell(const QString& text, bool problem);
    void updateActions();
    void onStarted(const QString& salvo, int takes);
    void onProgress(int done, int planned, int output);
    void onFinished(const SalvoRecall::Outcome& outcome);
    QString outputLabel(int output) const;

    Salvos& m_salvos;
    ViewHost& m_host;
    QListWidget* m_list = nullptr;
    QTableWidget* m_grid = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_store = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_outcome = nullptr;
    QListWidget* m_details = nullptr;
    Selection m_selection;
    QPointer<QDialog> m_dialog;
    QString m_shown;  // the salvo in the grid, as stored
    bool m_filling = false;
};
