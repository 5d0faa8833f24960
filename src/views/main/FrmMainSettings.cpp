// The main window's Help > Contents and the settings dialogs of its File
// menu: the manual's own window, the serial port, the panel service and the
// Ember+ provider.
#include "views/main/FrmMain.h"

#include "app/Reconfigure.h"
#include "app/Runtime.h"
#include "core/System.h"
#include "views/dialogs/EmberSettingsDialog.h"
#include "views/dialogs/HelpWindow.h"
#include "views/dialogs/PanelSettingsDialog.h"
#include "views/dialogs/SerialPortDialog.h"
#include "views/dialogs/WebTokensDialog.h"
#include "web/WebService.h"

#include <QPushButton>

QDialog* FrmMain::settingsDialog() const { return m_settings; }

HelpWindow* FrmMain::helpWindow() const { return m_help; }

void FrmMain::openContents()
{
    // One manual window; asked again, it comes to the front.
    if (m_help == nullptr) {
        const System& sys = m_rt.system();
        m_help = new HelpWindow(sys.m.AppPath, sys.dataFolderReason, this);
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void FrmMain::showSerialPort()
{
    if (modalOpen()) return;
    m_settings = new SerialPortDialog(
        m_rt.system().m, [this](const QString& device) { return ChooseSerialDevice(m_rt, device); }, {},
        this);
    showModal(m_settings, [] {});
}

void FrmMain::showPanelService()
{
    if (modalOpen()) return;
    auto* dialog = new PanelSettingsDialog(
        CurrentPanelSettings(m_rt.system().m),
        [this](const PanelSettings& s) { return ApplyPanelSettings(m_rt, s); }, this);
    m_settings = dialog;
    WebService* web = m_rt.web();
    dialog->tokensButton()->setEnabled(web != nullptr);
    connect(dialog, &PanelSettingsDialog::tokensWanted, dialog, [dialog, web] {
        if (web == nullptr) return;
        auto* tokens = new WebTokensDialog(web->tokens(), dialog);
        tokens->setAttribute(Qt::WA_DeleteOnClose);
        tokens->open();  // modal over the settings, without a loop of its own
    });
    showModal(m_settings, [] {});
}

void FrmMain::showEmberProvider()
{
    if (modalOpen()) return;
    m_settings = new EmberSettingsDialog(
        CurrentEmberSettings(m_rt.system().m),
        [this](const EmberSettings& s) { return ApplyEmberSettings(m_rt, s); }, this);
    showModal(m_settings, [] {});
}
