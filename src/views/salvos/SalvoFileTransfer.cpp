/*
 * Moves the salvos between Salvos and CSV files in two steps: a choose method builds a file dialog
 * and hands it out through dialogMade, and the path picked there leads to exportTo or importFrom,
 * which can also be called directly with a path. Each of these two ends in one told message and a
 * bool for its caller. The flag of told is true where the message still needs a box.
 */
#include "views/salvos/SalvoFileTransfer.h"

#include "control/Salvos.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "views/salvos/SalvoText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const QString kSalvoFileFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

}  // namespace

SalvoFileTransfer::SalvoFileTransfer(Salvos& salvos, const System& sys, QWidget* owner)
    : QObject(owner), m_salvos(salvos), m_sys(sys), m_owner(owner)
{
}

void SalvoFileTransfer::chooseExport()
{
    // AppPath is joined to the file name with nothing between them, so it has to end in a
    // separator for the file to be offered in that folder.
    auto* d = new QFileDialog(m_owner->window(), QStringLiteral("Export Salvos"),
                              m_sys.m.AppPath + QStringLiteral("Salvos.csv"), kSalvoFileFilter);
    d->setObjectName(QStringLiteral("dlgExportSalvos"));
    d->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets this one: "night" is saved as "night.csv".
    d->setDefaultSuffix(QStringLiteral("csv"));
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTo(path); });
    emit dialogMade(d);
}

void SalvoFileTransfer::chooseImport()
{
    auto* d = new QFileDialog(m_owner->window(), QStringLiteral("Import Salvos"), m_sys.m.AppPath,
                              kSalvoFileFilter);
    d->setObjectName(QStringLiteral("dlgImportSalvos"));
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // Queued, so that the import starts only after the file dialog has finished its signal;
        // run directly, it could hand over its report while that dialog is still closing. With
        // `this` as the context, the call is dropped if this object is gone by then.
        QMetaObject::invokeMethod(
            this, [this, path] { importFrom(path); }, Qt::QueuedConnection);
    });
    emit dialogMade(d);
}

bool SalvoFileTransfer::exportTo(const QString& path)
{
    DbError err;
    if (!m_salvos.exportFile(path, &err)) {
        emit told(
            ErrorText::errorLines(QStringLiteral("Error Exporting Salvos"), err.number, err.description),
            true);
        return false;
    }
    emit told(QStringLiteral("The salvos were exported to %1.").arg(QFileInfo(path).fileName()), false);
    return true;
}

bool SalvoFileTransfer::importFrom(const QString& path)
{
    // The result is checked in a fixed order: wrong lines, size, refusal, error. What passes all
    // four is a success.
    const SalvosCsv::ImportResult r = m_salvos.importFile(path, QString::fromLatin1(kSalvosOrigin));
    const QString file = QFileInfo(path).fileName();
    if (!r.errors.empty()) {
        // Every wrong line listed (the first hundred), nothing changed.
        QStringList lines;
        for (const SalvosCsv::LineError& e : r.errors)
            lines << QStringLiteral("Line %1: %2").arg(e.line).arg(e.reason);
        if (r.unlisted > 0) lines << QStringLiteral("and %1 more").arg(r.unlisted);
        // The total counts the lines left out of the list too: 100 listed and 20 unlisted make 120
        // wrong lines, with "and 20 more" as the last entry.
        const qint64 wrong = static_cast<qint64>(r.errors.size()) + r.unlisted;
        auto* report = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Import Salvos"),
            QStringLiteral("Nothing was imported: %1 %2 of %3 %4 wrong. The salvos in use have not changed.")
                .arg(wrong)
                .arg(wrong == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                .arg(file)
                .arg(wrong == 1 ? QStringLiteral("is") : QStringLiteral("are")),
            QMessageBox::Ok, m_owner->window());
        report->setObjectName(QStringLiteral("dlgSalvoImportReport"));
        // The box itself shows the first five lines; the whole list is in its details.
        report->setInformativeText(lines.mid(0, 5).join(QLatin1Char('\n')));
        report->setDetailedText(lines.join(QLatin1Char('\n')));
        emit dialogMade(report);
        emit told(report->text(), false);  // the report is the box
        return false;
    }
    // A negative tooLarge means that the size was no obstacle. The shift by 20 turns bytes into
    // whole MB: 1048576 becomes 1.
    if (r.tooLarge >= 0) {
        emit told(QStringLiteral("%1 is larger than any salvo file (at most %2 MB); it was not read.")
                      .arg(file)
                      .arg(SalvosCsv::kMaxFileBytes >> 20),
                  true);
        return false;
    }
    if (!r.refusal.isEmpty()) {
        emit told(QStringLiteral("Nothing was imported: ") + r.refusal + QLatin1Char('.'), true);
        return false;
    }
    if (r.error.isSet()) {
        emit told(ErrorText::errorLines(QStringLiteral("Error Importing Salvos"), r.error.number,
                                        r.error.description),
                  true);
        return false;
    }
    // A file that changes nothing is a success as well, only with its own message.
    emit told(r.changedSalvos == 0
                  ? QStringLiteral("%1 holds the salvos as they are; nothing changed.").arg(file)
                  : QStringLiteral("%1 salvos were imported from %2.").arg(r.changedSalvos).arg(file),
              false);
    return true;
}
