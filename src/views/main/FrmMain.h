#pragma once

#include "core/Ui.h"
#include "views/common/ViewHost.h"

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <vector>

struct ChildView;

class QAction;
class QDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class MessageBoxes;
class QTimer;
class QToolBar;
class Runtime;
class ConfigCommands;
class FrmSysInfo;
class FrmDownProg;
class FrmKdtTally;
class FrmXmap;
class FrmButtons;
class FrmAlphas;
class FrmInptLevel;
class FrmTolkAbout;
class ExitDrain;
class ExitQuestion;
class ScreenFit;
class HelpWindow;
class LinkDownGuard;
class ActivityLog;
class ActivityWindow;
class PanelsWindow;
class QDockWidget;
class SalvosWindow;
class LinkBar;
class NoticeArea;

// frmMain, the frame of the program: an MDI window holding the crosspoint
// map, station labels and button programming views, with the menu bar, the
// toolbar and the three-panel status bar. Opening it starts the system,
// closing it ends the system. It is the Ui of the run (message boxes, status
// text, the views' refreshes) and the ViewHost of every view.
//
// Every command of the menus and the toolbar is a QAction named by its key
// ("ID_SendData"), connected to what it does; the MDI views are the rows of
// views/main/ChildViews.h.
//
// Modal views (retrieve, download, tally, input levels, about) are shown
// application-modal without a nested event loop: the command returns at
// once and the rest of the command runs when the dialog has closed.
class FrmMain final : public QMainWindow, public Ui, public ViewHost {
    Q_OBJECT
public:
    FrmMain(Runtime& rt, QString programFolder, QWidget* parent = nullptr);
    ~FrmMain() override;

    // Opens the window: places it, runs StartUp, shows it and then the three
    // views, each at its saved place.
    void start();
    // What SIGTERM, SIGINT, SIGHUP and SIGQUIT ask for: the window closes (its open boxes
    // with it) and the shutdown runs; asked again once it has closed, the
    // boxes the shutdown raised close too and the program ends.
    void requestClose();

    // ---- Ui ----
    using Ui::showMessage;
    void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) override;
    void showNotice(const QString& title, Icon icon, const QString& text, const QString& detail) override;
    using Ui::showNotice;
    void setStatusText(const QString& text) override;
    void showStatusMessage(const QString& text) override;
    void offerRestore(const QString& title, const QString& text, const QString& backupPath) override;
    bool isViewOpen(const QString& name) const override;

    // ---- ViewHost ----
    System& system() override;
    SwitcherLink& link() override;
    OperatorCommands& operatorCommands() override;
    // Triggers the command named `key` as its menu item would (nothing while
    // it is disabled or the window is closing); false when no command of the
    // menus or the toolbar has that name (a menu's own key is none).
    bool runCommand(const QString& key) override;
    void showDownloadDialog(DownloadKind kind) override;
    void sendTables(const QString& title, const SendTable& table, const QString& origin) override;
    void placeChild(QWidget* view, const QString& prefix) override;
    void saveChildPlacement(QWidget* view, const QString& prefix) override;

    // ---- the child views (the rows of childViews()) ----
    // The main window's own views (each null while it is closed).
    FrmXmap* xmapView();
    FrmButtons* buttonsView();
    FrmAlphas* alphasView();
    FrmInptLevel* levelView();
    // Shows the view, creating it when closed, in the normal state. Does
    // nothing for a view that cannot be made.
    void showChild(const ChildView& view);
    // The view's frame and the view itself while it is open (null while
    // closed); `name` is its window name ("frmXmap", any case).
    QMdiSubWindow* childWindow(const ChildView& view) const;
    QMdiSubWindow* childWindow(const QString& name) const;
    QWidget* childView(const ChildView& view) const;
    QWidget* childView(const QString& name) const;
    // How a child view is made instead of its row's factory (null: the view
    // cannot be opened); tests put plain widgets in.
    using ChildFactory = std::function<QWidget*()>;
    void setChildFactory(const QString& name, ChildFactory factory);
    // The same for the input level view, shown modally (a QDialog is shown
    // as it is, a plain widget in a modal frame); unset, it is FrmInptLevel.
    void setLevelFactory(ChildFactory factory) { m_levelFactory = std::move(factory); }

    // ---- replacing the whole configuration ----
    // Closes the three views at once (each stores its pending edits and lets
    // go of the database), runs `change`, then opens them again one at a
    // time, each at its saved place, so that they show the configuration as
    // it now is.
    void rebuildViewsAround(const std::function<void()>& change);
    // File > Restore, Save As and Open Configuration.
    ConfigCommands* configCommands() const { return m_config; }
    // The run's services (the configuration commands open a database).
    Runtime& runtime() { return m_rt; }

    // ---- the modal dialogs while they are shown (null otherwise) ----
    FrmSysInfo* retrieveDialog() const;
    FrmDownProg* downloadDialog() const;
    FrmKdtTally* tallyDialog() const;
    FrmTolkAbout* aboutDialog() const;
    QDialog* levelDialog() const;
    bool modalOpen() const;
    // The question before a session while the switcher is not connected.
    LinkDownGuard* linkDownGuard() const { return m_linkDownGuard; }

    // ---- the work area above the views (FrmMainNotices.cpp) ----
    // The link state bar and the notices of what the switcher raised.
    LinkBar* linkBar() const { return m_linkBar; }
    NoticeArea* noticeArea() const { return m_noticeArea; }

    // ---- what tests look at ----
    QMdiArea* mdiArea() const { return m_mdi; }
    QLabel* statusPanel(int panel) const;  // 1..3
    QAction* action(const QString& key) const;
    QToolBar* toolBar() const { return m_toolbar; }
    // What an exit waits for while bytes for the switcher are on their way.
    ExitDrain* exitDrain() const { return m_exitDrain; }
    // The question before an exit that would drop panels or work.
    ExitQuestion* exitQuestion() const { return m_exitQuestion; }
    // Messages go to `sink` instead of a message box.
    using MessageSink = std::function<void(const QString&, Ui::Icon, const QString&)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    // The settings dialogs of File (serial port, panel service) while shown.
    QDialog* settingsDialog() const;
    // The manual's window of Help > Contents, while it is open.
    HelpWindow* helpWindow() const;

    // ---- the docked windows (FrmMainDocks.cpp) ----
    // The activity log the Activity window shows and every message goes to
    // (none: Window > Activity is disabled).
    void setActivityLog(ActivityLog* log);
    ActivityLog* activityLog() const { return m_activity; }
    // Window > Activity and Window > Panels: shown docked at the bottom,
    // made when first asked for.
    void showActivity();
    void showPanels();
    // Window > Salvos: docked at the right.
    void showSalvos();
    SalvosWindow* salvosWindow() const;
    QDockWidget* activityDock() const { return m_activityDock; }
    QDockWidget* panelsDock() const { return m_panelsDock; }
    ActivityWindow* activityWindow() const;
    PanelsWindow* panelsWindow() const;

    // The message boxes on the screen (none while a message sink is set).
    MessageBoxes& messageBoxes() const { return *m_messages; }
    // Message texts break lines with CR; a message box shows newlines.
    static QString displayText(const QString& text);

signals:
    // The views closed for a retrieve are all open again.
    void viewsReopened();

protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void buildWorkArea();
    // A command of the menus or the toolbar: an action named `key` that runs
    // `run` (not once the window is closing).
    QAction* makeTool(const QString& caption, const QString& key, std::function<void()> run,
                      const QString& tip = {});
    void updateClock();
    void fitFirstRun();

    // The views (FrmMainViews.cpp), each by its row's index in childViews().
    QDialog* createLevelView();
    static size_t indexOf(const ChildView& view);
    void placeChildFromStore(size_t child);
    QRect fitInArea(const QRect& placement) const;
    // The views brought within the client area again (it shrank to fit the screen).
    void refitChildren();
    void closeModalDialogs();
    void forgetDialog(const QDialog* dialog);

    // Shows `dialog` application-modal, centred; runs `after` once it has
    // closed, then releases it.
    void showModal(QDialog* dialog, std::function<void()> after);

    // The commands with more than one step.
    void retrieveData();
    void openRetrieveDialog();
    void openDownloadDialog(DownloadKind kind);
    void showTally();
    void showLevelView();
    void showAbout();
    // Help > Contents and File's settings dialogs (FrmMainSettings.cpp).
    void openContents();
    void showSerialPort();
    void showPanelService();
    void showEmberProvider();
    void cascade();
    void tile(Qt::Orientation orientation);
    struct ViewStep;
    void runViewSteps(std::vector<ViewStep> steps);
    QMdiSubWindow* buildChild(size_t child);  // made and added, still hidden
    void showChild(size_t child);
    void runNextViewStep();
    static QEvent::Type nextViewStepEvent();
    void arrangeIcons();

    Runtime& m_rt;
    QString m_programFolder;
    ConfigCommands* m_config = nullptr;
    QMdiArea* m_mdi = nullptr;
    LinkBar* m_linkBar = nullptr;
    NoticeArea* m_noticeArea = nullptr;
    QToolBar* m_toolbar = nullptr;
    std::array<QLabel*, 3> m_panels{};
    QTimer* m_clock = nullptr;
    // A view is made in one step and shown in the next, so that its first
    // paint has a turn of the event loop to itself.
    enum class StepAction { Build, Show, Close };
    struct ViewStep {
        size_t child;  // the row in childViews()
        StepAction action;
    };
    QTimer* m_viewStep = nullptr;
    std::vector<ViewStep> m_viewSteps;                // view openings and closings still to run
    QHash<QString, QAction*> m_actions;               // every command by its key
    std::vector<QPointer<QMdiSubWindow>> m_children;  // by row of childViews(), null while closed
    std::vector<ChildFactory> m_factories;            // a test's stand-ins (empty: the row's own)
    ChildFactory m_levelFactory;

    QPointer<FrmSysInfo> m_retrieve;
    QPointer<FrmDownProg> m_download;
    QPointer<FrmKdtTally> m_tally;
    QPointer<FrmTolkAbout> m_about;
    QPointer<QDialog> m_level;
    QPointer<QDialog> m_settings;
    QPointer<HelpWindow> m_help;
    LinkDownGuard* m_linkDownGuard = nullptr;  // the question before a session

    ActivityLog* m_activity = nullptr;
    QDockWidget* m_activityDock = nullptr;
    QDockWidget* m_panelsDock = nullptr;
    QDockWidget* m_salvosDock = nullptr;

    MessageSink m_messageSink;
    MessageBoxes* m_messages = nullptr;  // the message boxes being shown
    ExitDrain* m_exitDrain = nullptr;
    ExitQuestion* m_exitQuestion = nullptr;
    ScreenFit* m_screenFit = nullptr;  // keeps the window on its screen
    bool m_started = false;
    bool m_closing = false;
};
