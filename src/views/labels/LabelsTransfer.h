#pragma once

#include "db/LabelsCsv.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class FrmImportReport;
class QDialog;
class QFileDialog;
class QWidget;
class ViewHost;

// The station labels view's "Export Labels…" and "Import Labels…": the
// labels, hidden marks and notes of every station to and from a CSV file.
// An import is refused as a whole, with a report of its wrong lines, or
// stored as one change after a backup; the view then shows it. The file is
// read and checked on a worker thread, so the window goes on meanwhile;
// a file too large for a label file is refused before it is read.
class LabelsTransfer final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kExport = "ID_ExportLabels";
    static constexpr const char* kImport = "ID_ImportLabels";

    struct ViewHooks {
        std::function<void()> storePendingRow;  // before the table is read or written
        std::function<void()> showStoredRows;   // after an import has changed rows
    };
    LabelsTransfer(ViewHost& host, QWidget* view, ViewHooks hooks);
    ~LabelsTransfer() override;

    // The commands: each shows a file chooser.
    void chooseExport();
    void chooseImport();
    // What follows the file chooser. importFrom is true when the file is
    // being read; importFinished tells how it ended.
    bool exportTo(const QString& path);
    bool importFrom(const QString& path);
    bool importing() const { return m_checking != nullptr; }

    // "labels.csv is 100.0 MB; a label file ..."
    static QString tooLargeText(const QString& fileName, qint64 size);

    FrmImportReport* report() const;
    QFileDialog* fileDialog() const;
    void closeDialogs();

signals:
    // An import ended: true when the labels in use now are the file's.
    void importFinished(bool imported);

private:
    void showDialog(QDialog* dialog);
    void finishImport(const QString& path, int labelCount, const LabelsCsv::FileCheck& file);
    bool refuseTooLarge(const QString& path, qint64 size);

    ViewHost& m_host;
    QWidget* m_view;
    ViewHooks m_hooks;
    QPointer<QDialog> m_dialog;
    QFutureWatcher<LabelsCsv::FileCheck>* m_checking = nullptr;
};
