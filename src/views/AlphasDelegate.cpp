/*
 * Supplies the editors and row shading of the labels grid. createEditor() chooses the editor by
 * column; setEditorData() and setModelData() then recognise the combo box by its type and leave
 * other editors to the base class. The open editor is remembered from its creation until
 * destroyEditor().
 */
#include "views/AlphasDelegate.h"

#include "core/Cp1252.h"
#include "views/AlphasColumns.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QToolTip>

using namespace AlphasColumns;

QValidator::State Cp1252Validator::validate(QString& input, int& /*pos*/) const
{
    // Invalid rather than Intermediate: the line edit then refuses the key or paste at once and
    // keeps its former text.
    return Cp1252::isEncodable(input) ? Acceptable : Invalid;
}

AlphasDelegate::AlphasDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QColor AlphasDelegate::evenRowColour() { return QToolTip::palette().color(QPalette::ToolTipBase); }

QColor AlphasDelegate::oddRowColour() { return QColor(0xFE, 0xFF, 0xF4); }

QWidget* AlphasDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QWidget* editor = nullptr;
    if (index.column() == Hidden) {
        auto* choice = new QComboBox(parent);
        // The number beside each word is what the model stores and what setEditorData() searches
        // for; the words are only shown.
        choice->addItem(QStringLiteral("No"), 0);
        choice->addItem(QStringLiteral("Yes"), 1);
        // A choice made is an accepted edit, as a typed text is after Enter.
        connect(choice, &QComboBox::activated, this, [this, choice] {
            // `activated` comes from the user's choice alone, so filling the editor commits
            // nothing. The cast is needed because this method is const and the signal is not.
            emit const_cast<AlphasDelegate*>(this)->commitData(choice);
        });
        editor = choice;
    } else if (isText(index.column())) {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        line->setMaxLength(info(index.column()).maxLength);
        // The line edit is the validator's parent and deletes it.
        line->setValidator(new Cp1252Validator(line));
        editor = line;
    } else {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    // The grid's base colour is that of the area below the rows; an editor
    // shows the ordinary field colour.
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, QApplication::palette(editor).color(QPalette::Base));
    editor->setPalette(pal);
    m_editor = editor;
    return editor;
}

void AlphasDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        // findData() gives -1 for a value other than 0 and 1; such a cell shows "No".
        const int i = choice->findData(index.data(Qt::EditRole).toInt());
        choice->setCurrentIndex(i < 0 ? 0 : i);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void AlphasDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const
{
    if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, choice->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void AlphasDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // A newer editor may already be recorded when an older one is destroyed, so the pointer is
    // cleared only for its own editor.
    if (m_editor == editor) m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void AlphasDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Set after the base class has filled the option, so the shading replaces a background given
    // by the model.
    option->backgroundBrush = index.row() % 2 == 0 ? evenRowColour() : oddRowColour();
    if (index.column() == Station || index.column() == Hidden)
        option->displayAlignment = Qt::AlignCenter;
}
