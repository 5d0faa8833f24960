/*
 * Keeps one filter text in step across several line edits. m_text is the master copy: a new field
 * starts from it, typing in a field goes through setText, and setText copies the text to the other
 * fields before announcing it once.
 */
#include "views/common/FilterFieldAction.h"

#include <QLineEdit>
#include <QSignalBlocker>

FilterFieldAction::FilterFieldAction(QString placeholder, QString tip, int widthChars, QObject* parent)
    : QWidgetAction(parent),
      m_placeholder(std::move(placeholder)),
      m_tip(std::move(tip)),
      m_widthChars(widthChars)
{
    setToolTip(m_tip);
    // The overflow menu names the field where it cannot show one.
    QWidgetAction::setText(m_placeholder);
}

QWidget* FilterFieldAction::createWidget(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(m_placeholder);
    field->setToolTip(m_tip);
    field->setClearButtonEnabled(true);
    // With m_widthChars 20 and an x 7 pixels wide, the field may shrink from 140 to 70 pixels.
    const int width = field->fontMetrics().horizontalAdvance(QLatin1Char('x')) * m_widthChars;
    field->setMaximumWidth(width);
    field->setMinimumWidth(width / 2);
    field->setText(m_text);
    connect(field, &QLineEdit::textChanged, this, &FilterFieldAction::setText);
    m_fields << field;
    return field;
}

void FilterFieldAction::deleteWidget(QWidget* widget)
{
    m_fields.removeAll(QPointer<QLineEdit>(qobject_cast<QLineEdit*>(widget)));
    QWidgetAction::deleteWidget(widget);
}

void FilterFieldAction::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    for (const QPointer<QLineEdit>& f : m_fields) {
        // The field being typed in already holds the text; skipping it leaves its cursor where it
        // is.
        if (f.isNull() || f->text() == text) continue;
        // Blocked so that the copied text does not come back into setText.
        const QSignalBlocker quiet(f.data());
        f->setText(text);
    }
    emit textChanged(text);
}

QList<QLineEdit*> FilterFieldAction::fields() const
{
    QList<QLineEdit*> shown;
    for (const QPointer<QLineEdit>& f : m_fields)
        if (!f.isNull()) shown << f.data();
    return shown;
}
