/*
 * Supplies the editors and the row shading of the station labels grid, and the validator that
 * guards its text cells. The view calls createEditor, setEditorData, setModelData and
 * destroyEditor in the course of one edit; the column chooses the editor at the start, and the
 * later steps recognise the Hidden choice by its widget type. A refusal travels from the
 * validator's `refused` signal to the delegate's `inputRefused`, with the line edit it concerns.
 * m_editor follows the editor opened last.
 */
#include "views/labels/AlphasDelegate.h"

#include "core/Cp1252.h"
#include "views/labels/AlphasColumns.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QToolTip>

using namespace AlphasColumns;

Cp1252Validator::Cp1252Validator(int maxLength, QObject* parent) : QValidator(parent), m_maxLength(maxLength)
{
}

QValidator::State Cp1252Validator::validate(QString& input, int& /*pos*/) const
{
    const QString why = problem(input, m_maxLength);
    if (why.isEmpty()) return Acceptable;
    // validate is const but the signal is not, hence the cast. Invalid makes the line edit reject
    // the change and keep its former text. Intermediate is never needed, since deleting characters
    // from an acceptable text leaves it acceptable.
    emit const_cast<Cp1252Validator*>(this)->refused(why);
    return Invalid;
}

QString Cp1252Validator::problem(const QString& text, int maxLength)
{
    for (qsizetype k = 0; k < text.size(); ++k) {
        // A negative result means the character has no code in the set.
        if (Cp1252::toByte(text.at(k)) >= 0) continue;
        // A character outside the basic plane is two QChars; name it whole.
        const bool pair = text.at(k).isHighSurrogate() && k + 1 < text.size();
        return tr("%1 cannot be sent to the switcher").arg(text.mid(k, pair ? 2 : 1));
    }
    // Tested after the characters, so a text that fails both ways is reported for its character:
    // nine characters with an Ω in a field of eight gives the message about Ω. Exactly eight is
    // accepted, and a limit of 0 skips the test.
    if (maxLength > 0 && text.size() > maxLength) return tr("at most %1 characters").arg(maxLength);
    return {};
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
        choice->addItem(QStringLiteral("No"), 0);
        choice->addItem(QStringLiteral("Yes"), 1);
        // A choice made is an accepted edit, as a typed text is after Enter.
        connect(choice, &QComboBox::activated, this,
                [this, choice] { emit const_cast<AlphasDelegate*>(this)->commitData(choice); });
        editor = choice;
    } else if (isText(index.column())) {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        // The validator holds the text to the field size (rather than the
        // line's own limit, which drops the rest without a word).
        auto* validator = new Cp1252Validator(info(index.column()).maxLength, line);
        line->setValidator(validator);
        auto* self = const_cast<AlphasDelegate*>(this);
        connect(validator, &Cp1252Validator::refused, self,
                [self, line](const QString& reason) { emit self->inputRefused(line, reason); });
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
    emit const_cast<AlphasDelegate*>(this)->editorOpened(editor);
    return editor;
}

void AlphasDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        // The choice is found by its data, 0 or 1, not by its text. Any other number gives -1 from
        // findData and shows as "No".
        const int i = choice->findData(index.data(Qt::EditRole).toInt());
        choice->setCurrentIndex(i < 0 ? 0 : i);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void AlphasDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        // The number stored with the entry goes to the model, not the word shown, which mirrors
        // the lookup in setEditorData.
        model->setData(index, choice->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void AlphasDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Compared first, because a newer editor may already be recorded when an older one is
    // destroyed, and it must not be forgotten.
    if (m_editor == editor) m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void AlphasDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Set after the base call, which fills the option from the model and could overwrite these
    // values. Row 0 takes the even colour, row 1 the odd.
    option->backgroundBrush = index.row() % 2 == 0 ? evenRowColour() : oddRowColour();
    if (index.column() == Station || index.column() == Hidden) option->displayAlignment = Qt::AlignCenter;
}
