/*
 * Carries station labels between the configuration database and CSV files. Each chooser hands its
 * path on: an export then runs straight through in exportTo, while an import is split in two.
 * importFrom has a worker thread check the file, and finishImport, back on this object's thread,
 * stores the checked result and tells the operator. m_dialog holds the chooser or report being
 * shown, and m_checking marks a check that is still running. The view's hooks store its pending
 * row before labels are read or replaced, and show the new rows after an import.
 */
#include "views/labels/LabelsTransfer.h"

#include "core/AtomicFile.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/ConfigDatabase.h"
#include "db/LabelsCsv.h"
#include "views/common/ModalDialog.h"
#include "views/common/ViewHost.h"
#include "views/labels/FrmImportReport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kExportTitle = QStringLiteral("Export Labels");
const QString kImportTitle = QStringLiteral("Import Labels");
const QString kCsvFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

// Without a Ui the message is dropped; callers still learn the outcome from the return value or
// importFinished.
void tell(System& sys, const QString& title, Ui::Icon icon, const QString& text)
{
    if (sys.ui != nullptr) sys.ui->showMessage(title, icon, text);
}

}  // namespace

LabelsTransfer::LabelsTransfer(ViewHost& host, QWidget* view, ViewHooks hooks)
    : QObject(view), m_host(host), m_view(view), m_hooks(std::move(hooks))
{
}

FrmImportReport* LabelsTransfer::report() const { return qobject_cast<FrmImportReport*>(m_dialog.data()); }

QFileDialog* LabelsTransfer::fileDialog() const { return qobject_cast<QFileDialog*>(m_dialog.data()); }

void LabelsTransfer::closeDialogs()
{
    // Deleted at once, not through the event loop, so the dialog is gone before the closing view
    // goes on to store its row and release its connection.
    if (QDialog* d = m_dialog) {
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
    // An import report is held in m_dialog too, so it blocks a new chooser just as another chooser
    // does.
    if (m_dialog) return;
    auto* dialog = new QFileDialog(m_view->window(), kExportTitle,
                                   m_host.system().m.AppPath + QStringLiteral("Labels.csv"), kCsvFilter);
    dialog->setObjectName(QStringLiteral("dlgExportLabels"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTo(path); });
    showDialog(dialog);
}

void LabelsTransfer::chooseImport()
{
    if (m_dialog) return;
    auto* dialog = new QFileDialog(m_view->window(), kImportTitle, m_host.system().m.AppPath, kCsvFilter);
    dialog->setObjectName(QStringLiteral("dlgImportLabels"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The queued call has this object as its context, so it is dropped if the object is destroyed
    // first.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // The chooser closes first; the report, if any, takes its place.
        QMetaObject::invokeMethod(
            this, [this, path] { importFrom(path); }, Qt::QueuedConnection);
    });
    showDialog(dialog);
}

bool LabelsTransfer::exportTo(const QString& path)
{
    ConfigStore* db = m_host.system().m.ConfigDb;
    if (db == nullptr) return false;
    if (m_hooks.storePendingRow) m_hooks.storePendingRow();
    QByteArray bytes;
    DbError err;
    // The bytes are complete before the path is touched: when reading the labels fails, the write
    // is not tried and a file already there stays as it was. Either step leaves its reason in err.
    if (!LabelsCsv::exportFile(db->connection(), &bytes, &err) || !AtomicFile::write(path, bytes, &err)) {
        tell(m_host.system(), QStringLiteral("Database Error"), Ui::Icon::Critical,
             errorLines(QStringLiteral("Error Exporting Station Labels"), err));
        return false;
    }
    return true;
}

QString LabelsTransfer::tooLargeText(const QString& fileName, qint64 size)
{
    const auto mb = [](qint64 bytes) {
        return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
               QStringLiteral(" MB");
    };
    // One arg() call fills all three places in a single pass, so a file name that itself contains
    // "%2" is left alone. Sizes have one decimal: 1572864 bytes reads "1.5 MB".
    return QStringLiteral(
               "%1 is %2; a label file is at most %3 (the labels, hidden marks and notes of every "
               "station take far less). It was not read.")
               .arg(fileName, mb(size), mb(LabelsCsv::kMaxFileBytes)) +
           ErrorText::CR + ErrorText::CR + QStringLiteral("The labels in use have not changed.");
}

bool LabelsTransfer::refuseTooLarge(const QString& path, qint64 size)
{
    tell(m_host.system(), kImportTitle, Ui::Icon::Exclamation,
         tooLargeText(QFileInfo(path).fileName(), size));
    emit importFinished(false);
    return false;
}

LabelsTransfer::~LabelsTransfer()
{
    // The worker stops at its next look; its result goes nowhere.
    if (m_checking) m_checking->cancel();
}

// True means only that the check has started; the outcome comes with importFinished. A missing
// database or a check already running gives false without that signal, a file over the limit gives
// false after it.
bool LabelsTransfer::importFrom(const QString& path)
{
    System& sys = m_host.system();
    if (sys.m.ConfigDb == nullptr || m_checking) return false;
    // A file that does not exist has size 0 here and so goes on to checkFile.
    const qint64 size = QFileInfo(path).size();
    if (size > LabelsCsv::kMaxFileBytes) return refuseTooLarge(path, size);
    const int labelCount = sys.m.LabelCount;
    m_checking = new QFutureWatcher<LabelsCsv::FileCheck>(this);
    // Connected before setFuture, so that even a very quick check cannot finish unheard.
    connect(m_checking, &QFutureWatcherBase::finished, this, [this, path, labelCount] {
        QFutureWatcher<LabelsCsv::FileCheck>* done = m_checking;
        // Cleared before finishImport runs, so a listener to importFinished can start the next
        // import. The watcher is emitting this very signal, hence deleteLater.
        m_checking = nullptr;
        done->deleteLater();
        m_view->unsetCursor();
        // A cancelled check may hold no result, and result() must not be called without one.
        if (done->isCanceled() || done->future().resultCount() == 0) return;
        finishImport(path, labelCount, done->result());
    });
    m_view->setCursor(Qt::BusyCursor);
    // The worker captures only copies of the path and the count, never this object, so it can
    // outlast the view.
    m_checking->setFuture(QtConcurrent::run([path, labelCount](QPromise<LabelsCsv::FileCheck>& promise) {
        promise.addResult(
            LabelsCsv::checkFile(path, labelCount, [&promise] { return promise.isCanceled(); }));
    }));
    return true;
}

void LabelsTransfer::finishImport(const QString& path, int labelCount, const LabelsCsv::FileCheck& file)
{
    System& sys = m_host.system();
    ConfigDatabase* db = ConfigDatabaseInUse(sys.m);
    const QString name = QFileInfo(path).fileName();
    // Another configuration came into use while the file was read.
    if (db == nullptr || sys.m.LabelCount != labelCount) {
        tell(sys, kImportTitle, Ui::Icon::Exclamation,
             QStringLiteral("The configuration in use changed while %1 was read: nothing was imported. "
                            "Import the file again.")
                 .arg(name));
        emit importFinished(false);
        return;
    }
    // tooLarge carries the size found during the check and is negative otherwise; the file may
    // have grown since importFrom looked.
    if (file.tooLarge >= 0) {
        refuseTooLarge(path, file.tooLarge);
        return;
    }
    // Stored before the import, since a pending row written afterwards would overwrite imported
    // labels.
    if (m_hooks.storePendingRow) m_hooks.storePendingRow();
    const LabelsCsv::ImportResult r = LabelsCsv::store(*db, file);
    if (!r.errors.empty()) {
        showDialog(new FrmImportReport(name, r.errors, r.unlisted, m_view->window()));
        emit importFinished(false);
        return;
    }
    if (r.error.isSet()) {
        tell(sys, QStringLiteral("Database Error"), Ui::Icon::Critical,
             errorLines(QStringLiteral("Error Importing Station Labels"), r.error) + ErrorText::CR +
                 ErrorText::CR + QStringLiteral("The labels in use have not changed."));
        emit importFinished(false);
        return;
    }
    // Counts as success, but showStoredRows is not called, so the view keeps its undo history.
    if (r.changedRows == 0) {
        tell(sys, kImportTitle, Ui::Icon::Information,
             QStringLiteral("The labels in %1 are the ones in use already: nothing was changed.").arg(name));
        emit importFinished(true);
        return;
    }
    if (m_hooks.showStoredRows) m_hooks.showStoredRows();
    tell(sys, kImportTitle, Ui::Icon::Information,
         QStringLiteral("%1 imported: %2 changed.")
                 .arg(name, r.changedRows == 1 ? QStringLiteral("1 station")
                                               : QStringLiteral("%1 stations").arg(r.changedRows)) +
             ErrorText::CR + ErrorText::CR +
             QStringLiteral("The labels before the import were kept as the backup %1; Restore Configuration "
                            "can bring them back. They reach the switcher with Send Alphas.")
                 .arg(QFileInfo(r.backup).fileName()));
    emit importFinished(true);
}
