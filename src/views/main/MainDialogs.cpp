/*
 * Opens the main window's dialogs without blocking the caller and keeps at most one modal dialog
 * up at a time. Each command first checks modalOpen(), then makes its dialog, stores it in the
 * matching QPointer member and hands it to showModal(), whose finished handler clears that member,
 * releases the dialog and ends a session it showed. Retrieve, download and table sends pass
 * through the link-down guard first, so their real work sits in callbacks that may run later. The
 * manual's window stands apart: it is not modal and is not counted by modalOpen().
 */
#include "views/main/MainDialogs.h"

#include "app/Reconfigure.h"
#include "app/Runtime.h"
#include "control/OperatorCommands.h"
#include "core/System.h"
#include "serial/SwitcherLink.h"
#include "views/common/AskFirst.h"
#include "views/common/ModalDialog.h"
#include "views/common/OutcomeBox.h"
#include "views/dialogs/EmberSettingsDialog.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/dialogs/FrmTolkAbout.h"
#include "views/dialogs/HelpWindow.h"
#include "views/dialogs/PanelSettingsDialog.h"
#include "views/dialogs/SerialPortDialog.h"
#include "views/dialogs/WebTokensDialog.h"
#include "views/levels/FrmInptLevel.h"
#include "views/levels/FrmKdtTally.h"
#include "views/main/ConfigCommands.h"
#include "views/main/FrmMain.h"
#include "views/main/MainMessages.h"
#include "web/WebService.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// A modal frame for an input level view that is a plain widget.
class ModalFrame final : public QDialog {
public:
    // Adding the view to the layout makes it a child of this frame, so it is destroyed with the
    // frame. The frame takes over the view's object name and title because it is now the top-level
    // window.
    ModalFrame(QWidget* view, QWidget* parent) : QDialog(parent)
    {
        setObjectName(view->objectName());
        setWindowTitle(view->windowTitle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }
};

}  // namespace

// The guard is a child of the main window, not of this object, so Qt's parent ownership releases
// it and m_linkDownGuard is a plain pointer.
MainDialogs::MainDialogs(FrmMain& main)
    : QObject(&main), m_main(main), m_linkDownGuard(new LinkDownGuard(&main, main.system()))
{
}

// ---------------------------------------------------------------------------
// The sessions

void MainDialogs::retrieveData()
{
    if (modalOpen()) return;
    // The dialog is opened from a callback, since the guard may have to put its question to the
    // operator before the session can go on.
    m_linkDownGuard->startOrAsk(LinkDownGuard::Session::Retrieve, [this] { openRetrieveDialog(); });
}

void MainDialogs::openRetrieveDialog()
{
    // Checked again because time may have passed since retrieveData() looked: another dialog may
    // be open or the window may be closing. As modalOpen() also counts the guard's question, that
    // question must no longer be asking when this runs, or the retrieve would be dropped here.
    if (modalOpen() || m_main.closing()) return;
    m_retrieve = new FrmSysInfo(m_main.runtime().beginRetrieve(), &m_main);
    // The request byte goes out half a second after the views were asked to
    // close: time enough to close them one at a time.
    connect(&m_retrieve->session(), &RetrieveSession::closeViewsRequested, this,
            &MainDialogs::retrieveClosesViews);
    // The signal goes out after the finished handler has ended the session, and it is left out
    // while the main window is closing.
    showModal(m_retrieve, [this] { emit retrieveClosed(); });
}

void MainDialogs::showDownloadDialog(DownloadKind kind)
{
    if (modalOpen()) return;
    m_linkDownGuard->startOrAsk(kind == DownloadKind::ButtonData ? LinkDownGuard::Session::SendButtons
                                                                 : LinkDownGuard::Session::SendAll,
                                [this, kind] { openDownloadDialog(kind); });
}

// Runs as the guard's callback, so it repeats the checks of showDownloadDialog(). The session is
// begun before the dialog exists because FrmDownProg takes a reference to it; without a session
// there is nothing to show but the outcome.
void MainDialogs::openDownloadDialog(DownloadKind kind)
{
    if (modalOpen() || m_main.closing()) return;
    // Begun by the commands, which refuse it while another session runs;
    // the dialog's Ok starts it.
    Runtime& rt = m_main.runtime();
    const CommandOutcome outcome =
        rt.commands().download(kind, Actor::desk(QStringLiteral("Main window")), false);
    // Both conditions are needed: the dialog below dereferences downloadSession(), so a sent
    // outcome alone is not enough to go on.
    if (!outcome.sent() || rt.downloadSession() == nullptr) {
        ShowOutcome(&m_main.messages(), outcome);
        return;
    }
    m_download = new FrmDownProg(*rt.downloadSession(), &m_main);
    showModal(m_download, [] {});
}

void MainDialogs::sendTables(const QString& title, const SendTable& table, const QString& origin)
{
    if (modalOpen()) return;
    // The outcome is told by the link (status bar, activity log) and by the
    // senders' own boxes.
    m_linkDownGuard->sendOrAsk(
        title, [this, table, origin] { (void)m_main.runtime().commands().send(table, Actor::desk(origin)); });
}

// ---------------------------------------------------------------------------
// The views shown modally

void MainDialogs::showTally()
{
    if (modalOpen()) return;
    Runtime& rt = m_main.runtime();
    m_tally = new FrmKdtTally(rt.system().m, &m_main);
    // The tally dialog is the receiver, so Qt drops the connection when the dialog is destroyed.
    connect(&rt.system().live, &LiveState::tallyChanged, m_tally, &FrmKdtTally::paintLamps);
    LinkHealth& health = rt.link().health();
    // Shown once by hand, since the connection below reports only later changes and the dialog
    // would otherwise open without the present link state.
    m_tally->showLinkState(health);
    // The dialog is also the context object here, which ends the connection with it; the raw
    // pointer in the lambda therefore cannot outlive the dialog.
    connect(&health, &LinkHealth::changed, m_tally,
            [tally = m_tally.data(), &health] { tally->showLinkState(health); });
    showModal(m_tally, [] {});
}

void MainDialogs::showAbout()
{
    if (modalOpen()) return;
    const System& sys = m_main.system();
    m_about = new FrmTolkAbout(sys.m, &m_main, sys.dataFolderReason);
    showModal(m_about, [] {});
}

void MainDialogs::showLevelView()
{
    if (modalOpen()) return;
    m_level = createLevelView();
    // A factory that returns null leaves m_level null too, so modalOpen() does not count it and
    // the next command can still open a dialog.
    if (m_level == nullptr) return;
    showModal(m_level, [] {});
}

// Returns a dialog parented to the main window, or null when the factory gave no view. A QDialog
// is used as it is; another widget is wrapped in a ModalFrame, in which case levelDialog() returns
// the frame and levelView() returns null.
QDialog* MainDialogs::createLevelView()
{
    QWidget* view = m_levelFactory ? m_levelFactory() : new FrmInptLevel(m_main);
    if (view == nullptr) return nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(view)) {
        // The window flags are passed on because setParent() without them clears the flags that
        // make the dialog a window of its own, and it would be embedded in the main window.
        dialog->setParent(&m_main, dialog->windowFlags());
        return dialog;
    }
    return new ModalFrame(view, &m_main);
}

// ---------------------------------------------------------------------------
// Help > Contents and the settings of the File menu: the manual's own
// window, the serial port, the panel service and the Ember+ provider.

void MainDialogs::openContents()
{
    // One manual window; asked again, it comes to the front.
    if (m_help == nullptr) {
        const System& sys = m_main.system();
        m_help = new HelpWindow(sys.m.AppPath, sys.dataFolderReason, &m_main);
    }
    m_help->show();
    // show() alone does not bring forward a window that is already visible, so it is raised and
    // activated as well.
    m_help->raise();
    m_help->activateWindow();
}

void MainDialogs::showSerialPort()
{
    if (modalOpen()) return;
    Runtime& rt = m_main.runtime();
    m_settings = new SerialPortDialog(
        rt.system().m, [&rt](const QString& device) { return ChooseSerialDevice(rt, device); }, {}, &m_main);
    showModal(m_settings, [] {});
}

void MainDialogs::showPanelService()
{
    if (modalOpen()) return;
    Runtime& rt = m_main.runtime();
    // Kept in a typed local as well, because m_settings is a plain QDialog pointer and gives no
    // access to the tokens button or signal.
    auto* dialog = new PanelSettingsDialog(
        CurrentPanelSettings(rt.system().m),
        [&rt](const PanelSettings& s) { return ApplyPanelSettings(rt, s); }, &m_main);
    m_settings = dialog;
    WebService* web = rt.web();
    dialog->tokensButton()->setEnabled(web != nullptr);
    // The token dialog is a child of the settings dialog and deletes itself on close. It is not
    // stored in a member, so the finished handling of showModal() does not apply to it.
    connect(dialog, &PanelSettingsDialog::tokensWanted, dialog, [dialog, web] {
        if (web == nullptr) return;
        auto* tokens = new WebTokensDialog(web->tokens(), dialog);
        tokens->setAttribute(Qt::WA_DeleteOnClose);
        tokens->open();  // modal over the settings, without a loop of its own
    });
    showModal(m_settings, [] {});
}

void MainDialogs::showEmberProvider()
{
    if (modalOpen()) return;
    Runtime& rt = m_main.runtime();
    m_settings = new EmberSettingsDialog(
        CurrentEmberSettings(rt.system().m),
        [&rt](const EmberSettings& s) { return ApplyEmberSettings(rt, s); }, &m_main);
    showModal(m_settings, [] {});
}

// The made dialog shares m_settings with the serial port, panel service and Ember+ dialogs. The
// factory has to return a dialog, as showModal() uses it unchecked.
void MainDialogs::showSettings(const std::function<QDialog*(QWidget* parent)>& make)
{
    if (modalOpen()) return;
    m_settings = make(&m_main);
    showModal(m_settings, [] {});
}

// ---------------------------------------------------------------------------
// Showing, telling and closing

FrmSysInfo* MainDialogs::retrieveDialog() const { return m_retrieve; }
FrmDownProg* MainDialogs::downloadDialog() const { return m_download; }
FrmKdtTally* MainDialogs::tallyDialog() const { return m_tally; }
FrmTolkAbout* MainDialogs::aboutDialog() const { return m_about; }
QDialog* MainDialogs::levelDialog() const { return m_level; }
FrmInptLevel* MainDialogs::levelView() const { return qobject_cast<FrmInptLevel*>(m_level.data()); }
QDialog* MainDialogs::settingsDialog() const { return m_settings; }
HelpWindow* MainDialogs::helpWindow() const { return m_help; }

// The one test behind the rule of a single modal dialog. A new kind of modal dialog needs its
// member here, in forget() and in closeModal().
bool MainDialogs::modalOpen() const
{
    return m_retrieve || m_download || m_tally || m_about || m_level || m_settings ||
           m_main.configCommands()->dialogOpen() || m_linkDownGuard->asking();
}

bool MainDialogs::isOpen(const QString& name) const
{
    // The names are fixed here and not read from the dialogs. Settings dialogs and the manual's
    // window are not listed, so asking for them gives false; "FRMSYSINFO" matches while the
    // retrieve dialog is shown.
    const std::pair<const char*, const QObject*> modal[] = {{"frmInptLevel", m_level.data()},
                                                            {"frmSysInfo", m_retrieve.data()},
                                                            {"frmDownProg", m_download.data()},
                                                            {"frmKdtTally", m_tally.data()},
                                                            {"frmTolkAbout", m_about.data()}};
    for (const auto& [n, w] : modal) {
        if (w != nullptr && name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void MainDialogs::showModal(QDialog* dialog, std::function<void()> after)
{
    // The finished handler below releases the dialog through deleteLater(), so closing must not
    // delete it as well.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::finished, this, [this, dialog, after = std::move(after)] {
        dialog->hide();
        // Worked out before forget(), which clears the very members compared here.
        const bool showedSession = dialog == m_retrieve || dialog == m_download;
        // The member is cleared by hand because deleteLater() destroys the dialog only at a later
        // loop turn. Until then its QPointer would stay set and modalOpen() would refuse a dialog
        // opened from `after`.
        forget(dialog);
        dialog->deleteLater();
        if (showedSession) m_main.runtime().endSession();
        if (!m_main.closing()) after();
    });
    CenterOnScreen(dialog, dialog);
    dialog->show();
}

void MainDialogs::forget(const QDialog* dialog)
{
    if (m_retrieve == dialog) m_retrieve = nullptr;
    if (m_download == dialog) m_download = nullptr;
    if (m_tally == dialog) m_tally = nullptr;
    if (m_about == dialog) m_about = nullptr;
    if (m_level == dialog) m_level = nullptr;
    if (m_settings == dialog) m_settings = nullptr;
}

void MainDialogs::closeModal()
{
    // Raw copies are taken first: reject() emits finished at once, and its handler clears the
    // member through forget(), which would lose the pointer still needed for the delete.
    const std::vector<QDialog*> open = {m_retrieve, m_download, m_tally, m_about, m_level, m_settings};
    for (QDialog* d : open) {
        if (d == nullptr) continue;
        d->reject();
        // The finished handler has already queued a deleteLater(); Qt discards that request when
        // the object is destroyed, so the dialog is not deleted twice.
        delete d;
    }
    // A running session ends with its dialog now, not at the next loop turn.
    m_main.runtime().endSession(true);
    // The configuration commands and the guard keep windows of their own, which modalOpen() counts
    // but the list above does not hold.
    m_main.configCommands()->closeDialogs();
    m_linkDownGuard->close();
}

void MainDialogs::closeHelp()
{
    if (m_help) m_help->close();
}
