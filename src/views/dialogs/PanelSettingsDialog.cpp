/*
 * Edits the settings of two listeners, the soft panels and the web service, in one form. A change
 * in any field runs check, which greys what is not served, asks PanelSettingsProblem about the
 * settings as they now stand, and shows the answer while switching OK on or off. OK runs
 * applyChosen, which tests the settings again and hands them to the callback given to the
 * constructor. settings and setSettings translate between PanelSettings and the two ListenerFields
 * groups.
 */
#include "views/dialogs/PanelSettingsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The letter after & is the Alt shortcut. Both listeners share one dialog, so the second table
// takes o, i and l where this one has p, b and a; keep the letters distinct when changing a
// caption.
constexpr ListenerFields::Texts kPanelListener{
    {"&Serve soft panels and automation clients", "ckSoftPanel"},
    {"IP &port:", "txtIpPort"},
    {"&Bind address:", "txtBindAddress", "every address of this computer"},
    {"&Allowed hosts:", "txtAllowedHosts", "every computer"}};

// The web API and the operator page.
constexpr ListenerFields::Texts kWebListener{
    {"Serve the &web API and the operator page", "ckHttpService"},
    {"HTTP P&ort:", "txtHttpPort"},
    {"HTTP B&ind:", "txtHttpBind", "127.0.0.1 (this computer only)"},
    {"HTTP a&llowed hosts:", "txtHttpAllowedHosts", "every computer that reaches the address"}};

PanelSettingsDialog::PanelSettingsDialog(const PanelSettings& current, Apply apply, QWidget* parent)
    : QDialog(parent), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("frmPanelService"));
    setWindowTitle(QStringLiteral("Panel Service"));

    // The form has no parent until addLayout takes it below, so the fields are given `this` as
    // parent directly. Rows appear in the order they are added, which is why the connection limit
    // is made between the two groups.
    auto* form = new QFormLayout;
    m_panels = std::make_unique<ListenerFields>(kPanelListener, form, this);
    m_connections = new QSpinBox(this);
    m_connections->setObjectName(QStringLiteral("txtMaxConnections"));
    m_connections->setRange(1, kMostPanelConnections);
    m_connections->setToolTip(QStringLiteral("Further connections are refused and recorded"));
    form->addRow(QStringLiteral("&Most connections:"), m_connections);
    m_web = std::make_unique<ListenerFields>(kWebListener, form, this);
    m_tokens = new QPushButton(QStringLiteral("&Tokens..."), this);
    m_tokens->setObjectName(QStringLiteral("cmdTokens"));
    connect(m_tokens, &QPushButton::clicked, this, &PanelSettingsDialog::tokensWanted);
    form->addRow(QString(), m_tokens);
    m_problem = NewProblemLabel(this);

    auto* buttons = NewOkCancelButtons(this);
    m_ok = buttons->button(QDialogButtonBox::Ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Changes take effect at once; panels already "
                                                "connected stay connected."),
                                 this));
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    // Connected once every widget exists, because check reads both groups, the connection limit,
    // the label and the OK button.
    m_panels->onChange(this, [this] { check(); });
    connect(m_connections, &QSpinBox::valueChanged, this, &PanelSettingsDialog::check);
    m_web->onChange(this, [this] { check(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { applyChosen(); });

    setSettings(current);
    setMinimumWidth(420);
}

PanelSettings PanelSettingsDialog::settings() const
{
    const ListenerChoice panels = m_panels->choice();
    const ListenerChoice web = m_web->choice();
    PanelSettings s;
    s.softPanelSupport = panels.serve;
    s.ipPort = panels.port;
    s.bindAddress = panels.bindAddress;
    s.allowedHosts = panels.allowedHosts;
    s.maxConnections = m_connections->value();
    s.httpService = web.serve;
    s.httpPort = web.port;
    s.httpBind = web.bindAddress;
    s.httpAllowedHosts = web.allowedHosts;
    return s;
}

void PanelSettingsDialog::setSettings(const PanelSettings& s)
{
    // 1250 and 1251 are shown when the stored port is outside 1 to 65535. The connection limit has
    // no such fallback: its spin box clamps it to the range 1 to kMostPanelConnections.
    m_panels->setChoice({s.softPanelSupport, s.ipPort, s.bindAddress, s.allowedHosts}, 1250);
    m_connections->setValue(s.maxConnections);
    m_web->setChoice({s.httpService, s.httpPort, s.httpBind, s.httpAllowedHosts}, 1251);
    // Needed although the fields signal their changes: a value equal to the one already shown
    // sends no signal, so check might not run at all.
    check();
}

QString PanelSettingsDialog::problem() const { return m_problem->text(); }

void PanelSettingsDialog::check()
{
    m_panels->enableWhileServed({m_connections});
    m_web->enableWhileServed();
    // settings also reads the greyed fields, so the values of a listener that is switched off are
    // kept and passed on too.
    ShowProblem(m_problem, m_ok, PanelSettingsProblem(settings()));
}

bool PanelSettingsDialog::applyChosen()
{
    // The problem is worked out afresh rather than taken from the label, since applyChosen is
    // public and can be called without the OK button, even while that is disabled.
    return AcceptWhenApplied(this, PanelSettingsProblem(settings()), [this] { return m_apply(settings()); });
}
