/*
 * Combines a stack of pages with rows of checkable cells that look like tabs. The exclusive button
 * group is what drives it: its ids equal the page indexes and the positions in m_rowOf, so a
 * checked cell leads straight to its page and its row. Clicks and setCurrentIndex() both end in
 * the toggle handler in the constructor, which shows the page, moves the row and then emits
 * currentChanged. The row numbers given to addTab() stay the same however the rows are moved on
 * screen.
 */
#include "views/buttons/ButtonsTabSet.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

// One tab, drawn by the style as a tab of a tab bar.
class TabCell final : public QAbstractButton {
public:
    TabCell(const QString& caption, QWidget* parent) : QAbstractButton(parent)
    {
        setText(caption);
        setCheckable(true);
        // The Tab key reaches the cell, but a mouse click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        QStyleOptionTab opt = option();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, text + QSize(12, 6), this);
    }
    // Equal to the size hint, so the layout does not squeeze a cell below its caption.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        const QStyleOptionTab opt = option();
        p.drawControl(QStyle::CE_TabBarTab, opt);
    }

private:
    QStyleOptionTab option() const
    {
        QStyleOptionTab opt;
        // Sets the state from the widget first; the flags for selected and pressed are added to it
        // below and would be lost if set earlier.
        opt.initFrom(this);
        opt.shape = QTabBar::RoundedNorth;
        opt.text = text();
        opt.position = QStyleOptionTab::Middle;
        opt.selectedPosition = QStyleOptionTab::NotAdjacent;
        if (isChecked()) opt.state |= QStyle::State_Selected;
        if (isDown()) opt.state |= QStyle::State_Sunken;
        return opt;
    }
};

}  // namespace

ButtonsTabSet::ButtonsTabSet(QWidget* parent)
    : QWidget(parent),
      m_group(new QButtonGroup(this)),
      m_pages(new QStackedWidget(this)),
      m_strip(new QWidget(this))
{
    m_group->setExclusive(true);
    auto* rows = new QVBoxLayout(m_strip);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_pages->setFrameShape(QFrame::StyledPanel);
    m_pages->setFrameShadow(QFrame::Raised);
    m_pages->setAutoFillBackground(true);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_strip);
    box->addWidget(m_pages, 1);

    connect(m_group, &QButtonGroup::idToggled, this, [this](int index, bool on) {
        // The cell being left toggles as well; it must not switch the page.
        if (!on) return;
        m_pages->setCurrentIndex(index);
        bringRowToPage(m_rowOf[static_cast<size_t>(index)]);
        // Emitted last, so that a receiver already finds the new page in currentIndex() and
        // currentWidget().
        emit currentChanged(index);
    });
}

QHBoxLayout* ButtonsTabSet::row(int r)
{
    auto* rows = static_cast<QVBoxLayout*>(m_strip->layout());
    // Creates the missing rows up to r, each above the existing ones. For r = 1 on an empty strip,
    // row 0 is made first and row 1 is put on top of it.
    while (static_cast<int>(m_rows.size()) <= r) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(2, 0, 2, 0);
        line->setSpacing(0);
        rows->insertLayout(0, line);
        m_rows.push_back(line);
    }
    return m_rows[static_cast<size_t>(r)];
}

// As in any tab set of several rows, the row of the current tab stands next
// to its page.
void ButtonsTabSet::bringRowToPage(int r)
{
    auto* rows = static_cast<QVBoxLayout*>(m_strip->layout());
    QHBoxLayout* line = m_rows[static_cast<size_t>(r)];
    // The strip lies above the pages, so the last position in it is the one that touches the page.
    if (rows->indexOf(line) == rows->count() - 1) return;
    // This takes the row out without deleting it or its cells; the other rows keep their order.
    rows->removeItem(line);
    rows->addLayout(line);
}

int ButtonsTabSet::addTab(QWidget* page, const QString& caption, int r)
{
    const int index = m_pages->addWidget(page);
    auto* cell = new TabCell(caption, m_strip);
    cell->setObjectName(QStringLiteral("tab(%1)").arg(index));
    row(r)->addWidget(cell);
    // Must come before the cell can be checked, because the toggle handler looks the row up by
    // index.
    m_rowOf.push_back(r);
    m_group->addButton(cell, index);
    if (index == 0) {
        // The stack has made its first page current by itself; the cell is checked to match,
        // without announcing a change.
        const QSignalBlocker quiet(m_group);
        cell->setChecked(true);
    }
    // The blocked handler did not move the row of the first tab, so it is done here.
    bringRowToPage(m_rowOf[static_cast<size_t>(currentIndex())]);
    return index;
}

int ButtonsTabSet::count() const { return m_pages->count(); }
// Gives -1 while there are no pages.
int ButtonsTabSet::currentIndex() const { return m_pages->currentIndex(); }

void ButtonsTabSet::setCurrentIndex(int index)
{
    // An index without a tab is ignored, and the current index toggles nothing, so currentChanged
    // is not emitted.
    if (QAbstractButton* b = m_group->button(index)) b->setChecked(true);
}

QWidget* ButtonsTabSet::currentWidget() const { return m_pages->currentWidget(); }
QWidget* ButtonsTabSet::widget(int index) const { return m_pages->widget(index); }
QString ButtonsTabSet::tabText(int index) const
{
    const QAbstractButton* b = m_group->button(index);
    return b ? b->text() : QString();
}
QAbstractButton* ButtonsTabSet::tabButton(int index) const { return m_group->button(index); }
