/*
 * Edits the Ember+ settings through a ListenerFields group and a read-only box. setSettings()
 * fills the controls and settings() reads them back, so the controls themselves are the only
 * store. Every reported change of the listener fields runs check(), which works out the problem
 * text afresh. OK goes through applyChosen(), which tests the settings again before m_apply gets
 * them.
 */
#include "views/dialogs/EmberSettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Each row pairs a caption, whose & marks the shortcut letter, with the object name of its
// control; the last two also carry a text about the address or hosts.
constexpr ListenerFields::Texts kEmberListener{
    {"&Serve broadcast controllers over Ember+", "ckEmber"},
    {"Ember+ &port:", "txtEmberPort"},
    {"&Bind address:", "txtEmberBindAddress", "127.0.0.1 (this computer only)"},
    {"&Allowed hosts:", "txtEmberAllowedHosts", "every computer that reaches the address"}};

EmberSettingsDialog::EmberSettingsDialog(const EmberSettings& current, Apply apply, QWidget* parent)
    : QDialog(parent), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("frmEmberProvider"));
    setWindowTitle(QStringLiteral("Ember+ Provider"));

    auto* form = new QFormLayout;
    m_listener = std::make_unique<ListenerFields>(kEmberListener, form, this);
    m_readOnly =
        new QCheckBox(QStringLiteral("&Read only: controllers watch, every change is refused"), this);
    m_readOnly->setObjectName(QStringLiteral("ckEmberReadOnly"));
    form->addRow(m_readOnly);
    m_problem = NewProblemLabel(this);

    auto* buttons = NewOkCancelButtons(this);
    m_ok = buttons->button(QDialogButtonBox::Ok);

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

    m_listener->onChange(this, [this] { check(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { applyChosen(); });

    // Comes after all the controls are made, because setSettings() ends in check(), which uses the
    // listener fields, the read-only box, the problem label and the OK button.
    setSettings(current);
    setMinimumWidth(440);
}

EmberSettings EmberSettingsDialog::settings() const
{
    const ListenerChoice listener = m_listener->choice();
    EmberSettings s;
    s.emberSupport = listener.serve;
    s.port = listener.port;
    s.bindAddress = listener.bindAddress;
    s.allowedHosts = listener.allowedHosts;
    s.readOnly = m_readOnly->isChecked();
    return s;
}

void EmberSettingsDialog::setSettings(const EmberSettings& s)
{
    // The values are matched by position, in the order serve, port, bind address, allowed hosts;
    // settings() reads the same four by name.
    m_listener->setChoice({s.emberSupport, s.port, s.bindAddress, s.allowedHosts}, 9000);
    m_readOnly->setChecked(s.readOnly);
    // Checked here explicitly, so the problem shown fits the new values whether or not setting the
    // fields reported a change.
    check();
}

// The label's text is the only record of the problem, as last set by check().
QString EmberSettingsDialog::problem() const { return m_problem->text(); }

void EmberSettingsDialog::check()
{
    m_listener->enableWhileServed({m_readOnly});
    ShowProblem(m_problem, m_ok, EmberSettingsProblem(settings()));
}

bool EmberSettingsDialog::applyChosen()
{
    // Public, so it can run without the button; it therefore works out the problem itself instead
    // of relying on the state of OK. The settings are read anew when m_apply is called.
    return AcceptWhenApplied(this, EmberSettingsProblem(settings()), [this] { return m_apply(settings()); });
}
