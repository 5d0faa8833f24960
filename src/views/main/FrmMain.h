#pragma once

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
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;
class QToolBar;
class Runtime;
class ActivityLog;
class ConfigCommands;
class ExitDrain;
class ExitQuestion;
class FrmAlphas;
class FrmButtons;
class FrmXmap;
class MainDialogs;
class MainDocks;
class MainMessages;
class MainPreset;
class ScreenFit;

// frmMain, the frame of the program: an MDI window holding the crosspoint
// map, station labels and button programming views, with the menu bar, the
// toolbar and the three-panel status bar. Opening it starts the system,
// closing it ends the system. It is the ViewHost of every view and composes
// the rest: its dialogs (MainDialogs), its docked windows (MainDocks) and
// the run's screen, the Ui that shows messages, notices and status texts
// (MainMessages).
//
// Every command of the menus and the toolbar is a QAction named by its key
// ("ID_SendData"), connected to what it does; the MDI views are the rows of
// views/main/ChildViews.h.
class FrmMain final : public QMainWindow, public ViewHost {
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
    // True once the window has begun its shutdown: no command runs and no
    // dialog opens any more.
    bool closing() const { return m_closing; }

    // ---- the parts ----
    // The run's screen (System::ui while this window lives).
    MainMessages& messages() const { return *m_messages; }
    MainDialogs& dialogs() const { return *m_dialogs; }
    MainDocks& docks() const { return *m_docks; }
    // The desk's Preset mode: its toggle, status panel and Preset panel.
    MainPreset& preset() const { return *m_preset; }
    // File > Restore, Save As and Open Configuration.
    ConfigCommands* configCommands() const { return m_config; }
    // The run's services (the configuration commands open a database).
    Runtime& runtime() { return m_rt; }
    // The activity log every message goes to and the Activity window shows
    // (none: Window > Activity is disabled).
    void setActivityLog(ActivityLog* log);

    // ---- ViewHost ----
    System& system() override;
    SwitcherLink& link() override;
    OperatorCommands& operatorCommands() override;
    Presets& presets() override;
    PresetMode& presetMode() override;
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

    // ---- replacing the whole configuration ----
    // Closes the three views at once (each stores its pending edits and lets
    // go of the database), runs `change`, then opens them again one at a
    // time, each at its saved place, so that they show the configuration as
    // it now is.
    void rebuildViewsAround(const std::function<void()>& change);

    // ---- the frame's own parts ----
    QMdiArea* mdiArea() const { return m_mdi; }
    QLabel* statusPanel(int panel) const;  // 1..3
    QAction* action(const QString& key) const;
    QToolBar* toolBar() const { return m_toolbar; }
    // What an exit waits for while bytes for the switcher are on their way.
    ExitDrain* exitDrain() const { return m_exitDrain; }
    // The question before an exit that would drop panels or work.
    ExitQuestion* exitQuestion() const { return m_exitQuestion; }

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
    static size_t indexOf(const ChildView& view);
    void placeChildFromStore(size_t child);
    QRect fitInArea(const QRect& placement) const;
    // The views brought within the client area again (it shrank to fit the screen).
    void refitChildren();
    // Around a retrieve: the views leave the screen, and come back with
    // what was retrieved.
    void closeViewsForRetrieve();
    void reopenViews();

    struct ViewStep;
    void runViewSteps(std::vector<ViewStep> steps);
    QMdiSubWindow* buildChild(size_t child);  // made and added, still hidden
    void showChild(size_t child);
    void runNextViewStep();
    static QEvent::Type nextViewStepEvent();

    Runtime& m_rt;
    QString m_programFolder;
    ConfigCommands* m_config = nullptr;
    MainDialogs* m_dialogs = nullptr;
    MainDocks* m_docks = nullptr;
    MainPreset* m_preset = nullptr;
    MainMessages* m_messages = nullptr;
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_presetToggle = nullptr;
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

    ExitDrain* m_exitDrain = nullptr;
    ExitQuestion* m_exitQuestion = nullptr;
    ScreenFit* m_screenFit = nullptr;  // keeps the window on its screen
    bool m_started = false;
    bool m_closing = false;
};
