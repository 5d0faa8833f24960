/*
 * Builds one coloured radio button for each operation code and keeps them in an exclusive button
 * group whose ids are the codes. A toggle, by a click or through select(), reaches the lambda
 * connected in the constructor, which passes a newly checked code on as chosen. restore() takes
 * the same path with the group's signals blocked. A font change leads to fitOptions(), which sets
 * the option heights again.
 */
#include "views/buttons/ButtonsOperationBox.h"

#include "views/buttons/ButtonsOperations.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

using namespace ButtonsOperations;

ButtonsOperationBox::ButtonsOperationBox(const QString& frameName, const QString& optionName, QWidget* parent)
    : QGroupBox(QStringLiteral("Operation"), parent), m_group(new QButtonGroup(this))
{
    setObjectName(frameName);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 2, 4, 3);
    box->setSpacing(1);
    int i = 0;
    for (const int code : kOptionOrder) {
        const Operation& op = operation(code);
        auto* b = new QRadioButton(QLatin1String(op.option), this);
        // The number is the position, not the code: Group has code 255 but is named "(1)", as it
        // stands second in kOptionOrder.
        b->setObjectName(QStringLiteral("%1(%2)").arg(optionName).arg(i++));
        b->setAutoFillBackground(true);
        QPalette p = b->palette();
        p.setColor(QPalette::Window, op.face);
        p.setColor(QPalette::Button, op.face);
        p.setColor(QPalette::WindowText, op.text);
        p.setColor(QPalette::ButtonText, op.text);
        b->setPalette(p);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        m_group->addButton(b, code);
        box->addWidget(b);
    }
    box->addStretch(1);
    fitOptions();
    connect(m_group, &QButtonGroup::idToggled, this, [this](int code, bool on) {
        // Changing the option toggles two buttons, the old one off and the new one on; without
        // this test both codes would be announced.
        if (on) emit chosen(code);
    });
}

QRadioButton* ButtonsOperationBox::option(int code) const
{
    return qobject_cast<QRadioButton*>(m_group->button(code));
}

bool ButtonsOperationBox::select(int code)
{
    if (QRadioButton* b = option(code)) {
        // Checking an option that is already checked toggles nothing, so chosen is not emitted
        // then.
        b->setChecked(true);
        return true;
    }
    // An exclusive group cannot be emptied by unchecking its button.
    if (QAbstractButton* b = m_group->checkedButton()) {
        m_group->setExclusive(false);
        b->setChecked(false);
        m_group->setExclusive(true);
    }
    return false;
}

int ButtonsOperationBox::selected() const { return m_group->checkedButton() ? m_group->checkedId() : -1; }

void ButtonsOperationBox::restore(int code)
{
    const QSignalBlocker quiet(m_group);
    select(code);
}

void ButtonsOperationBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitOptions();
}

// Options as high as their face needs: six of them stand below the last four
// station boxes.
void ButtonsOperationBox::fitOptions()
{
    for (QAbstractButton* b : m_group->buttons()) {
        const int indicator = b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, b);
        // With a text height of 15 and an indicator of 13 the option becomes 15 + 3 = 18 pixels
        // high.
        b->setFixedHeight(std::max(b->fontMetrics().height(), indicator) + 3);
    }
}
