#include "views/dialogs/PanelSettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

PanelSettingsDialog::PanelSettingsDialog(const PanelSettings& current, Apply apply, QWidget* parent)
    : QDialog(parent), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("frmPanelService"));
    setWindowTitle(QStringLiteral("Panel Service"));

    m_serve = new QCheckBox(QStringLiteral("&Serve soft panels and automation clients"), this);
    m_serve->setObjectName(QStringLiteral("ckSoftPanel"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("txtIpPort"));
    m_port->setRange(1, 65535);
    m_bind = new QLineEdit(this);
    m_bind->setObjectName(QStringLiteral("txtBindAddress"));
    m_bind->setPlaceholderText(QStringLiteral("every address of this computer"));
    m_hosts = new QLineEdit(this);
    m_hosts->setObjectName(QStringLiteral("txtAllowedHosts"));
    m_hosts->setPlaceholderText(QStringLiteral("every computer"));
    m_hosts->setToolTip(QStringLiteral("IP addresses, separated by commas"));
    m_connections = new QSpinBox(this);
    m_connections->setObjectName(QStringLiteral("txtMaxConnections"));
    m_connections->setRange(1, kMostPanelConnections);
    m_connections->setToolTip(QStringLiteral("Further connections are refused and recorded"));
    m_web = new QCheckBox(QStringLiteral("Serve the &web API and the operator page"), this);
    m_web->setObjectName(QStringLiteral("ckHttpService"));
    m_httpPort = new QSpinBox(this);
    m_httpPort->setObjectName(QStringLiteral("txtHttpPort"));
    m_httpPort->setRange(1, 65535);
    m_httpBind = new QLineEdit(this);
    m_httpBind->setObjectName(QStringLiteral("txtHttpBind"));
    m_httpBind->setPlaceholderText(QStringLiteral("127.0.0.1 (this computer only)"));
    m_httpHosts = new QLineEdit(this);
    m_httpHosts->setObjectName(QStringLiteral("txtHttpAllowedHosts"));
    m_httpHosts->setPlaceholderText(QStringLiteral("every computer that reaches the address"));
    m_httpHosts->setToolTip(QStringLiteral("IP addresses, separated by commas"));
    m_tokens = new QPushButton(QStringLiteral("&Tokens..."), this);
    m_tokens->setObjectName(QStringLiteral("cmdTokens"));
    connect(m_tokens, &QPushButton::clicked, this, &PanelSettingsDialog::tokensWanted);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000;"));

    auto* form = new QFormLayout;
    form->addRow(m_serve);
    form->addRow(QStringLiteral("IP &port:"), m_port);
    form->addRow(QStringLiteral("&Bind address:"), m_bind);
    form->addRow(QStringLiteral("&Allowed hosts:"), m_hosts);
    form->addRow(QStringLiteral("&Most connections:"), m_connections);
    form->addRow(m_web);
    form->addRow(QStringLiteral("HTTP P&ort:"), m_httpPort);
    form->addRow(QStringLiteral("HTTP B&ind:"), m_httpBind);
    form->addRow(QStringLiteral("HTTP a&llowed hosts:"), m_httpHosts);
    form->addRow(QString(), m_tokens);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("cmdOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Changes take effect at once; panels already "
                                                "connected stay connected."),
                                 this));
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    connect(m_serve, &QCheckBox::toggled, this, &PanelSettingsDialog::check);
    connect(m_port, &QSpinBox::valueChanged, this, &PanelSettingsDialog::check);
    connect(m_bind, &QLineEdit::textChanged, this, &PanelSettingsDialog::check);
    connect(m_hosts, &QLineEdit::textChanged, this, &PanelSettingsDialog::check);
    connect(m_connections, &QSpinBox::valueChanged, this, &PanelSettingsDialog::check);
    connect(m_web, &QCheckBox::toggled, this, &PanelSettingsDialog::check);
    connect(m_httpPort, &QSpinBox::valueChanged, this, &PanelSettingsDialog::check);
    connect(m_httpBind, &QLineEdit::textChanged, this, &PanelSettingsDialog::check);
    connect(m_httpHosts, &QLineEdit::textChanged, this, &PanelSettingsDialog::check);
    connect(m_ok, &QPushButton::clicked, this, [this] { applyChosen(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setSettings(current);
    setMinimumWidth(420);
}

PanelSettings PanelSettingsDialog::settings() const
{
    PanelSettings s;
    s.softPanelSupport = m_serve->isChecked();
    s.ipPort = m_port->value();
    s.bindAddress = m_bind->text().trimmed();
    s.allowedHosts = m_hosts->text().trimmed();
    s.maxConnections = m_connections->value();
    s.httpService = m_web->isChecked();
    s.httpPort = m_httpPort->value();
    s.httpBind = m_httpBind->text().trimmed();
    s.httpAllowedHosts = m_httpHosts->text().trimmed();
    return s;
}

void PanelSettingsDialog::setSettings(const PanelSettings& s)
{
    m_serve->setChecked(s.softPanelSupport);
    // A port outside the field's range (a hand-edited file) shows as 1250.
    m_port->setValue(s.ipPort >= 1 && s.ipPort <= 65535 ? s.ipPort : 1250);
    m_bind->setText(s.bindAddress);
    m_hosts->setText(s.allowedHosts);
    m_connections->setValue(s.maxConnections);
    m_web->setChecked(s.httpService);
    m_httpPort->setValue(s.httpPort >= 1 && s.httpPort <= 65535 ? s.httpPort : 1251);
    m_httpBind->setText(s.httpBind);
    m_httpHosts->setText(s.httpAllowedHosts);
    check();
}

QString PanelSettingsDialog::problem() const { return m_problem->text(); }

void PanelSettingsDialog::check()
{
    const bool serve = m_serve->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_port), static_cast<QWidget*>(m_bind),
                       static_cast<QWidget*>(m_hosts), static_cast<QWidget*>(m_connections)})
        w->setEnabled(serve);
    for (QWidget* w : {static_cast<QWidget*>(m_httpPort), static_cast<QWidget*>(m_httpBind),
                       static_cast<QWidget*>(m_httpHosts)})
        w->setEnabled(m_web->isChecked());
    m_problem->setText(PanelSettingsProblem(settings()));
    m_ok->setEnabled(m_problem->text().isEmpty());
}

bool PanelSettingsDialog::applyChosen()
{
    if (!PanelSettingsProblem(settings()).isEmpty()) return false;
    if (!m_apply(settings())) return false;
    accept();
    return true;
}
