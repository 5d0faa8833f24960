#pragma once

#include "db/LabelsCsv.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTableWidget;

// The report of a refused label import: every wrong line of the file with
// its number and what is wrong with it. Nothing was changed.
class FrmImportReport final : public QDialog {
    Q_OBJECT
public:
    FrmImportReport(const QString& fileName, const std::vector<LabelsCsv::LineError>& errors,
                    QWidget* parent = nullptr);

    // "Nothing was imported: 3 lines of labels.csv are wrong. ..."
    static QString summary(const QString& fileName, int wrongLines);

    QTableWidget* table() const { return m_table; }
    QLabel* summaryLabel() const { return m_summary; }

private:
    QLabel* m_summary = nullptr;
    QTableWidget* m_table = nullptr;
};
