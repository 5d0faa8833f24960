#pragma once

#include "db/ConfigurationCheckJob.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CheckProgressDialog;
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

    // The commands: each shows its dialog. The restore list starts on the
    // backup at `selected` when it lists it, else on the newest.
    void showRestore(const QString& selected = {});
    void chooseSaveAs();
    void chooseOpen();

    // What follows the dialogs (the operator's choice made and confirmed).
    // Restore and Open check the file on a thread of their own first, with
    // a progress dialog and Cancel, and go on when the check has ended:
    // true when the check was started, and replaceFinished() tells the end.
    // Both work with no configuration database open, too: the file then
    // replaces the master and is opened as at start-up.
    bool restoreFrom(const QString& backupPath);
    bool openFrom(const QString& path);
    bool saveTo(const QString& path);

    // The restore list, a file chooser or the check's progress while shown.
    FrmRestore* restoreDialog() const;
    QFileDialog* fileDialog() const;
    CheckProgressDialog* checkDialog() const;
    // The check while it runs (null otherwise).
    ConfigurationCheckJob* check() const { return m_check; }
    bool dialogOpen() const { return !m_dialog.isNull(); }
    // Closes a dialog still shown (the program is closing).
    void closeDialogs();

signals:
    // A restore or an open has ended; `done` when the file is now in use.
    void replaceFinished(bool done);

private:
    bool replaceFrom(const QString& path, bool restore);
    void finishReplace(const QString& path, const QString& checked, bool restore);
    void refuse(bool restore, const QString& path, const QString& why);
    void showDialog(QDialog* dialog);
    // Every station of the configuration now in use is new (ConfigChanges).
    void announceStations();
    // The labels grid's pending row, stored before the configuration is copied.
    void storePendingEdits();

    FrmMain& m_frm;
    QPointer<QDialog> m_dialog;
    QPointer<ConfigurationCheckJob> m_check;
};
