/*
 * Swaps the configuration database in use for a backup or another file, and saves a copy of it
 * elsewhere. Restoring and opening both go through replaceFrom, which starts a
 * ConfigurationCheckJob on a scratch copy and returns at once. When the job finishes,
 * finishReplace weighs its outcome, replaces the database while the main window rebuilds its
 * views, and reports by message and by replaceFinished. The choosers, the restore list and the
 * progress dialog share the one m_dialog slot, and m_check stands for a check still under way.
 * Saving runs from start to end in a single call.
 */
#include "views/main/ConfigCommands.h"

#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/ConfigurationCheckJob.h"
#include "db/ConfigurationFile.h"
#include "db/Schema.h"
#include "serial/Counts.h"
#include "views/common/ModalDialog.h"
#include "views/dialogs/CheckProgressDialog.h"
#include "views/dialogs/FrmRestore.h"
#include "views/labels/FrmAlphas.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainMessages.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString kRestoreTitle = QStringLiteral("Restore Configuration");
const QString kOpenTitle = QStringLiteral("Open Configuration");
const QString kSaveTitle = QStringLiteral("Save Configuration As");
const QString kConfigurationFilter = QStringLiteral("Configurations (*.mdb);;All files (*)");
const QString kUnchanged = QStringLiteral("The configuration in use was not changed.");

// An empty path means the replacement made no new backup file, so the text points to the newest
// one instead of naming it.
QString backupNote(const QString& backup)
{
    if (backup.isEmpty())
        return QStringLiteral(
            "The configuration it replaced is the newest backup already; Restore Configuration "
            "can bring it back.");
    return QStringLiteral(
               "The configuration it replaced was kept as the backup %1; Restore Configuration can "
               "bring it back.")
        .arg(QFileInfo(backup).fileName());
}

// A check that ends at once shows no dialog: it would only flash.
constexpr int kProgressAfterMs = 250;

// The two parts are joined without a separator, so AppPath has to end with one unless the name
// brings it.
QString masterPathOf(const System& sys) { return sys.m.AppPath + QString::fromLatin1(Schema::kMasterName); }

}  // namespace

ConfigCommands::ConfigCommands(FrmMain& frm) : QObject(&frm), m_frm(frm) {}

// The cast gives null when m_dialog is empty or holds another kind of dialog; the two accessors
// below work the same way.
FrmRestore* ConfigCommands::restoreDialog() const { return qobject_cast<FrmRestore*>(m_dialog.data()); }

QFileDialog* ConfigCommands::fileDialog() const { return qobject_cast<QFileDialog*>(m_dialog.data()); }

CheckProgressDialog* ConfigCommands::checkDialog() const
{
    return qobject_cast<CheckProgressDialog*>(m_dialog.data());
}

void ConfigCommands::closeDialogs()
{
    // The job goes before its dialog, and its finished connection goes with it, so finishReplace
    // does not run for a check dropped here and no replaceFinished follows.
    delete m_check.data();  // cancels a check still running
    if (QDialog* d = m_dialog) {
        d->reject();
        delete d;
    }
}

void ConfigCommands::showDialog(QDialog* dialog)
{
    // Set before the dialog is shown, so the accessors and closeDialogs can find it while it is
    // up.
    m_dialog = dialog;
    ShowModalDialog(dialog, &m_frm);
}

// A row still being edited in the alphas view is not in the database yet; callers run this before
// they replace or copy it. Without that view there is nothing to store.
void ConfigCommands::storePendingEdits()
{
    if (FrmAlphas* alphas = m_frm.alphasView()) alphas->storePendingRow();
}

void ConfigCommands::announceStations()
{
    System& sys = m_frm.system();
    // Names the whole range from 1 to the current StationCount, so call it only once the new
    // configuration is in place.
    emit sys.changes.stationsChanged(1, sys.m.StationCount);
}

void ConfigCommands::showRestore(const QString& selected)
{
    if (m_frm.dialogs().modalOpen()) return;
    // Without a database (the master was refused) the backups are there all the same.
    std::vector<Backups::Entry> backups = Backups::besideMaster(masterPathOf(m_frm.system())).list();
    auto* dialog = new FrmRestore(
        std::move(backups), [this](const Backups::Entry& e) { restoreFrom(e.path); }, &m_frm);
    if (m_frm.system().m.ConfigDb == nullptr) dialog->setNoConfigurationInUse();
    if (!selected.isEmpty()) dialog->select(selected);
    showDialog(dialog);
}

void ConfigCommands::chooseOpen()
{
    if (m_frm.dialogs().modalOpen()) return;
    auto* dialog = new QFileDialog(&m_frm, kOpenTitle, m_frm.system().m.AppPath, kConfigurationFilter);
    dialog->setObjectName(QStringLiteral("dlgOpenConfiguration"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile keeps the chooser from accepting a typed name that does not exist.
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { openFrom(path); });
    showDialog(dialog);
}

void ConfigCommands::chooseSaveAs()
{
    if (m_frm.dialogs().modalOpen()) return;
    auto* dialog = new QFileDialog(&m_frm, kSaveTitle, m_frm.system().m.AppPath, kConfigurationFilter);
    dialog->setObjectName(QStringLiteral("dlgSaveConfigurationAs"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Added when the typed name has no suffix: "site" becomes "site.mdb".
    dialog->setDefaultSuffix(QStringLiteral("mdb"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { saveTo(path); });
    showDialog(dialog);
}

// Restore and open take the same path; the flag picks only the titles, the wording and the reason
// recorded for the backup.
bool ConfigCommands::restoreFrom(const QString& backupPath) { return replaceFrom(backupPath, true); }

bool ConfigCommands::openFrom(const QString& path) { return replaceFrom(path, false); }

// The reason is set inside a sentence that ends with its own full stop, so pass it without one.
void ConfigCommands::refuse(bool restore, const QString& path, const QString& why)
{
    // Without a configuration in use, what stays unchanged is the master.
    const QString unchanged = m_frm.system().m.ConfigDb != nullptr
                                  ? kUnchanged
                                  : QStringLiteral(
                                        "Nothing was changed; the program still runs without its "
                                        "configuration database.");
    m_frm.messages().showMessage(restore ? kRestoreTitle : kOpenTitle, Ui::Icon::Exclamation,
                                 QStringLiteral("%1 cannot be used as the configuration: %2.")
                                         .arg(QDir::toNativeSeparators(path), why) +
                                     ErrorText::CR + ErrorText::CR + unchanged);
}

// True means only that the check has started; replaceFinished tells how it ended. False means
// nothing was started, and no signal follows.
bool ConfigCommands::replaceFrom(const QString& path, bool restore)
{
    if (m_check) return false;  // one check at a time
    ConfigDatabase* db = ConfigDatabaseInUse(m_frm.system().m);
    if (db != nullptr) {
        // The answer is a reason for refusal, empty when the file may be used. Asking here spares
        // a copy and a check that could not lead anywhere.
        const QString used = ConfigurationFile::inUse(*db, path);
        if (!used.isEmpty()) {
            refuse(restore, path, used);
            return false;
        }
    }
    // The file is copied to a scratch folder of this check's own and the
    // copy is checked, so what passed the check is what is used.
    auto scratch = std::make_shared<QTemporaryDir>();
    if (!scratch->isValid()) {
        m_frm.messages().showMessage(
            QStringLiteral("Database Error"), Ui::Icon::Critical,
            errorLines(restore ? QStringLiteral("Error Restoring Configuration")
                               : QStringLiteral("Error Opening Configuration"),
                       {75, QStringLiteral("Path/File access error: ") + scratch->errorString()}) +
                ErrorText::CR + ErrorText::CR + kUnchanged);
        return false;
    }
    const QString checked = scratch->filePath(QStringLiteral("checked.mdb"));
    auto* job = new ConfigurationCheckJob(path, checked, m_frm.runtime().checkLimits(), this);
    m_check = job;
    auto* dialog = new CheckProgressDialog(restore ? kRestoreTitle : kOpenTitle, QFileInfo(path).fileName(),
                                           job, &m_frm);
    m_dialog = dialog;
    // Capturing scratch keeps the temporary folder alive until the replacement has read the
    // checked copy. QTemporaryDir removes the folder when its last owner goes, which happens once
    // the job and this connection are deleted.
    connect(job, &ConfigurationCheckJob::finished, this, [this, job, path, checked, restore, scratch] {
        if (QDialog* d = m_dialog) {
            d->close();
            d->deleteLater();  // also when it was never shown
        }
        finishReplace(path, checked, restore);
        // Deleted later because this code runs inside the job's own signal.
        job->deleteLater();
    });
    // The dialog is the timer's context, so a timer still pending when the dialog is destroyed
    // does not call the lambda.
    QTimer::singleShot(kProgressAfterMs, dialog, [this, dialog] { ShowModalDialog(dialog, &m_frm); });
    // Started last, after finished is connected and m_check is set, since finishReplace relies on
    // both.
    job->start();
    return true;
}

// Runs once per finished check, and each way out emits replaceFinished exactly once; a new return
// needs its own emit.
void ConfigCommands::finishReplace(const QString& path, const QString& checked, bool restore)
{
    // The outcome is copied out first, because clearing m_check on the next line gives up the
    // access to the job and lets another check start.
    const ConfigurationCheck::Outcome out = m_check ? m_check->outcome() : ConfigurationCheck::Outcome{};
    m_check = nullptr;
    const QString title = restore ? kRestoreTitle : kOpenTitle;
    const QString name = QDir::toNativeSeparators(path);
    if (out.verdict == ConfigurationCheck::Verdict::Cancelled) {
        m_frm.messages().showStatusMessage(
            QStringLiteral("The check of %1 was cancelled; nothing was changed.").arg(name));
        emit replaceFinished(false);
        return;
    }
    if (!out.fits()) {
        refuse(restore, path, out.problem);
        emit replaceFinished(false);
        return;
    }
    // Looked up again rather than carried over from replaceFrom: the event loop ran during the
    // check, so the earlier pointer may no longer hold.
    ConfigDatabase* db = ConfigDatabaseInUse(m_frm.system().m);
    ConfigurationFile::Result r;
    if (db != nullptr) {
        // Stored before the comparison and the swap, so the last edit belongs to the configuration
        // being replaced, and is kept too if the file is refused.
        storePendingEdits();
        // Checked before the views close: a file that does not fit leaves them be.
        const QString mismatch = ConfigurationFile::shapeMismatch(out.shape, db->connection());
        if (!mismatch.isEmpty()) {
            refuse(restore, path, mismatch);
            emit replaceFinished(false);
            return;
        }
        // The replacement runs inside the rebuild, and r is read right after it. Stations are
        // announced only when the file was really replaced.
        m_frm.rebuildViewsAround([&] {
            r = ConfigurationFile::replaceChecked(*db, checked, out.shape,
                                                  restore ? Backups::Reason::Restore : Backups::Reason::Open);
            if (r.done) announceStations();
        });
    } else {
        // No configuration in use to fit: the file's own counts size the run.
        SystemModel counts;
        counts.StationCount = static_cast<int16_t>(out.shape.counts.value(0));
        counts.ChannelCount = static_cast<int16_t>(out.shape.counts.value(1));
        counts.LabelCount = static_cast<int16_t>(out.shape.counts.value(2));
        counts.ButtonCount = 32;
        counts.RelayCount = 64;
        counts.OptoCount = 64;
        QString unusable = CountsProblem(counts);
        if (!unusable.isEmpty()) {
            if (unusable.endsWith(QLatin1Char('.'))) unusable.chop(1);  // the message ends the sentence
            refuse(restore, path, unusable);
            emit replaceFinished(false);
            return;
        }
        // Kept apart from r.done because the master file can be replaced and still fail to open;
        // that case must not reach the success message below.
        bool opened = false;
        m_frm.rebuildViewsAround([&] {
            r = ConfigurationFile::replaceMaster(masterPathOf(m_frm.system()), checked,
                                                 restore ? Backups::Reason::Restore : Backups::Reason::Open);
            if (r.done) opened = OpenReplacedMaster(m_frm.runtime());
            if (opened) announceStations();
        });
        // The open has reported its own failure.
        if (r.done && !opened) {
            emit replaceFinished(false);
            return;
        }
    }
    // Two kinds of failure: a refusal is a reason to put in the usual sentence, while an empty
    // refusal means r.error holds a database or file error, shown in a critical box.
    if (!r.done) {
        if (!r.refusal.isEmpty()) {
            refuse(restore, path, r.refusal);
        } else {
            m_frm.messages().showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                                         errorLines(restore ? QStringLiteral("Error Restoring Configuration")
                                                            : QStringLiteral("Error Opening Configuration"),
                                                    r.error) +
                                             ErrorText::CR + ErrorText::CR + kUnchanged);
        }
        emit replaceFinished(false);
        return;
    }
    const QString what =
        restore ? QStringLiteral("The backup %1 has been restored.").arg(QFileInfo(path).fileName())
                : QStringLiteral("The configuration in %1 is now in use.").arg(name);
    m_frm.messages().showMessage(title, Ui::Icon::Information,
                                 what + ErrorText::CR + ErrorText::CR + backupNote(r.backup) + ErrorText::CR +
                                     QStringLiteral("It reaches the switcher with Send All Data."));
    emit replaceFinished(true);
}

// Unlike replaceFrom, this finishes before it returns, so the result says whether the copy was
// written.
bool ConfigCommands::saveTo(const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    ConfigDatabase* db = ConfigDatabaseInUse(m_frm.system().m);
    if (db == nullptr) {
        m_frm.messages().showMessage(
            kSaveTitle, Ui::Icon::Exclamation,
            QStringLiteral("No configuration database is open, so there is nothing to save."));
        return false;
    }
    // Puts the row being edited into the database first, so the saved copy includes it.
    storePendingEdits();
    const ConfigurationFile::Result r = ConfigurationFile::saveCopy(*db, path);
    // A refusal is tested before done, so it gets its own explanation instead of the general
    // database error.
    if (!r.refusal.isEmpty()) {
        m_frm.messages().showMessage(
            kSaveTitle, Ui::Icon::Exclamation,
            QStringLiteral("The configuration was not saved to %1: %2.").arg(name, r.refusal));
        return false;
    }
    if (!r.done) {
        m_frm.messages().showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                                     errorLines(QStringLiteral("Error Saving Configuration"), r.error));
        return false;
    }
    QString text = QStringLiteral("The configuration in use was saved to %1.").arg(name);
    // A backup path is present only when the save replaced a file and kept it; otherwise the
    // message stays at one line.
    if (!r.backup.isEmpty()) {
        text += ErrorText::CR + QStringLiteral("The file it replaced was kept as the backup %1.")
                                    .arg(QFileInfo(r.backup).fileName());
    }
    m_frm.messages().showMessage(kSaveTitle, Ui::Icon::Information, text);
    return true;
}
