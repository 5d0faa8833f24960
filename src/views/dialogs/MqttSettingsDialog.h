#pragma once

#include "app/MqttReconfigure.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// File > "MQTT Bus...": the broker the switcher's state is published to
// (empty: none), the matrix's name and the topics' prefix, whether takes and
// salvo recalls are taken from the broker, the protocol, TLS's files, the
// user and the file that holds the password (never the password itself),
// the client id, the keep-alive and which activity records are published.
// "OK" hands the keys to `apply` (ApplyMqttChoice), which starts the bus
// again on them at once; they reach "Orvtolk.ini" at exit. The dialog closes
// when that worked and stays open when it did not.
class MqttSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<bool(const MqttChoice&)>;

    MqttSettingsDialog(const MqttChoice& current, Apply apply, QWidget* parent = nullptr);

    MqttChoice choice() const;
    void setChoice(const MqttChoice& c);
    QString problem() const;
    QPushButton* okButton() const { return m_ok; }
    bool applyChosen();

private:
    void check();
    QLineEdit* addLine(const char* objectName, const QString& placeholder = {});

    Apply m_apply;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_matrix = nullptr;
    QLineEdit* m_prefix = nullptr;
    QCheckBox* m_commands = nullptr;
    QComboBox* m_protocol = nullptr;
    QLineEdit* m_caFile = nullptr;
    QLineEdit* m_certificate = nullptr;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_passwordFile = nullptr;
    QLineEdit* m_clientId = nullptr;
    QSpinBox* m_keepAlive = nullptr;
    QComboBox* m_activity = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_ok = nullptr;
};
