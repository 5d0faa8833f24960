#include "views/main/FrmMain.h"

#include "app/ActivityLog.h"
#include "app/ExitDrain.h"
#include "app/Runtime.h"
#include "app/StartUp.h"
#include "control/OperatorCommands.h"
#include "core/System.h"
#include "core/WindowPlacement.h"
#include "mqtt/MqttFace.h"
#include "net/FaceList.h"
#include "serial/SwitcherLink.h"
#include "views/common/AppIcon.h"
#include "views/common/MessageBoxes.h"
#include "views/common/PresetMode.h"
#include "views/dialogs/MqttSettingsDialog.h"
#include "views/main/ChildViews.h"
#include "views/main/ConfigCommands.h"
#include "views/main/ExitQuestion.h"
#include "views/main/LinkBar.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainDocks.h"
#include "views/main/MainMessages.h"
#include "views/main/MainPreset.h"
#include "views/main/MdiArrangement.h"
#include "views/main/NoticeArea.h"
#include "views/main/ScreenFit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <vector>

namespace {

// The main window's placement until it has been closed once.
constexpr WindowPlacement::Twips kMainPlacement{1000, 1000, 6500, 6500};

}  // namespace

FrmMain::FrmMain(Runtime& rt, QString programFolder, QWidget* parent)
    : QMainWindow(parent),
      m_rt(rt),
      m_programFolder(std::move(programFolder)),
      m_children(childViews().size()),
      m_factories(childViews().size())
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Orv Intercom Control Software"));
    QApplication::setWindowIcon(appIcon());  // every window and MDI child
    m_mdi = new QMdiArea(this);
    // A view that does not fit the area (its minimum is larger) is reached
    // by scrolling.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setBackground(QApplication::palette().brush(QPalette::Dark));
    m_config = new ConfigCommands(*this);
    m_dialogs = new MainDialogs(*this);
    m_docks = new MainDocks(*this);
    m_preset = new MainPreset(*this);
    buildMenus();
    buildToolBar();
    buildStatusBar();
    buildWorkArea();
    setActivityLog(nullptr);
    connect(m_dialogs, &MainDialogs::retrieveClosesViews, this, &FrmMain::closeViewsForRetrieve);
    connect(m_dialogs, &MainDialogs::retrieveClosed, this, &FrmMain::reopenViews);
    // A zero timer, not a queued call: timers run after the posted paint and
    // delete events, so each view step gets a turn of its own.
    m_viewStep = new QTimer(this);
    m_viewStep->setSingleShot(true);
    m_viewStep->setInterval(0);
    connect(m_viewStep, &QTimer::timeout, this, &FrmMain::runNextViewStep);
    m_exitDrain = new ExitDrain(rt.system(), this);
    m_exitQuestion = new ExitQuestion(this, rt);
    m_screenFit = new ScreenFit(this);
    m_screenFit->followArea(m_mdi->viewport(), [this] { refitChildren(); });
    connect(m_exitDrain, &ExitDrain::finished, this, &QWidget::close);
    rt.system().ui = m_messages;
}

FrmMain::~FrmMain()
{
    if (m_rt.system().ui == m_messages) m_rt.system().ui = nullptr;
}

// ---------------------------------------------------------------------------
// Menu bar, toolbar, status bar

QAction* FrmMain::makeTool(const QString& caption, const QString& key, std::function<void()> run,
                           const QString& tip)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(key);
    a->setData(key);
    a->setToolTip(tip.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : tip);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        if (!m_closing) run();
    });
    // A key on both the menu and the toolbar (Exit) is looked up by its menu item.
    if (!m_actions.contains(key)) m_actions.insert(key, a);
    return a;
}

void FrmMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("stbMenu"));
    const auto menu = [&](const QString& caption, const QString& key) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(key);
        m->menuAction()->setObjectName(key);
        return m;
    };
    QMenu* file = menu(QStringLiteral("&File"), QStringLiteral("ID_File"));
    file->addAction(makeTool(QStringLiteral("&Open Configuration…"),
                             QString::fromLatin1(ConfigCommands::kOpen), [this] { m_config->chooseOpen(); }));
    file->addAction(makeTool(QStringLiteral("Save Configuration &As…"),
                             QString::fromLatin1(ConfigCommands::kSaveAs),
                             [this] { m_config->chooseSaveAs(); }));
    file->addSeparator();
    file->addAction(makeTool(QStringLiteral("&Restore Configuration…"),
                             QString::fromLatin1(ConfigCommands::kRestore),
                             [this] { m_config->showRestore(); }));
    file->addSeparator();
    file->addAction(makeTool(QStringLiteral("&Serial Port\u2026"), QStringLiteral("ID_SerialPort"),
                             [this] { m_dialogs->showSerialPort(); }));
    file->addAction(makeTool(QStringLiteral("&Panel Service\u2026"), QStringLiteral("ID_PanelService"),
                             [this] { m_dialogs->showPanelService(); }));
    file->addAction(makeTool(QStringLiteral("&Ember+ Provider\u2026"), QStringLiteral("ID_EmberProvider"),
                             [this] { m_dialogs->showEmberProvider(); }));
    file->addAction(makeTool(QStringLiteral("&MQTT Bus\u2026"), QStringLiteral("ID_MqttBus"), [this] {
        m_dialogs->showSettings([this](QWidget* parent) {
            return new MqttSettingsDialog(
                CurrentMqttChoice(m_rt.system().m),
                [this](const MqttChoice& c) { return ApplyMqttChoice(m_rt, c); }, parent);
        });
    }));
    file->addSeparator();
    file->addAction(makeTool(QStringLiteral("E&xit"), QStringLiteral("ID_Exit"), [this] { close(); }));

    QMenu* window = menu(QStringLiteral("&Window"), QStringLiteral("ID_Window"));
    for (const ChildView& view : childViews()) {
        window->addAction(makeTool(QString::fromUtf8(view.caption), QString::fromLatin1(view.command),
                                   [this, &view] { showChild(view); }));
    }
    window->addSeparator();
    window->addAction(makeTool(QStringLiteral("View Source level Control"),
                               QStringLiteral("ID_ViewSourcelevelControl"),
                               [this] { m_dialogs->showLevelView(); }));
    window->addAction(makeTool(QStringLiteral("View K&DT Status"), QStringLiteral("ID_ViewKDTStatus"),
                               [this] { m_dialogs->showTally(); }));
    window->addSeparator();
    window->addAction(makeTool(
        QStringLiteral("&Activity"), QStringLiteral("ID_Activity"), [this] { m_docks->showActivity(); },
        QStringLiteral("What the program saw and did")));
    window->addAction(makeTool(
        QStringLiteral("&Clients"), QStringLiteral("ID_Panels"), [this] { m_docks->showPanels(); },
        QStringLiteral("The clients of every network face: panels, web, Ember+")));
    window->addAction(makeTool(
        QStringLiteral("&Salvos"), QStringLiteral("ID_Salvos"), [this] { m_docks->showSalvos(); },
        QStringLiteral("Crosspoint states saved by name, compared and recalled")));
    window->addSeparator();
    window->addAction(makeTool(QStringLiteral("Arrange Icons"), QStringLiteral("ID_ArrangeIcons"),
                               [this] { ArrangeViewIcons(*m_mdi); }));
    window->addSeparator();
    window->addAction(
        makeTool(QStringLiteral("&Cascade"), QStringLiteral("ID_Cascade"), [this] { CascadeViews(*m_mdi); }));
    window->addAction(
        makeTool(QStringLiteral("Tile &Horizontal"), QStringLiteral("ID_TileHorizontal"),
                 [this] { TileViews(*m_mdi, Qt::Horizontal, childWindow(QStringLiteral("frmXmap"))); }));
    window->addAction(makeTool(QStringLiteral("Tile &Vertical"), QStringLiteral("ID_TileVertical"), [this] {
        TileViews(*m_mdi, Qt::Vertical, childWindow(QStringLiteral("frmXmap")));
    }));

    QMenu* help = menu(QStringLiteral("&Help"), QStringLiteral("ID_Help"));
    help->addAction(makeTool(QStringLiteral("&Contents"), QStringLiteral("ID_Contents"),
                             [this] { m_dialogs->openContents(); }));
    help->addSeparator();
    help->addAction(
        makeTool(QStringLiteral("&About"), QStringLiteral("ID_About"), [this] { m_dialogs->showAbout(); }));
}

void FrmMain::buildToolBar()
{
    m_toolbar = addToolBar(QStringLiteral("Tools"));
    m_toolbar->setObjectName(QStringLiteral("stbButton"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* st = style();
    const auto add = [&](const QString& caption, const QString& key, QStyle::StandardPixmap icon,
                         std::function<void()> run, const QString& tip = {}) {
        QAction* a = makeTool(caption, key, std::move(run), tip);
        a->setIcon(st->standardIcon(icon));
        m_toolbar->addAction(a);
    };
    add(QStringLiteral("Send All Data"), QStringLiteral("ID_SendData"), QStyle::SP_ArrowUp,
        [this] { showDownloadDialog(DownloadKind::AllData); });
    add(QStringLiteral("Retreive All Data"), QStringLiteral("ID_RetreiveData"), QStyle::SP_ArrowDown,
        [this] { m_dialogs->retrieveData(); });
    m_toolbar->addSeparator();
    add(QStringLiteral("Source Level Control"), QStringLiteral("ID_SourceLevelControl"),
        QStyle::SP_MediaVolume, [this] { m_dialogs->showLevelView(); });
    add(
        QStringLiteral("KDT Status"), QStringLiteral("ID_KDTStatus"), QStyle::SP_ComputerIcon,
        [this] { m_dialogs->showTally(); },
        QStringLiteral("Click To Display Current Status Of KDT Output Modules"));
    add(
        QStringLiteral("Activity"), QStringLiteral("ID_Activity"), QStyle::SP_FileDialogDetailedView,
        [this] { m_docks->showActivity(); }, QStringLiteral("Show the activity log"));
    m_toolbar->addSeparator();
    // Select, then take: while it is down the crosspoint map's tools select
    // changes, which the Preset panel's Take sends together.
    add(
        QStringLiteral("Preset"), QStringLiteral("ID_PresetMode"), QStyle::SP_DialogApplyButton,
        [this] { m_preset->toggle(); },
        QStringLiteral("Preset mode (F8): the map's tools select changes; Take sends them together"));
    m_presetToggle = m_actions.value(QStringLiteral("ID_PresetMode"));
    m_presetToggle->setShortcut(QKeySequence(Qt::Key_F8));
    m_toolbar->addSeparator();
    add(QStringLiteral("E&xit"), QStringLiteral("ID_Exit"), QStyle::SP_DialogCloseButton,
        [this] { close(); });
}

void FrmMain::buildStatusBar()
{
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("sbStatusBar"));
    sb->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("sbPanel%1").arg(i + 1));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setContentsMargins(4, 0, 4, 0);
        m_panels[static_cast<size_t>(i)] = label;
        if (i == 0) {
            sb->addWidget(label, 1);
        } else {
            label->setAlignment(Qt::AlignCenter);
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(
                                       i == 1 ? QStringLiteral("00 Mmm 0000") : QStringLiteral("00:00")) +
                                   16);
            sb->addPermanentWidget(label);
        }
    }
    m_panels[0]->setText(QStringLiteral("Status"));
    // The mode's own panel, beside the link's, shown while Preset mode is on.
    auto* preset = new QLabel(this);
    preset->setFrameShape(QFrame::Panel);
    preset->setFrameShadow(QFrame::Sunken);
    preset->setContentsMargins(6, 0, 6, 0);
    preset->setStyleSheet(
        QStringLiteral("QLabel { background: rgb(110, 50, 180); color: white; font-weight: bold; }"));
    sb->insertPermanentWidget(1, preset);  // after panel 1, before the date
    m_preset->attach(m_presetToggle, preset);
    // The MQTT bus's connection, while the bus is on.
    if (auto* bus = dynamic_cast<MqttFace*>(m_rt.faces().find(Face::Mqtt))) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("sbMqtt"));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setContentsMargins(4, 0, 4, 0);
        sb->insertPermanentWidget(2, label);  // after the preset panel, before the date and time
        const auto show = [label, bus] {
            label->setText(bus->statusText());
            label->setToolTip(bus->isListening() ? bus->listeningOn() + QStringLiteral(", topics ") +
                                                       bus->settings().prefix + QStringLiteral("/...")
                                                 : QString());
            label->setVisible(bus->isListening());
        };
        connect(bus, &MqttFace::statusChanged, label, show);
        show();
    }
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &FrmMain::updateClock);
    m_clock->start();
    updateClock();
}

// The work area: the link state bar and the notices of what the switcher
// raised above the MDI area.
void FrmMain::buildWorkArea()
{
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("workArea"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_messages = new MainMessages(*this, m_panels[0], area);
    layout->addWidget(m_messages->linkBar());
    layout->addWidget(m_messages->noticeArea());
    layout->addWidget(m_mdi, 1);
    setCentralWidget(area);
}

void FrmMain::updateClock()
{
    const QLocale locale;
    m_panels[1]->setText(locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    m_panels[2]->setText(locale.toString(QTime::currentTime(), QStringLiteral("HH:mm")));
}

QLabel* FrmMain::statusPanel(int panel) const
{
    if (panel < 1 || panel > 3) return nullptr;
    return m_panels[static_cast<size_t>(panel - 1)];
}

QAction* FrmMain::action(const QString& key) const { return m_actions.value(key); }

// ---------------------------------------------------------------------------
// Commands

bool FrmMain::runCommand(const QString& key)
{
    QAction* a = action(key);
    if (a == nullptr) return false;
    a->trigger();
    return true;
}

// Around a retrieve the views close, and open again, one at a time, each in
// its own turn of the event loop with the painting and the deletion of the
// one before in between: doing all three in one turn would hold the link, the
// panels and the clock for tens of milliseconds. A new sequence replaces
// what is left of the one before (a view it leaves built but hidden is shown
// or closed by the new one).
void FrmMain::closeViewsForRetrieve()
{
    // All three leave the screen at once; their closing and deleting, the
    // costly part, follow one per turn.
    std::vector<ViewStep> steps;
    for (size_t c = m_children.size(); c-- > 0;) {
        if (QMdiSubWindow* w = m_children[c]) {
            w->hide();
            steps.push_back({c, StepAction::Close});
        }
    }
    runViewSteps(std::move(steps));
}

void FrmMain::reopenViews()
{
    // The views show what was just retrieved, each at its saved place (also
    // a view that stayed open through a cancelled retrieve).
    std::vector<ViewStep> steps;
    for (size_t c = 0; c < m_children.size(); ++c) {
        steps.push_back({c, StepAction::Build});
        steps.push_back({c, StepAction::Show});
    }
    runViewSteps(std::move(steps));
}

void FrmMain::runViewSteps(std::vector<ViewStep> steps)
{
    m_viewSteps = std::move(steps);
    m_viewStep->start();
}

void FrmMain::runNextViewStep()
{
    if (m_closing || m_viewSteps.empty()) return;
    const ViewStep step = m_viewSteps.front();
    m_viewSteps.erase(m_viewSteps.begin());
    switch (step.action) {
    case StepAction::Build: buildChild(step.child); break;
    case StepAction::Show:
        showChild(step.child);
        placeChildFromStore(step.child);
        break;
    case StepAction::Close:
        if (QMdiSubWindow* w = m_children[step.child]) w->close();
        break;
    }
    if (!m_viewSteps.empty()) {
        // Posted behind the paint this step asked for (both at low
        // priority): the next step's timer starts once the paint is done,
        // so the timers that fell due meanwhile run before it.
        QCoreApplication::postEvent(this, new QEvent(nextViewStepEvent()), Qt::LowEventPriority);
    } else if (step.action == StepAction::Show) {
        emit viewsReopened();
    }
}

void FrmMain::rebuildViewsAround(const std::function<void()>& change)
{
    m_viewSteps.clear();
    for (size_t c = m_children.size(); c-- > 0;) {
        if (QMdiSubWindow* w = m_children[c]) w->close();
    }
    change();
    reopenViews();
}

QEvent::Type FrmMain::nextViewStepEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void FrmMain::customEvent(QEvent* event)
{
    if (event->type() == nextViewStepEvent()) m_viewStep->start();
    QMainWindow::customEvent(event);
}

void FrmMain::showDownloadDialog(DownloadKind kind) { m_dialogs->showDownloadDialog(kind); }

void FrmMain::sendTables(const QString& title, const SendTable& table, const QString& origin)
{
    m_dialogs->sendTables(title, table, origin);
}

void FrmMain::setActivityLog(ActivityLog* log) { m_docks->setActivityLog(log); }

QString FrmMain::displayText(const QString& text) { return MessageBoxes::displayText(text); }

// ---------------------------------------------------------------------------
// ViewHost

System& FrmMain::system() { return m_rt.system(); }

SwitcherLink& FrmMain::link() { return m_rt.link(); }

OperatorCommands& FrmMain::operatorCommands() { return m_rt.commands(); }

Presets& FrmMain::presets() { return m_rt.presets(); }

PresetMode& FrmMain::presetMode() { return m_preset->mode(); }

// ---------------------------------------------------------------------------
// Opening and closing

void FrmMain::start()
{
    if (m_started) return;
    m_started = true;
    const QString& store = m_rt.system().placementFile;
    const QRect r =
        WindowPlacement::toPixels(WindowPlacement::read(store, QStringLiteral("Main"), kMainPlacement));
    move(r.topLeft());
    resize(r.size());
    if (!WindowPlacement::stored(store, QStringLiteral("Main"))) fitFirstRun();
    m_screenFit->fitNow();
    StartUp(m_rt, m_programFolder);
    show();
    for (size_t c = 0; c < m_children.size(); ++c) {
        showChild(c);
        placeChildFromStore(c);
    }
}

void FrmMain::fitFirstRun()
{
    // The first run has no placement of its own: the default main window
    // (6500 twips square) is far smaller than the default places of its
    // views, which would open cut off. Make it large enough to hold them,
    // within the screen; from the first exit on, the stored placement holds.
    QRect views;
    for (const ChildView& view : childViews()) views |= WindowPlacement::toPixels(view.defaultPlacement);
    const QSize chrome = size() - m_mdi->size();
    QSize wanted = QSize(views.right() + 1, views.bottom() + 1) + chrome.expandedTo(QSize(0, 0));
    if (const QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        wanted = wanted.boundedTo(avail.size() - QSize(pos().x() - avail.x(), pos().y() - avail.y()));
    }
    resize(wanted.expandedTo(size()));
}

void FrmMain::requestClose()
{
    // A close the program is asked for from outside never waits for a question.
    m_exitQuestion->agree();
    // Once the window has closed, only the boxes of the shutdown are left.
    if (m_closing)
        m_messages->boxes().closeAll();
    else
        close();
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    if (m_closing || !m_started) {
        event->accept();
        return;
    }
    if (m_exitQuestion->askFirst([this] { close(); })) {
        event->ignore();
        return;
    }
    // Open boxes wait for nothing: they go, and the normal shutdown runs.
    m_messages->boxes().closeAll();
    // Bytes for the switcher still on their way: a running session stops at
    // the end of the table it is sending, and the window closes once the
    // line has carried what is queued.
    if (!m_exitDrain->over()) {
        m_dialogs->closeModal();
        if (m_exitDrain->start()) {
            event->ignore();
            return;
        }
    }
    m_closing = true;
    m_messages->boxes().closeAll();  // any raised while the line drained
    m_dialogs->closeModal();
    m_dialogs->closeHelp();
    // The views close first, each saving its own placement.
    m_mdi->closeAllSubWindows();
    if (!isMinimized()) {
        WindowPlacement::write(m_rt.system().placementFile, QStringLiteral("Main"),
                               WindowPlacement::fromPixels(QRect(pos(), size())));
    }
    ShutDown(m_rt);
    event->accept();
}
