#pragma once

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
// An import is refused as a whole, with a report of every wrong line, or
// stored as one change after a backup; the view then shows it.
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

    // The commands: each shows a file chooser.
    void chooseExport();
    void chooseImport();
    // What follows the file chooser.
    bool exportTo(const QString& path);
    bool importFrom(const QString& path);

    FrmImportReport* report() const;
    QFileDialog* fileDialog() const;
    void closeDialogs();

private:
    void showDialog(QDialog* dialog);

    ViewHost& m_host;
    QWidget* m_view;
    ViewHooks m_hooks;
    QPointer<QDialog> m_dialog;
};
