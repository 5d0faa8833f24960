/*
 * Builds and runs the group of four widgets that describe one listener, plus the small helpers a
 * dialog puts around it. The constructor creates the widgets and adds them to the caller's form;
 * setChoice writes a ListenerChoice into them and choice reads one back. A dialog registers one
 * callback with onChange and from it calls enableWhileServed and ShowProblem, so that greying and
 * the OK button follow the fields. AcceptWhenApplied is the last step, run when OK is pressed.
 */
#include "views/dialogs/ListenerFields.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

ListenerFields::ListenerFields(const Texts& texts, QFormLayout* form, QWidget* parent)
{
    m_serve = new QCheckBox(QString::fromUtf8(texts.serve.caption), parent);
    m_serve->setObjectName(QString::fromUtf8(texts.serve.name));
    m_port = new QSpinBox(parent);
    m_port->setObjectName(QString::fromUtf8(texts.port.name));
    m_port->setRange(1, 65535);
    m_bind = new QLineEdit(parent);
    m_bind->setObjectName(QString::fromUtf8(texts.bind.name));
    m_bind->setPlaceholderText(QString::fromUtf8(texts.bind.placeholder));
    m_hosts = new QLineEdit(parent);
    m_hosts->setObjectName(QString::fromUtf8(texts.hosts.name));
    m_hosts->setPlaceholderText(QString::fromUtf8(texts.hosts.placeholder));
    m_hosts->setToolTip(QStringLiteral("IP addresses, separated by commas"));

    form->addRow(m_serve);
    form->addRow(QString::fromUtf8(texts.port.caption), m_port);
    form->addRow(QString::fromUtf8(texts.bind.caption), m_bind);
    form->addRow(QString::fromUtf8(texts.hosts.caption), m_hosts);
}

void ListenerFields::onChange(const QObject* context, const std::function<void()>& changed) const
{
    // The signals carry a value that `changed` does not take; Qt drops surplus arguments. They
    // also fire when setChoice alters a widget, so `changed` can run while some fields still hold
    // their old values.
    QObject::connect(m_serve, &QCheckBox::toggled, context, changed);
    QObject::connect(m_port, &QSpinBox::valueChanged, context, changed);
    QObject::connect(m_bind, &QLineEdit::textChanged, context, changed);
    QObject::connect(m_hosts, &QLineEdit::textChanged, context, changed);
}

ListenerChoice ListenerFields::choice() const
{
    ListenerChoice c;
    c.serve = m_serve->isChecked();
    c.port = m_port->value();
    c.bindAddress = m_bind->text().trimmed();
    c.allowedHosts = m_hosts->text().trimmed();
    return c;
}

void ListenerFields::setChoice(const ListenerChoice& c, int fallbackPort)
{
    m_serve->setChecked(c.serve);
    // A port out of range is replaced before it reaches the spin box, which would otherwise clamp
    // it: 0, the default of ListenerChoice, would show as 1 and 70000 as 65535.
    m_port->setValue(c.port >= 1 && c.port <= 65535 ? c.port : fallbackPort);
    m_bind->setText(c.bindAddress);
    m_hosts->setText(c.allowedHosts);
}

void ListenerFields::enableWhileServed(std::initializer_list<QWidget*> more) const
{
    const bool serve = m_serve->isChecked();
    // The casts give the list one element type; a braced list of different pointer types does not
    // compile here.
    for (QWidget* w :
         {static_cast<QWidget*>(m_port), static_cast<QWidget*>(m_bind), static_cast<QWidget*>(m_hosts)})
        w->setEnabled(serve);
    for (QWidget* w : more) w->setEnabled(serve);
}

QLabel* NewProblemLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lblProblem"));
    label->setStyleSheet(QStringLiteral("color: #b00000;"));
    return label;
}

QDialogButtonBox* NewOkCancelButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    // OK is left unconnected, because a button box does not close its dialog by itself.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void ShowProblem(QLabel* label, QPushButton* ok, const QString& problem)
{
    label->setText(problem);
    ok->setEnabled(problem.isEmpty());
}

bool AcceptWhenApplied(QDialog* dialog, const QString& problem, const std::function<bool()>& apply)
{
    // The order matters: `apply` never sees settings with a problem, and a false from it leaves
    // the dialog open with the fields as typed.
    if (!problem.isEmpty()) return false;
    if (!apply()) return false;
    dialog->accept();
    return true;
}
