#pragma once

#include "db/LabelsCsv.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTableWidget;

// The report of a refused label import: the wrong lines of the file (the
// first hundred) with their numbers and what is wrong with each, and how
// many more there are. Nothing was changed.
class FrmImportReport final : public QDialog {
    Q_OBJECT
public:
    FrmImportReport(const QString& fileName, const std::vector<LabelsCsv::LineError>& errors, qint64 unlisted,
                    QWidget* parent = nullptr);

    // "Nothing was imported: 3 lines of labels.csv are wrong. ..."
    static QString summary(const QString& fileName, qint64 wrongLines);
    // "and 3 799 990 more" (no-break spaces between the groups of three).
    static QString moreText(qint64 unlisted);
    // 3799990 as "3 799 990", with no-break spaces.
    static QString grouped(qint64 n);

    QTableWidget* table() const { return m_table; }
    QLabel* summaryLabel() const { return m_summary; }
    // "and … more" under the list; hidden when every wrong line is listed.
    QLabel* moreLabel() const { return m_more; }

private:
    QLabel* m_summary = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_more = nullptr;
};
