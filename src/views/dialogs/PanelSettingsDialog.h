#pragma once

#include "app/Reconfigure.h"
#include "views/dialogs/ListenerFields.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSpinBox;

// File > "Panel Service...": whether soft panels are served, the TCP port,
// the one address to listen on, the computers allowed to connect and how
// many connections are served at once; the same for the web API and the
// operator page ("HTTP Port", "HTTP Bind", allowed hosts, off/on), and
// "Tokens..." for the web API's tokens (`tokensWanted`). "OK"
// hands the settings to `apply` (ApplyPanelSettings), which reopens the
// listener on them at once; they reach "Orvtolk.ini" at exit with the rest.
// The dialog closes when that worked and stays open when it did not.
class PanelSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<bool(const PanelSettings&)>;

    PanelSettingsDialog(const PanelSettings& current, Apply apply, QWidget* parent = nullptr);

    PanelSettings settings() const;
    void setSettings(const PanelSettings& s);
    // The problem shown under the fields (empty when there is none).
    QString problem() const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* tokensButton() const { return m_tokens; }

signals:
    void tokensWanted();

public:
    // "OK": true when the settings are in force.
    bool applyChosen();

private:
    void check();

    Apply m_apply;
    std::unique_ptr<ListenerFields> m_panels;
    QSpinBox* m_connections = nullptr;
    std::unique_ptr<ListenerFields> m_web;
    QLabel* m_problem = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_tokens = nullptr;
};
