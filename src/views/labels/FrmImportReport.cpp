/*
 * Builds, once in the constructor, a dialog that explains why a label file was turned down. The
 * listed errors fill a two-column table, while the count of unlisted ones goes into both the
 * summary above it and the short line below it. The static text functions turn counts into wording
 * and use no dialog state, so they can be called without a dialog.
 */
#include "views/labels/FrmImportReport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

FrmImportReport::FrmImportReport(const QString& fileName, const std::vector<LabelsCsv::LineError>& errors,
                                 qint64 unlisted, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmImportReport"));
    setWindowTitle(QStringLiteral("Import Labels"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    // The summary counts listed and unlisted lines together: 100 listed and 3 unlisted read as
    // "103 lines".
    m_summary = new QLabel(summary(fileName, static_cast<qint64>(errors.size()) + unlisted), this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    m_summary->setWordWrap(true);
    top->addWidget(m_summary, 1);
    layout->addLayout(top);

    // The row count is fixed here because setItem() needs the row to exist. The table owns the
    // items it is given.
    m_table = new QTableWidget(static_cast<int>(errors.size()), 2, this);
    m_table->setObjectName(QStringLiteral("lstWrongLines"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("What is wrong")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setFocusPolicy(Qt::NoFocus);  // a list to read, with no cell to stand on
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    for (int i = 0; i < static_cast<int>(errors.size()); ++i) {
        const LabelsCsv::LineError& e = errors[static_cast<size_t>(i)];
        auto* line = new QTableWidgetItem(QString::number(e.line));
        line->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(i, 0, line);
        auto* reason = new QTableWidgetItem(e.reason);
        // Word wrap is off and the width is capped, so the tip gives a long reason in full.
        reason->setToolTip(e.reason);
        m_table->setItem(i, 1, reason);
    }
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Sizes the columns now, so that the header length read next reflects the texts.
    m_table->resizeColumnsToContents();
    // Wide enough for the reasons, within reason; the table scrolls beyond.
    const int wanted = m_table->horizontalHeader()->length() + m_table->frameWidth() * 2 + 24;
    // A wanted width of 300 becomes 480 and one of 1200 becomes 900.
    m_table->setMinimumWidth(std::clamp(wanted, 480, 900));
    // One error still gets the height of three rows; a hundred get twelve, and the rest scroll.
    const int rows = std::clamp(static_cast<int>(errors.size()), 3, 12);
    m_table->setMinimumHeight(m_table->horizontalHeader()->height() +
                              rows * m_table->verticalHeader()->defaultSectionSize() +
                              m_table->frameWidth() * 2 + 4);
    layout->addWidget(m_table, 1);
    m_more = new QLabel(moreText(unlisted), this);
    m_more->setObjectName(QStringLiteral("lblMore"));
    m_more->setVisible(unlisted > 0);
    layout->addWidget(m_more);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("cmdClose"));
    // Close has the reject role, so the box emits rejected() and not accepted().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString FrmImportReport::grouped(qint64 n)
{
    // The sign is taken off first, so that only digits are counted into groups.
    QString digits = QString::number(n < 0 ? -n : n);
    // Works from the right, so an insertion never shifts a position still to come. For 3799990 the
    // breaks go in at 4 and then 1, giving 3 799 990; 999 starts at 0 and gets none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0x00A0));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString FrmImportReport::moreText(qint64 unlisted)
{
    return QStringLiteral("and %1 more").arg(grouped(unlisted));
}

QString FrmImportReport::summary(const QString& fileName, qint64 wrongLines)
{
    const QString lines =
        wrongLines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(grouped(wrongLines));
    // One arg() call fills all the places together, so a "%1" inside the file name is left as it
    // is.
    return QStringLiteral(
               "Nothing was imported: %1 of %2 %3 wrong. Correct %4 and import the file again; "
               "the labels in use have not changed.")
        .arg(lines, fileName, wrongLines == 1 ? QStringLiteral("is") : QStringLiteral("are"),
             wrongLines == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}
