#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class FrmMain;
class FrmDownProg;
class FrmInptLevel;
class FrmKdtTally;
class FrmSysInfo;
class FrmTolkAbout;
class HelpWindow;
class LinkDownGuard;
class QDialog;
class QWidget;
struct SendTable;
enum class DownloadKind : uint8_t;

// The main window's dialogs: the modal ones (retrieve, download, tally,
// input levels, about and the settings of the File menu), the question
// before a session while the switcher is not connected, and the manual's
// window of Help > Contents. It makes each when its command asks, shows it
// application-modal without a nested event loop (the command returns at
// once and what follows runs when the dialog has closed) and releases it.
// At most one modal dialog is open at a time.
class MainDialogs final : public QObject {
    Q_OBJECT
public:
    explicit MainDialogs(FrmMain& main);
    Q_DISABLE_COPY_MOVE(MainDialogs)

    // The commands of the menus and the toolbar that show a dialog.
    void retrieveData();
    void showDownloadDialog(DownloadKind kind);
    // A single-table send (`title` is the view's command): asks first while
    // the switcher is not connected.
    void sendTables(const QString& title, const SendTable& table, const QString& origin);
    void showTally();
    void showLevelView();
    void showAbout();
    void openContents();
    void showSerialPort();
    void showPanelService();
    void showEmberProvider();
    // A face's settings dialog of File, made by `make` with the main window
    // as its parent, shown as the others are (one modal dialog at a time): a
    // new face's menu item needs no member here.
    void showSettings(const std::function<QDialog*(QWidget* parent)>& make);

    // The modal dialogs while they are shown (null otherwise).
    FrmSysInfo* retrieveDialog() const;
    FrmDownProg* downloadDialog() const;
    FrmKdtTally* tallyDialog() const;
    FrmTolkAbout* aboutDialog() const;
    QDialog* levelDialog() const;
    // The input level view while it is shown and is FrmInptLevel.
    FrmInptLevel* levelView() const;
    // The settings dialogs of File (serial port, panel service, Ember+, MQTT).
    QDialog* settingsDialog() const;
    // The manual's window, while it is open.
    HelpWindow* helpWindow() const;
    // The question before a session while the switcher is not connected.
    LinkDownGuard* linkDownGuard() const { return m_linkDownGuard; }
    // A modal dialog or question of the main window is open (the
    // configuration commands' included).
    bool modalOpen() const;
    // True while the modal view named `name` (any case: "frmSysInfo",
    // "frmInptLevel", ...) is shown.
    bool isOpen(const QString& name) const;

    // How the input level view is made (a QDialog is shown as it is, a
    // plain widget in a modal frame; null: it cannot be opened); unset, it
    // is FrmInptLevel. Tests put plain widgets in.
    using LevelFactory = std::function<QWidget*()>;
    void setLevelFactory(LevelFactory factory) { m_levelFactory = std::move(factory); }

    // The window closes: every modal dialog is rejected and released now,
    // a running session ends with its dialog, the questions go.
    void closeModal();
    // The manual's window goes too.
    void closeHelp();

signals:
    // A retrieve asks the views to close before its request goes out.
    void retrieveClosesViews();
    // The retrieve dialog has closed: the views show what was retrieved.
    void retrieveClosed();

private:
    void openRetrieveDialog();
    void openDownloadDialog(DownloadKind kind);
    QDialog* createLevelView();
    // Shows `dialog` application-modal, centred; runs `after` once it has
    // closed (not once the window is closing), then releases it.
    void showModal(QDialog* dialog, std::function<void()> after);
    void forget(const QDialog* dialog);

    FrmMain& m_main;
    LevelFactory m_levelFactory;
    QPointer<FrmSysInfo> m_retrieve;
    QPointer<FrmDownProg> m_download;
    QPointer<FrmKdtTally> m_tally;
    QPointer<FrmTolkAbout> m_about;
    QPointer<QDialog> m_level;
    QPointer<QDialog> m_settings;
    QPointer<HelpWindow> m_help;
    LinkDownGuard* m_linkDownGuard = nullptr;
};
