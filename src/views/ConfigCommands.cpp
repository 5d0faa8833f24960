/*
 * Restores, opens and saves configurations. The show and choose methods put up a dialog whose
 * callback calls restoreFrom(), openFrom() or saveTo(); the first two share replaceFrom(). These
 * do the work without needing the dialog, report the outcome through the main form and return true
 * only on success. Edits still pending in the labels view are stored before the database is copied
 * or replaced.
 */
#include "views/ConfigCommands.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/ConfigurationFile.h"
#include "views/FrmAlphas.h"
#include "views/FrmMain.h"
#include "views/FrmRestore.h"
#include "views/ModalDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString kRestoreTitle = QStringLiteral("Restore Configuration");
const QString kOpenTitle = QStringLiteral("Open Configuration");
const QString kSaveTitle = QStringLiteral("Save Configuration As");
const QString kFilter = QStringLiteral("Configurations (*.mdb);;All files (*)");
const QString kUnchanged = QStringLiteral("The configuration in use was not changed.");

QString errorLines(const QString& first, const DbError& e)
{
    return ErrorText::errorLines(first, e.number, e.description);
}

QString backupNote(const QString& backup)
{
    // An empty name is no failure here: the replaced configuration already equals the newest
    // backup, so no new one was made.
    if (backup.isEmpty())
        return QStringLiteral(
            "The configuration it replaced is the newest backup already; Restore Configuration "
            "can bring it back.");
    return QStringLiteral(
               "The configuration it replaced was kept as the backup %1; Restore Configuration can "
               "bring it back.")
        .arg(QFileInfo(backup).fileName());
}

}  // namespace

ConfigCommands::ConfigCommands(FrmMain& frm) : QObject(&frm), m_frm(frm) {}

// Null when no dialog is recorded or when it is of the other kind; fileDialog() works the same
// way.
FrmRestore* ConfigCommands::restoreDialog() const { return qobject_cast<FrmRestore*>(m_dialog.data()); }

QFileDialog* ConfigCommands::fileDialog() const { return qobject_cast<QFileDialog*>(m_dialog.data()); }

void ConfigCommands::closeDialogs()
{
    if (QDialog* d = m_dialog) {
        // Rejected first, so it closes as a cancelled dialog does, then deleted at once instead of
        // at a later pass of the event loop.
        d->reject();
        delete d;
    }
}

void ConfigCommands::showDialog(QDialog* dialog)
{
    // Recorded before it is shown, so that the accessors and closeDialogs() can reach it while
    // ShowModalDialog() is at work.
    m_dialog = dialog;
    ShowModalDialog(dialog, &m_frm);
}

void ConfigCommands::storePendingEdits()
{
    // A row still being edited is not yet in the database, and a copy or backup made now would
    // lack it. With no labels view open there is nothing to store.
    if (FrmAlphas* alphas = m_frm.alphasView()) alphas->storePendingRow();
}

void ConfigCommands::showRestore()
{
    if (m_frm.modalOpen()) return;
    ConfigDatabase* db = m_frm.system().m.ConfigDb;
    std::vector<Backups::Entry> backups;
    // Without a database the list stays empty and the dialog still appears.
    if (db != nullptr) backups = Backups::besideMaster(db->masterPath()).list();
    auto* dialog = new FrmRestore(
        std::move(backups), [this](const Backups::Entry& e) { restoreFrom(e.path); }, &m_frm);
    showDialog(dialog);
}

void ConfigCommands::chooseOpen()
{
    if (m_frm.modalOpen()) return;
    auto* dialog = new QFileDialog(&m_frm, kOpenTitle, m_frm.system().m.AppPath, kFilter);
    dialog->setObjectName(QStringLiteral("dlgOpenConfiguration"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The signal comes only when a file is accepted; cancelling leaves the configuration alone.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { openFrom(path); });
    showDialog(dialog);
}

void ConfigCommands::chooseSaveAs()
{
    if (m_frm.modalOpen()) return;
    auto* dialog = new QFileDialog(&m_frm, kSaveTitle, m_frm.system().m.AppPath, kFilter);
    dialog->setObjectName(QStringLiteral("dlgSaveConfigurationAs"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "studio" is saved as "studio.mdb".
    dialog->setDefaultSuffix(QStringLiteral("mdb"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { saveTo(path); });
    showDialog(dialog);
}

bool ConfigCommands::restoreFrom(const QString& backupPath) { return replaceFrom(backupPath, true); }

bool ConfigCommands::openFrom(const QString& path) { return replaceFrom(path, false); }

bool ConfigCommands::replaceFrom(const QString& path, bool restore)
{
    const QString title = restore ? kRestoreTitle : kOpenTitle;
    const QString name = QDir::toNativeSeparators(path);
    ConfigDatabase* db = m_frm.system().m.ConfigDb;
    // Checked here as well as in showRestore(), because chooseOpen() shows its dialog without
    // looking for a database.
    if (db == nullptr) {
        m_frm.showMessage(title, Ui::Icon::Exclamation,
                          QStringLiteral("No configuration database is open, so nothing can replace it."));
        return false;
    }
    // Comes before the replacement, so that the backup of the outgoing configuration includes the
    // row. The row stays stored even if the file is then refused.
    storePendingEdits();
    // Checked before the views close: a file that does not fit leaves them be.
    const QString mismatch = ConfigurationFile::mismatch(path, db->connection());
    if (!mismatch.isEmpty()) {
        // Both texts go into a single arg() call. Filled in one after the other, a path containing
        // "%2" would take the reason in the wrong place.
        m_frm.showMessage(title, Ui::Icon::Exclamation,
                          QStringLiteral("%1 cannot be used as the configuration: %2.").arg(name, mismatch) +
                              ErrorText::CR + ErrorText::CR + kUnchanged);
        return false;
    }
    ConfigurationFile::Result r;
    // The replacement runs inside this call so that the views are rebuilt around it. The result is
    // captured by reference and read below, so the call must have run the lambda by the time it
    // returns.
    m_frm.rebuildViewsAround([&] {
        r = ConfigurationFile::replaceWorkingCopy(*db, path,
                                                  restore ? Backups::Reason::Restore : Backups::Reason::Open);
    });
    // Two kinds of failure are told apart. A refusal is a reason the file does not fit and can
    // still arise after the check above; an empty refusal means a database error, shown with its
    // number and description.
    if (!r.done) {
        if (!r.refusal.isEmpty()) {
            m_frm.showMessage(
                title, Ui::Icon::Exclamation,
                QStringLiteral("%1 cannot be used as the configuration: %2.").arg(name, r.refusal) +
                    ErrorText::CR + ErrorText::CR + kUnchanged);
        } else {
            m_frm.showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                              errorLines(restore ? QStringLiteral("Error Restoring Configuration")
                                                 : QStringLiteral("Error Opening Configuration"),
                                         r.error) +
                                  ErrorText::CR + ErrorText::CR + kUnchanged);
        }
        return false;
    }
    // A backup is named by its file name alone, an opened file by its full path in the platform's
    // notation.
    const QString what =
        restore ? QStringLiteral("The backup %1 has been restored.").arg(QFileInfo(path).fileName())
                : QStringLiteral("The configuration in %1 is now in use.").arg(name);
    // Shown last, when the views already hold the new configuration. The text also reminds the
    // user that the switcher itself still has its old data.
    m_frm.showMessage(title, Ui::Icon::Information,
                      what + ErrorText::CR + ErrorText::CR + backupNote(r.backup) + ErrorText::CR +
                          QStringLiteral("It reaches the switcher with Send All Data."));
    return true;
}

bool ConfigCommands::saveTo(const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    ConfigDatabase* db = m_frm.system().m.ConfigDb;
    if (db == nullptr) {
        m_frm.showMessage(kSaveTitle, Ui::Icon::Exclamation,
                          QStringLiteral("No configuration database is open, so there is nothing to save."));
        return false;
    }
    // The saved copy is made from the database, so the pending row has to be there first.
    storePendingEdits();
    const ConfigurationFile::Result r = ConfigurationFile::saveCopy(*db, path);
    // Tested before `done`, so a refusal is shown with its own reason and not as a database error
    // without one.
    if (!r.refusal.isEmpty()) {
        m_frm.showMessage(kSaveTitle, Ui::Icon::Exclamation,
                          QStringLiteral("The configuration was not saved to %1: %2.").arg(name, r.refusal));
        return false;
    }
    if (!r.done) {
        m_frm.showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                          errorLines(QStringLiteral("Error Saving Configuration"), r.error));
        return false;
    }
    QString text = QStringLiteral("The configuration in use was saved to %1.").arg(name);
    // A backup name is present only when the save replaced a file that had to be kept; otherwise
    // the sentence is left out.
    if (!r.backup.isEmpty()) {
        text += ErrorText::CR + QStringLiteral("The file it replaced was kept as the backup %1.")
                                    .arg(QFileInfo(r.backup).fileName());
    }
    m_frm.showMessage(kSaveTitle, Ui::Icon::Information, text);
    return true;
}
