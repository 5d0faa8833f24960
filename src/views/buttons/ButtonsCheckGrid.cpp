/*
 * Builds a grid of check boxes for positions numbered from 1 and converts between their ticks and
 * a text of "0" and "1" characters. A box's toggle is passed on as positionToggled with its
 * position, whether it came from a click or from setStates; restore() is the silent way to set
 * one. Box sizes are fixed from the font and the style, so they are worked out again whenever the
 * captions or the font change.
 */
#include "views/buttons/ButtonsCheckGrid.h"

#include "views/buttons/ButtonsStore.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QStyle>

ButtonsCheckGrid::ButtonsCheckGrid(const QString& frameName, const QString& boxName, QWidget* tail,
                                   QWidget* parent)
    : QGroupBox(parent)
{
    setObjectName(frameName);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    for (int k = 1; k <= kBoxes; ++k) {
        auto* b = new QCheckBox(this);
        b->setObjectName(QStringLiteral("%1(%2)").arg(boxName).arg(k - 1));
        m_boxes[static_cast<size_t>(k - 1)] = b;
        // Fills downwards, then across: k = 12 gives row 11 of column 0, k = 13 gives row 0 of
        // column 1, and k = 64 gives row 3 of column 5.
        grid->addWidget(b, (k - 1) % 12, (k - 1) / 12);
        connect(b, &QCheckBox::toggled, this, [this, k](bool on) { emit positionToggled(k, on); });
    }
    if (tail != nullptr) {
        tail->setParent(this);
        // Positions 61 to 64 use rows 0 to 3 of the last column, so the widget takes the eight
        // rows left there, 4 to 11.
        grid->addWidget(tail, 4, 5, 8, 1);
    } else {
        // Row 12 is empty and takes the spare height, which keeps the boxes together at the top.
        grid->setRowStretch(12, 1);
    }
    for (int c = 0; c < 6; ++c) grid->setColumnStretch(c, 1);
    fitBoxes();
}

void ButtonsCheckGrid::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitBoxes();
}

void ButtonsCheckGrid::fitBoxes()
{
    for (QCheckBox* b : m_boxes) {
        const QStyle* s = b->style();
        b->setFixedHeight(
            std::max(b->fontMetrics().height(), s->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, b)) + 3);
        b->setMinimumWidth(s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                           s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b) +
                           b->fontMetrics().horizontalAdvance(b->text()) + 2);
    }
}

void ButtonsCheckGrid::setCaptions(const QStringList& captions)
{
    for (int k = 1; k <= kBoxes && k <= captions.size(); ++k) box(k)->setText(captions.at(k - 1));
    fitBoxes();
}

// Boxes beyond `count` keep their state. Each box that changes emits positionToggled, so a caller
// that stores on that signal must tell loading from editing.
void ButtonsCheckGrid::setStates(const QString& flags, int count)
{
    for (int k = 1; k <= kBoxes && k <= count; ++k) box(k)->setChecked(ButtonsFlags::isSet(flags, k));
}

QString ButtonsCheckGrid::states() const
{
    QString s;
    for (const QCheckBox* b : m_boxes) s += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

void ButtonsCheckGrid::setTextColor(const QColor& color)
{
    for (QCheckBox* b : m_boxes) {
        QPalette p = b->palette();
        p.setColor(QPalette::WindowText, color);
        b->setPalette(p);
    }
}

void ButtonsCheckGrid::restore(int k, bool on)
{
    // Blocking the box's own signals keeps toggled from reaching the lambda that emits
    // positionToggled, so putting a box back cannot start another store.
    const QSignalBlocker quiet(box(k));
    box(k)->setChecked(on);
}
