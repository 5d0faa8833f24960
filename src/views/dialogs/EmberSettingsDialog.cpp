#include "views/dialogs/EmberSettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

EmberSettingsDialog::EmberSettingsDialog(const EmberSettings& current, Apply apply, QWidget* parent)
    : QDialog(parent), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("frmEmberProvider"));
    setWindowTitle(QStringLiteral("Ember+ Provider"));

    m_serve = new QCheckBox(QStringLiteral("&Serve broadcast controllers over Ember+"), this);
    m_serve->setObjectName(QStringLiteral("ckEmber"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("txtEmberPort"));
    m_port->setRange(1, 65535);
    m_bind = new QLineEdit(this);
    m_bind->setObjectName(QStringLiteral("txtEmberBindAddress"));
    m_bind->setPlaceholderText(QStringLiteral("127.0.0.1 (this computer only)"));
    m_hosts = new QLineEdit(this);
    m_hosts->setObjectName(QStringLiteral("txtEmberAllowedHosts"));
    m_hosts->setPlaceholderText(QStringLiteral("every computer that reaches the address"));
    m_hosts->setToolTip(QStringLiteral("IP addresses, separated by commas"));
    m_readOnly =
        new QCheckBox(QStringLiteral("&Read only: controllers watch, every change is refused"), this);
    m_readOnly->setObjectName(QStringLiteral("ckEmberReadOnly"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000;"));

    auto* form = new QFormLayout;
    form->addRow(m_serve);
    form->addRow(QStringLiteral("Ember+ &port:"), m_port);
    form->addRow(QStringLiteral("&Bind address:"), m_bind);
    form->addRow(QStringLiteral("&Allowed hosts:"), m_hosts);
    form->addRow(m_readOnly);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("cmdOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("Ember+ has no passwords: whoever reaches the port can route the "
                                           "intercom. Changes take effect at once; connected controllers "
                                           "connect again."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    connect(m_serve, &QCheckBox::toggled, this, &EmberSettingsDialog::check);
    connect(m_port, &QSpinBox::valueChanged, this, &EmberSettingsDialog::check);
    connect(m_bind, &QLineEdit::textChanged, this, &EmberSettingsDialog::check);
    connect(m_hosts, &QLineEdit::textChanged, this, &EmberSettingsDialog::check);
    connect(m_ok, &QPushButton::clicked, this, [this] { applyChosen(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setSettings(current);
    setMinimumWidth(440);
}

EmberSettings EmberSettingsDialog::settings() const
{
    EmberSettings s;
    s.emberSupport = m_serve->isChecked();
    s.port = m_port->value();
    s.bindAddress = m_bind->text().trimmed();
    s.allowedHosts = m_hosts->text().trimmed();
    s.readOnly = m_readOnly->isChecked();
    return s;
}

void EmberSettingsDialog::setSettings(const EmberSettings& s)
{
    m_serve->setChecked(s.emberSupport);
    m_port->setValue(s.port >= 1 && s.port <= 65535 ? s.port : 9000);
    m_bind->setText(s.bindAddress);
    m_hosts->setText(s.allowedHosts);
    m_readOnly->setChecked(s.readOnly);
    check();
}

QString EmberSettingsDialog::problem() const { return m_problem->text(); }

void EmberSettingsDialog::check()
{
    const bool serve = m_serve->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_port), static_cast<QWidget*>(m_bind),
                       static_cast<QWidget*>(m_hosts), static_cast<QWidget*>(m_readOnly)})
        w->setEnabled(serve);
    m_problem->setText(EmberSettingsProblem(settings()));
    m_ok->setEnabled(m_problem->text().isEmpty());
}

bool EmberSettingsDialog::applyChosen()
{
    if (!EmberSettingsProblem(settings()).isEmpty()) return false;
    if (!m_apply(settings())) return false;
    accept();
    return true;
}
