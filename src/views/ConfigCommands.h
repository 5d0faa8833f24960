#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class FrmMain;
class FrmRestore;
class QDialog;
class QFileDialog;

// The main window's File commands that replace or copy the whole
// configuration: "Restore Configuration…", "Save Configuration As…" and
// "Open Configuration…". Whatever replaces the configuration in use is
// checked first and the configuration in use is kept as a backup; the views
// are rebuilt around the change, so they show the new configuration at once.
// The dialogs never wait in a loop of their own: each step runs when the
// operator has answered.
class ConfigCommands final : public QObject {
    Q_OBJECT
public:
    explicit ConfigCommands(FrmMain& frm);

    static constexpr const char* kRestore = "ID_RestoreConfiguration";
    static constexpr const char* kSaveAs = "ID_SaveConfigurationAs";
    static constexpr const char* kOpen = "ID_OpenConfiguration";

    // The commands: each shows its dialog.
    void showRestore();
    void chooseSaveAs();
    void chooseOpen();

    // What follows the dialogs (the operator's choice made and confirmed).
    bool restoreFrom(const QString& backupPath);
    bool openFrom(const QString& path);
    bool saveTo(const QString& path);

    // The restore list or a file chooser while it is shown.
    FrmRestore* restoreDialog() const;
    QFileDialog* fileDialog() const;
    bool dialogOpen() const { return !m_dialog.isNull(); }
    // Closes a dialog still shown (the program is closing).
    void closeDialogs();

private:
    bool replaceFrom(const QString& path, bool restore);
    void showDialog(QDialog* dialog);
    // The labels grid's pending row, stored before the configuration is copied.
    void storePendingEdits();

    FrmMain& m_frm;
    QPointer<QDialog> m_dialog;
};
