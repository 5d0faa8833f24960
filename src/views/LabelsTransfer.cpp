/*
 * Moves the station labels between the configuration database and a CSV file the operator chooses.
 * A choose method shows the file chooser, whose fileSelected signal leads to exportTo or
 * importFrom; these do the work and tell the operator the outcome. One guarded pointer holds
 * whichever dialog is up, chooser or import report, and clears itself when that dialog is deleted.
 */
#include "views/LabelsTransfer.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/AtomicFile.h"
#include "db/ConfigDatabase.h"
#include "db/LabelsCsv.h"
#include "views/FrmImportReport.h"
#include "views/ModalDialog.h"
#include "views/ViewHost.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString kExportTitle = QStringLiteral("Export Labels");
const QString kImportTitle = QStringLiteral("Import Labels");
const QString kFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

QString errorLines(const QString& first, const DbError& e)
{
    return ErrorText::errorLines(first, e.number, e.description);
}

void tell(System& sys, const QString& title, Ui::Icon icon, const QString& text)
{
    // Without a user interface the message is dropped; callers still learn the outcome from the
    // return value.
    if (sys.ui != nullptr) sys.ui->showMessage(title, icon, text);
}

}  // namespace

// The view is the QObject parent, so this object is deleted with it and m_view does not outlive
// its widget.
LabelsTransfer::LabelsTransfer(ViewHost& host, QWidget* view, ViewHooks hooks)
    : QObject(view), m_host(host), m_view(view), m_hooks(std::move(hooks))
{
}

FrmImportReport* LabelsTransfer::report() const { return qobject_cast<FrmImportReport*>(m_dialog.data()); }

QFileDialog* LabelsTransfer::fileDialog() const { return qobject_cast<QFileDialog*>(m_dialog.data()); }

void LabelsTransfer::closeDialogs()
{
    if (QDialog* d = m_dialog) {
        // Rejecting first ends the dialog as cancelled; deleting it at once, without waiting for
        // the event loop, also clears m_dialog.
        d->reject();
        delete d;
    }
}

void LabelsTransfer::showDialog(QDialog* dialog)
{
    m_dialog = dialog;
    ShowModalDialog(dialog, m_view);
}

void LabelsTransfer::chooseExport()
{
    // A second command is ignored while a chooser or report is still up, as m_dialog can follow
    // only one.
    if (m_dialog) return;
    auto* dialog = new QFileDialog(m_view->window(), kExportTitle,
                                   m_host.system().m.AppPath + QStringLiteral("Labels.csv"), kFilter);
    dialog->setObjectName(QStringLiteral("dlgExportLabels"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTo(path); });
    showDialog(dialog);
}

void LabelsTransfer::chooseImport()
{
    if (m_dialog) return;
    auto* dialog = new QFileDialog(m_view->window(), kImportTitle, m_host.system().m.AppPath, kFilter);
    dialog->setObjectName(QStringLiteral("dlgImportLabels"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // The chooser closes first; the report, if any, takes its place.
        QMetaObject::invokeMethod(
            this, [this, path] { importFrom(path); }, Qt::QueuedConnection);
    });
    showDialog(dialog);
}

bool LabelsTransfer::exportTo(const QString& path)
{
    ConfigDatabase* db = m_host.system().m.ConfigDb;
    if (db == nullptr) return false;
    // An edit still pending in the view would otherwise be missing from the file.
    if (m_hooks.storePendingRow) m_hooks.storePendingRow();
    QByteArray bytes;
    DbError err;
    // The file is written only if the labels were read without error. Both steps fill the same
    // err, so one message serves either failure.
    if (!LabelsCsv::exportFile(db->connection(), &bytes, &err) || !AtomicFile::write(path, bytes, &err)) {
        tell(m_host.system(), QStringLiteral("Database Error"), Ui::Icon::Critical,
             errorLines(QStringLiteral("Error Exporting Station Labels"), err));
        return false;
    }
    return true;
}

bool LabelsTransfer::importFrom(const QString& path)
{
    System& sys = m_host.system();
    ConfigDatabase* db = sys.m.ConfigDb;
    if (db == nullptr) return false;
    if (m_hooks.storePendingRow) m_hooks.storePendingRow();
    const LabelsCsv::ImportResult r = LabelsCsv::importFile(*db, path, sys.m.LabelCount);
    const QString name = QFileInfo(path).fileName();
    // Wrong lines in the file come first and get the report; a failure without line errors gets a
    // plain message. Both return false.
    if (!r.errors.empty()) {
        showDialog(new FrmImportReport(name, r.errors, m_view->window()));
        return false;
    }
    if (r.error.isSet()) {
        tell(sys, QStringLiteral("Database Error"), Ui::Icon::Critical,
             errorLines(QStringLiteral("Error Importing Station Labels"), r.error) + ErrorText::CR +
                 ErrorText::CR + QStringLiteral("The labels in use have not changed."));
        return false;
    }
    // Identical labels count as success, but the view is not refreshed and no backup is mentioned.
    if (r.changedRows == 0) {
        tell(sys, kImportTitle, Ui::Icon::Information,
             QStringLiteral("The labels in %1 are the ones in use already: nothing was changed.").arg(name));
        return true;
    }
    if (m_hooks.showStoredRows) m_hooks.showStoredRows();
    // Name and count go in through one arg call, so a file called "a%2.csv" is not itself taken
    // for a placeholder. One changed row reads "1 station", twelve read "12 stations".
    tell(sys, kImportTitle, Ui::Icon::Information,
         QStringLiteral("%1 imported: %2 changed.")
                 .arg(name, r.changedRows == 1 ? QStringLiteral("1 station")
                                               : QStringLiteral("%1 stations").arg(r.changedRows)) +
             ErrorText::CR + ErrorText::CR +
             QStringLiteral("The labels before the import were kept as the backup %1; Restore Configuration "
                            "can bring them back. They reach the switcher with Send Alphas.")
                 .arg(QFileInfo(r.backup).fileName()));
    return true;
}
