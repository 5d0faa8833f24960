/*
 * Builds the form for an MqttChoice and converts between that struct and the widgets. setChoice()
 * fills the fields and choice() reads them back, so the widgets are the only place the edited
 * settings live until OK. Edits to a text field, the tick or the keep-alive run check(), which
 * updates the hints, the enabled state, the problem line and the OK button from the fields as they
 * stand. OK goes through applyChosen(), which judges the fields afresh before it hands them to the
 * callback.
 */
#include "views/dialogs/MqttSettingsDialog.h"

#include "views/dialogs/ListenerFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

MqttSettingsDialog::MqttSettingsDialog(const MqttChoice& current, Apply apply, QWidget* parent)
    : QDialog(parent), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("frmMqttBus"));
    setWindowTitle(QStringLiteral("MQTT Bus"));

    // Has no parent yet: the dialog's main layout adopts it further down. The letters marked with
    // & differ across both groups, so Alt plus a letter reaches one field; a new caption needs a
    // letter still free.
    auto* bus = new QFormLayout;
    m_url = addLine("txtMqttUrl", QStringLiteral("none: the bus is off"));
    bus->addRow(QStringLiteral("Broker &URL:"), m_url);
    m_matrix = addLine("txtMatrixName", QStringLiteral("switcher"));
    bus->addRow(QStringLiteral("&Matrix name:"), m_matrix);
    m_prefix = addLine("txtMqttTopicPrefix");
    bus->addRow(QStringLiteral("Topic &prefix:"), m_prefix);
    m_commands = new QCheckBox(QStringLiteral("Accept takes and salvo recalls from the &broker"), this);
    m_commands->setObjectName(QStringLiteral("ckMqttCommands"));
    bus->addRow(m_commands);
    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("cboMqttProtocol"));
    // The item's data, not its caption, is what choice() returns; the first entry carries an empty
    // string, so the default is kept as an empty key.
    m_protocol->addItem(QStringLiteral("MQTT 5"), QString());
    m_protocol->addItem(QStringLiteral("MQTT 3.1.1"), QStringLiteral("3.1.1"));
    bus->addRow(QStringLiteral("Pro&tocol:"), m_protocol);
    m_activity = new QComboBox(this);
    m_activity->setObjectName(QStringLiteral("cboMqttActivityLevel"));
    m_activity->addItem(QStringLiteral("Warnings"), QString());
    m_activity->addItem(QStringLiteral("Every record"), QStringLiteral("all"));
    m_activity->addItem(QStringLiteral("None"), QStringLiteral("none"));
    bus->addRow(QStringLiteral("&Activity published:"), m_activity);

    auto* login = new QGroupBox(QStringLiteral("Login and TLS"), this);
    auto* form = new QFormLayout(login);
    m_user = addLine("txtMqttUser", QStringLiteral("none"));
    form->addRow(QStringLiteral("U&ser:"), m_user);
    m_passwordFile =
        addLine("txtMqttPasswordFile", QStringLiteral("a file only this program's user may read"));
    form->addRow(QStringLiteral("Pass&word file:"), m_passwordFile);
    m_caFile = addLine("txtMqttCaFile", QStringLiteral("the system's CAs"));
    form->addRow(QStringLiteral("&CA file:"), m_caFile);
    m_certificate = addLine("txtMqttCertificate", QStringLiteral("none"));
    form->addRow(QStringLiteral("C&ertificate:"), m_certificate);
    m_key = addLine("txtMqttKey", QStringLiteral("none"));
    form->addRow(QStringLiteral("&Key:"), m_key);
    m_clientId = addLine("txtMqttClientId");
    form->addRow(QStringLiteral("Client &ID:"), m_clientId);
    m_keepAlive = new QSpinBox(this);
    m_keepAlive->setObjectName(QStringLiteral("spnMqttKeepAlive"));
    // 4 is not a real interval here but the place of the default, shown as the special text; the
    // shortest interval that can be chosen is 5 s.
    m_keepAlive->setRange(4, 65535);
    m_keepAlive->setSpecialValueText(QStringLiteral("30 s (the default)"));
    m_keepAlive->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Keep a&live:"), m_keepAlive);

    m_problem = NewProblemLabel(this);
    auto* buttons = NewOkCancelButtons(this);
    m_ok = buttons->button(QDialogButtonBox::Ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bus);
    layout->addWidget(login);
    auto* note =
        new QLabel(QStringLiteral("The broker's access rules decide who may read and who may command. "
                                  "The password stays in its file. Changes take effect at once: the "
                                  "bus connects again."),
                   this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    // Connected only now because check() uses every field, the problem label and the OK button,
    // all of which must exist before the first signal.
    for (QLineEdit* e :
         {m_url, m_matrix, m_prefix, m_caFile, m_certificate, m_key, m_user, m_passwordFile, m_clientId})
        connect(e, &QLineEdit::textChanged, this, [this] { check(); });
    connect(m_commands, &QCheckBox::toggled, this, [this] { check(); });
    connect(m_keepAlive, &QSpinBox::valueChanged, this, [this] { check(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { applyChosen(); });

    setChoice(current);
    setMinimumWidth(520);
}

// The placeholder is only a hint for an empty field: choice() still returns an empty string, not
// the hint's text.
QLineEdit* MqttSettingsDialog::addLine(const char* objectName, const QString& placeholder)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(objectName));
    e->setPlaceholderText(placeholder);
    return e;
}

// Reads disabled fields too, so clearing the broker URL does not lose the login, the files or the
// other settings.
MqttChoice MqttSettingsDialog::choice() const
{
    MqttChoice c;
    c.url = m_url->text().trimmed();
    c.matrixName = m_matrix->text().trimmed();
    c.topicPrefix = m_prefix->text().trimmed();
    c.commands = m_commands->isChecked();
    c.protocol = m_protocol->currentData().toString();
    c.caFile = m_caFile->text().trimmed();
    c.certificate = m_certificate->text().trimmed();
    c.key = m_key->text().trimmed();
    c.user = m_user->text().trimmed();
    c.passwordFile = m_passwordFile->text().trimmed();
    c.clientId = m_clientId->text().trimmed();
    // The lowest value stands for the default.
    c.keepAlive = m_keepAlive->value() == m_keepAlive->minimum() ? 0 : m_keepAlive->value();
    c.activityLevel = m_activity->currentData().toString();
    return c;
}

void MqttSettingsDialog::setChoice(const MqttChoice& c)
{
    m_url->setText(c.url);
    m_matrix->setText(c.matrixName);
    m_prefix->setText(c.topicPrefix);
    m_commands->setChecked(c.commands);
    // Any protocol other than "3.1.1" selects the first entry and so reads back as empty.
    m_protocol->setCurrentIndex(
        std::max(0, m_protocol->findData(c.protocol == QLatin1String("3.1.1") ? c.protocol : QString())));
    m_caFile->setText(c.caFile);
    m_certificate->setText(c.certificate);
    m_key->setText(c.key);
    m_user->setText(c.user);
    m_passwordFile->setText(c.passwordFile);
    m_clientId->setText(c.clientId);
    // A stored 0 or less becomes 4 and reads back as 0. Values from 1 to 4 are raised to 5, since
    // 4 would read back as the default; the spin box caps large ones at 65535.
    m_keepAlive->setValue(c.keepAlive <= 0 ? m_keepAlive->minimum() : std::max(5, c.keepAlive));
    // Case is ignored, so "ALL" selects "Every record"; an unknown level gives -1 from findData(),
    // raised to 0, "Warnings".
    m_activity->setCurrentIndex(std::max(0, m_activity->findData(c.activityLevel.toLower())));
    // Setters emit nothing when a value stays the same, so filling an empty form with empty
    // settings would otherwise leave the hints and the enabled state unset.
    check();
}

QString MqttSettingsDialog::problem() const { return m_problem->text(); }

void MqttSettingsDialog::check()
{
    // What the topics and the client id are when left empty.
    const QString matrix =
        m_matrix->text().trimmed().isEmpty() ? QStringLiteral("switcher") : m_matrix->text().trimmed();
    // An empty matrix name gives the hint "orvtolk/switcher", the name "studio" gives
    // "orvtolk/studio".
    m_prefix->setPlaceholderText(QStringLiteral("orvtolk/") + matrix);
    m_clientId->setPlaceholderText(QStringLiteral("made from the prefix"));
    // A URL of spaces alone counts as none. The matrix name and the prefix stay editable even
    // then.
    const bool on = !m_url->text().trimmed().isEmpty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_commands, m_protocol, m_activity, m_caFile, m_certificate, m_key,
                                         m_user, m_passwordFile, m_clientId, m_keepAlive})
        w->setEnabled(on);
    ShowProblem(m_problem, m_ok, MqttChoiceProblem(choice()));
}

bool MqttSettingsDialog::applyChosen()
{
    // The problem is worked out again instead of read from the label, so a direct call is held to
    // the same check as the button.
    return AcceptWhenApplied(this, MqttChoiceProblem(choice()), [this] { return m_apply(choice()); });
}
