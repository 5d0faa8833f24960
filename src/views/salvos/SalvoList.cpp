/*
 * Shows the salvos one to a row and runs the save, rename and delete commands on them. A row keeps
 * its size and note under Qt::UserRole and its count of differing outputs under kDiffersRole;
 * showState writes that count, and the delegate reads it to size the row and draw the mark. A
 * change of liveness touches only the marks, while fill replaces all rows. A command hands its
 * dialog out through dialogMade, does its work in Salvos once the dialog is accepted, and reports
 * a failure through told.
 */
#include "views/salvos/SalvoList.h"

#include "control/Salvos.h"
#include "core/System.h"
#include "views/salvos/SalvoText.h"
#include "views/salvos/SaveSalvoDialog.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The width the mark of a row takes at its right, with its gap.
int markWidth(const QFontMetrics& fm, const QString& mark)
{
    // The gap is half the font's height: a mark 40 wide in a font 16 high takes 48.
    return fm.horizontalAdvance(mark) + fm.height() / 2;
}

// The mark a row has room for within `width`: in words beside a name that
// fits with it, or where a long name still has ten characters a line to
// wrap in; else its short form (the dot alone, the count alone), the tip
// telling the rest.
QString markFor(const QFontMetrics& fm, const QString& name, int differs, int width)
{
    const QString full = SalvoList::markText(differs);
    // With 200 to share and a mark that takes 60, 140 are left; at 7 a character ten characters
    // need 70, so the words stay and a longer name wraps. With 110 only 50 are left, so a name
    // wider than 50 gets the short mark.
    const int left = width - markWidth(fm, full);
    if (fm.horizontalAdvance(name) <= left || left >= 10 * fm.averageCharWidth()) return full;
    if (differs == 0) return QStringLiteral("\u25CF");
    return differs < 0 ? QStringLiteral("?") : QString::number(differs);
}

// A salvo's whole name, wrapped onto as many lines as the list's width
// beside its mark needs, as the style draws a wrapping item's text; the mark
// (live, the count of outputs that differ) at the right of its first line.
class SalvoNameWrap final : public QStyledItemDelegate {
public:
    explicit SalvoNameWrap(QListView* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        // Fills in the text and font of this row, which the option passed in does not carry yet;
        // the measuring below depends on both.
        initStyleOption(&opt, index);
        const QStyle* style = m_list->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, m_list) + 1;
        // A row is as wide as the viewport, so the name is wrapped for that width. The lower
        // bounds of 1, here and for the line, keep the widths positive while the list is very
        // narrow or has no size yet.
        const int width = std::max(1, m_list->viewport()->width());
        const QFontMetrics fm(opt.font);
        const int available = width - 2 * margin;
        const QString mark = markFor(fm, opt.text, index.data(SalvoList::kDiffersRole).toInt(), available);
        const qreal lineWidth = std::max(1, available - markWidth(fm, mark));
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextLayout layout(opt.text, opt.font);
        layout.setTextOption(wrap);
        qreal height = 0;
        layout.beginLayout();
        // Each line takes the text the one before it left over, until createLine has none to give.
        // The width has to be set before the height is read, since it decides what the line holds.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            height += line.height();
        }
        layout.endLayout();
        // The style's padding around the text (the delegate's own hint wraps
        // at a width it does not know, so only its margins are taken).
        const int padding = 2 * (style->pixelMetric(QStyle::PM_FocusFrameVMargin, &opt, m_list) + 1);
        // Rounded up so that the last line is not cut: three lines of 14.3 make 42.9, which counts
        // as 43 before the padding.
        return {width, static_cast<int>(std::ceil(height)) + padding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QStyle* style = m_list->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, m_list) + 1;
        const int differs = index.data(SalvoList::kDiffersRole).toInt();
        const QFontMetrics fm(opt.font);
        // The mark is chosen by the same rule and margins as in sizeHint. If the two differed, the
        // name could wrap onto more lines than the row has height for.
        const QString mark = markFor(fm, opt.text, differs, option.rect.width() - 2 * margin);
        const int reserved = markWidth(fm, mark);
        // The row's panel across its whole width, then the name beside the mark.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, m_list);
        // The base class paints the name in a rectangle that ends before the mark. It paints its
        // own background only that far, which is why the panel above is drawn over the full row
        // first; without it a selected row would lose its highlight behind the mark. The copy is
        // of `option`, as the base class fills in the row's data itself.
        QStyleOptionViewItem name = option;
        name.rect.setRight(option.rect.right() - reserved);
        QStyledItemDelegate::paint(painter, name, index);

        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        const QPalette& pal = opt.palette;
        QColor colour =
            selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::PlaceholderText);
        QFont font = opt.font;
        // Only a live row gets bold and green; when selected it keeps the highlight's text colour,
        // to stay readable on that background.
        if (differs == 0) {
            font.setBold(true);
            if (!selected) colour = QColor(0x1e, 0x7b, 0x34);
        }
        // One text line high, so the mark stays level with the first line of a wrapped name
        // instead of moving to the middle of the row.
        const QRect line(option.rect.left(), option.rect.top() + margin, option.rect.width() - 2 * margin,
                         fm.height());
        // The same painter goes on to other rows, so its font and pen are put back afterwards.
        painter->save();
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, mark);
        painter->restore();
    }

private:
    QListView* m_list;
};

}  // namespace

SalvoList::SalvoList(Salvos& salvos, const System& sys, QWidget* parent)
    : QListWidget(parent), m_salvos(salvos), m_sys(sys)
{
    setObjectName(QStringLiteral("lstSalvos"));
    // A narrow list wraps the names instead of cutting them.
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    // Lays the rows out again when the list is resized, so their heights follow the new width.
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new SalvoNameWrap(this));
    connect(this, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        // Clearing and filling the list can change the current row too; those changes are not the
        // operator's choice and are held back.
        if (!m_filling) emit chosen(name);
    });
    // The list is filled again when the salvos change (the window follows
    // Salvos::changed); between, only a row's mark changes.
    connect(&salvos.liveness(), &SalvoLiveness::changed, this, [this](const QString& name) {
        for (int row = 0; row < count(); ++row) {
            if (item(row)->text().compare(name, Qt::CaseInsensitive) == 0) showState(item(row));
        }
    });
}

QString SalvoList::markText(int differs)
{
    if (differs < 0) return QStringLiteral("unknown");
    if (differs == 0) return QStringLiteral("\u25CF Live");
    return differs == 1 ? QStringLiteral("1 differs") : QStringLiteral("%1 differ").arg(differs);
}

QString SalvoList::markOf(int row) const
{
    // There is no item for a row outside the list, and the mark is then empty.
    const QListWidgetItem* it = item(row);
    return it ? markText(it->data(kDiffersRole).toInt()) : QString();
}

void SalvoList::showState(QListWidgetItem* item)
{
    // No state is stored as -1, which markText, markFor and the tip below all read as unknown.
    const std::optional<SalvoLiveness::State> state = m_salvos.liveness().state(item->text());
    const int differs = state ? state->differs : -1;
    item->setData(kDiffersRole, differs);
    // The first line of the tip comes from Qt::UserRole, so that has to be set before this method
    // is called, as fill does.
    const QString size = item->data(Qt::UserRole).toString();
    QString now;
    if (differs < 0)
        now = QStringLiteral("not known: the switcher's whole map has not been received");
    else if (differs == 0)
        now = QStringLiteral("live: the live map matches it");
    else
        now = QStringLiteral("%1 of its outputs differ from the live map").arg(differs);
    item->setToolTip(size + QLatin1Char('\n') + now);
}

void SalvoList::fill(const std::vector<Salvo>& all)
{
    // The current row goes with the old rows and chosen is not emitted for it. Nothing here
    // restores it; a caller that wants a current row calls select afterwards.
    m_filling = true;
    clear();
    for (const Salvo& s : all) {
        auto* item = new QListWidgetItem(s.name, this);
        // Reads "12 outputs: Evening" for a salvo of 12 outputs with the note Evening, and "12
        // outputs" without a note.
        item->setData(Qt::UserRole, QStringLiteral("%1 outputs%2")
                                        .arg(s.outputs.size())
                                        .arg(s.note.isEmpty() ? QString() : QStringLiteral(": ") + s.note));
        showState(item);
    }
    m_filling = false;
}

void SalvoList::select(const QString& name)
{
    // A name that is not listed leaves the current row as it is. Moving to another row emits
    // chosen, since m_filling is not set here.
    for (int row = 0; row < count(); ++row) {
        if (item(row)->text().compare(name, Qt::CaseInsensitive) == 0) {
            setCurrentRow(row);
            return;
        }
    }
}

void SalvoList::chooseSave(const QList<int>& selected)
{
    auto* d = new SaveSalvoDialog(selected, window());
    // The first pass goes with `replace` false, so a name already in use leads to the question in
    // saveLive.
    connect(d, &QDialog::accepted, this, [this, d] { saveLive(d->name(), d->note(), d->outputs(), false); });
    emit dialogMade(d);
}

void SalvoList::saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace)
{
    const QString title = QString::fromLatin1(kSalvosTitle);
    Salvo existing;
    // Without `replace` a salvo found under this name ends the call with a question, and nothing
    // is stored yet. The question quotes the name as found, not as typed.
    if (!replace && m_salvos.find(name, &existing)) {
        auto* ask = new QMessageBox(
            QMessageBox::Question, title,
            QStringLiteral("Replace the salvo %1 with the live map?").arg(QuotedSalvo(existing.name)),
            QMessageBox::Yes | QMessageBox::No, window());
        ask->setObjectName(QStringLiteral("dlgReplaceSalvo"));
        // Yes counts as accepting the box; No or closing it leaves the salvo alone. The arguments
        // are captured by value because this call has returned by then, and the second pass is
        // queued so that the box is done before saveLive runs again.
        connect(ask, &QMessageBox::accepted, this, [this, name, note, outputs] {
            QMetaObject::invokeMethod(
                this, [=, this] { saveLive(name, note, outputs, true); }, Qt::QueuedConnection);
        });
        emit dialogMade(ask);
        return;
    }
    const Salvos::Result r =
        m_salvos.saveLive(name, note, outputs, replace, QString::fromLatin1(kSalvosOrigin));
    if (!r.done) {
        emit told(QStringLiteral("The salvo %1 was not saved: %2").arg(QuotedSalvo(name), r.problem()), true);
        return;
    }
    // Takes effect only if the list holds the salvo by now, as select passes over a name that is
    // not listed.
    select(name);
    // An empty list of outputs is told as the whole map, counted by the entries of XpointMap;
    // three chosen outputs are told as 3.
    emit told(QStringLiteral("The live map of %1 outputs was saved as the salvo %2.")
                  .arg(outputs.isEmpty() ? m_sys.m.XpointMap.size() : outputs.size())
                  .arg(QuotedSalvo(name)),
              false);
}

void SalvoList::chooseRename(const QString& name)
{
    auto* d = new QInputDialog(window());
    d->setObjectName(QStringLiteral("dlgRenameSalvo"));
    d->setWindowTitle(QStringLiteral("Rename Salvo"));
    d->setLabelText(QStringLiteral("New name of the salvo %1:").arg(QuotedSalvo(name)));
    d->setTextValue(name);
    // Emitted only when the dialog is accepted. Spaces around the new name are cut for both the
    // rename and the selection, so " News " is stored and looked up as "News".
    connect(d, &QInputDialog::textValueSelected, this, [this, name](const QString& to) {
        const Salvos::Result r = m_salvos.rename(name, to.trimmed(), QString::fromLatin1(kSalvosOrigin));
        if (!r.done) {
            emit told(QStringLiteral("The salvo %1 was not renamed: %2").arg(QuotedSalvo(name), r.problem()),
                      true);
            return;
        }
        select(to.trimmed());
    });
    emit dialogMade(d);
}

void SalvoList::chooseDelete(const QString& name)
{
    auto* ask = new QMessageBox(QMessageBox::Question, QString::fromLatin1(kSalvosTitle),
                                QStringLiteral("Delete the salvo %1?").arg(QuotedSalvo(name)),
                                QMessageBox::Yes | QMessageBox::No, window());
    ask->setObjectName(QStringLiteral("dlgDeleteSalvo"));
    // Success is not told, and the row is not removed here: it goes when the list is next filled.
    connect(ask, &QMessageBox::accepted, this, [this, name] {
        const Salvos::Result r = m_salvos.remove(name, QString::fromLatin1(kSalvosOrigin));
        if (!r.done)
            emit told(QStringLiteral("The salvo %1 was not deleted: %2").arg(QuotedSalvo(name), r.problem()),
                      true);
    });
    emit dialogMade(ask);
}
