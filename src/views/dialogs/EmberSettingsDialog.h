#pragma once

#include "app/Reconfigure.h"
#include "views/dialogs/ListenerFields.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

// File > "Ember+ Provider...": whether broadcast controllers are served over
// Ember+, the TCP port, the one address to listen on (127.0.0.1 unless
// another is given), the computers allowed to connect, and whether they may
// only watch. "OK" hands the settings to `apply` (ApplyEmberSettings), which
// reopens the provider on them at once; they reach "Orvtolk.ini" at exit.
// The dialog closes when that worked and stays open when it did not.
class EmberSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<bool(const EmberSettings&)>;

    EmberSettingsDialog(const EmberSettings& current, Apply apply, QWidget* parent = nullptr);

    EmberSettings settings() const;
    void setSettings(const EmberSettings& s);
    QString problem() const;
    QPushButton* okButton() const { return m_ok; }
    bool applyChosen();

private:
    void check();

    Apply m_apply;
    std::unique_ptr<ListenerFields> m_listener;
    QCheckBox* m_readOnly = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_ok = nullptr;
};
