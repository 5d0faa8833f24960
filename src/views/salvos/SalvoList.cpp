#include "views/salvos/SalvoList.h"

#include "control/Salvos.h"
#include "core/System.h"
#include "views/salvos/SalvoText.h"
#include "views/salvos/SaveSalvoDialog.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// A salvo's whole name, wrapped onto as many lines as the list's width
// needs, as the style draws a wrapping item's text.
class SalvoNameWrap final : public QStyledItemDelegate {
public:
    explicit SalvoNameWrap(QListView* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QStyle* style = m_list->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, m_list) + 1;
        const int width = std::max(1, m_list->viewport()->width());
        const qreal lineWidth = std::max(1, width - 2 * margin);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextLayout layout(opt.text, opt.font);
        layout.setTextOption(wrap);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            height += line.height();
        }
        layout.endLayout();
        // The style's padding around the text (the delegate's own hint wraps
        // at a width it does not know, so only its margins are taken).
        const int padding = 2 * (style->pixelMetric(QStyle::PM_FocusFrameVMargin, &opt, m_list) + 1);
        return {width, static_cast<int>(std::ceil(height)) + padding};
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
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new SalvoNameWrap(this));
    connect(this, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        if (!m_filling) emit chosen(name);
    });
}

void SalvoList::fill(const std::vector<Salvo>& all)
{
    m_filling = true;
    clear();
    for (const Salvo& s : all) {
        auto* item = new QListWidgetItem(s.name, this);
        item->setToolTip(QStringLiteral("%1 outputs%2")
                             .arg(s.outputs.size())
                             .arg(s.note.isEmpty() ? QString() : QStringLiteral(": ") + s.note));
    }
    m_filling = false;
}

void SalvoList::select(const QString& name)
{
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
    connect(d, &QDialog::accepted, this, [this, d] { saveLive(d->name(), d->note(), d->outputs(), false); });
    emit dialogMade(d);
}

void SalvoList::saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace)
{
    const QString title = QString::fromLatin1(kSalvosTitle);
    Salvo existing;
    if (!replace && m_salvos.find(name, &existing)) {
        auto* ask = new QMessageBox(
            QMessageBox::Question, title,
            QStringLiteral("Replace the salvo %1 with the live map?").arg(QuotedSalvo(existing.name)),
            QMessageBox::Yes | QMessageBox::No, window());
        ask->setObjectName(QStringLiteral("dlgReplaceSalvo"));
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
    select(name);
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
    connect(ask, &QMessageBox::accepted, this, [this, name] {
        const Salvos::Result r = m_salvos.remove(name, QString::fromLatin1(kSalvosOrigin));
        if (!r.done)
            emit told(QStringLiteral("The salvo %1 was not deleted: %2").arg(QuotedSalvo(name), r.problem()),
                      true);
    });
    emit dialogMade(ask);
}
