/*
 * Makes the main window's docks on first request and afterwards brings the same dock forward
 * again. Each show method creates its dock through makeDock() if the member is still null, then
 * calls present(). The two bottom docks share the width equally when the second of them is made,
 * in either order. The salvos window gets a callback to selectedOutputs(), which turns the
 * crosspoint grid's selection into output numbers.
 */
#include "views/main/MainDocks.h"

#include "app/ActivityLog.h"
#include "app/Runtime.h"
#include "core/System.h"
#include "views/activity/ActivityWindow.h"
#include "views/activity/ClientsWindow.h"
#include "views/main/FrmMain.h"
#include "views/main/MainMessages.h"
#include "views/salvos/SalvosWindow.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapGrid.h"

#include <QAction>
#include <QDockWidget>
#include <QItemSelectionModel>

#include <set>

namespace {

// The dock takes ownership of `content`, and the main window owns the dock. The object name
// matters beyond lookup: QMainWindow tells docks apart by it when it saves and restores a layout.
QDockWidget* makeDock(QMainWindow& main, const QString& title, const QString& name, QWidget* content,
                      Qt::DockWidgetArea area = Qt::BottomDockWidgetArea)
{
    auto* dock = new QDockWidget(title, &main);
    dock->setObjectName(name);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWidget(content);
    main.addDockWidget(area, dock);
    return dock;
}

// raise() brings the dock to the front when it is tabbed with others, and focus goes to the
// content so that the keyboard works there at once.
void present(QDockWidget* dock)
{
    dock->show();
    dock->raise();
    dock->widget()->setFocus();
}

// Gives null both for a dock not made yet and for one that holds another kind of widget.
template <class Window>
Window* windowOf(const QDockWidget* dock)
{
    return dock ? qobject_cast<Window*>(dock->widget()) : nullptr;
}

}  // namespace

MainDocks::MainDocks(FrmMain& main) : QObject(&main), m_main(main) {}

// Only actions that already exist under the main window are found, so the menu and the toolbar
// must be built before this is called.
void MainDocks::setActivityLog(ActivityLog* log)
{
    m_activity = log;
    // The menu entry and the toolbar button.
    for (QAction* a : m_main.findChildren<QAction*>(QStringLiteral("ID_Activity")))
        a->setEnabled(log != nullptr);
}

void MainDocks::showActivity()
{
    if (m_activity == nullptr) return;
    if (m_activityDock == nullptr) {
        m_activityDock = makeDock(m_main, QStringLiteral("Activity"), QStringLiteral("dckActivity"),
                                  new ActivityWindow(*m_activity, m_main.messages()));
        // Beside the clients, each with half of the width, whichever came first.
        if (m_panelsDock != nullptr && !m_panelsDock->isFloating()) {
            // Done only when the dock is made, so sizes the operator sets later are kept. A main
            // window 1200 wide asks for 600 and 600; a floating dock is left out because it takes
            // no room in the layout.
            const int half = m_main.width() / 2;
            m_main.resizeDocks({m_panelsDock, m_activityDock}, {half, half}, Qt::Horizontal);
        }
    }
    present(m_activityDock);
}

void MainDocks::showActivityRecord(qint64 seq)
{
    showActivity();
    // Without a log showActivity() makes no dock, so the window can be null. A `seq` of 0 means
    // there is no record, and the window is then shown without selecting one.
    if (ActivityWindow* w = activityWindow(); w != nullptr && seq > 0) w->selectRecord(seq);
}

void MainDocks::showPanels()
{
    if (m_panelsDock == nullptr) {
        m_panelsDock = makeDock(m_main, QStringLiteral("Clients"), QStringLiteral("dckClients"),
                                new ClientsWindow(m_main.runtime().faces()));
        // Beside the activity log, each with half of the width.
        if (m_activityDock != nullptr && !m_activityDock->isFloating()) {
            const int half = m_main.width() / 2;
            m_main.resizeDocks({m_activityDock, m_panelsDock}, {half, half}, Qt::Horizontal);
        }
    }
    present(m_panelsDock);
}

void MainDocks::showSalvos()
{
    if (m_salvosDock == nullptr) {
        m_salvosDock = makeDock(
            m_main, QStringLiteral("Salvos"), QStringLiteral("dckSalvos"),
            new SalvosWindow(m_main.runtime().salvos(), m_main, [this] { return selectedOutputs(); }),
            Qt::RightDockWidgetArea);
    }
    present(m_salvosDock);
}

QList<int> MainDocks::selectedOutputs() const
{
    // Output o is grid row o + 1 (rows 0 and 1 are the input headers).
    std::set<int> outputs;
    FrmXmap* xmap = m_main.xmapView();
    if (xmap != nullptr && xmap->grid()->selectionModel() != nullptr) {
        const auto count = m_main.system().m.XpointMap.size();
        for (const QModelIndex& i : xmap->grid()->selectionModel()->selectedIndexes()) {
            const int o = i.row() - 1;
            // Drops the header rows and rows past the last output. With an XpointMap of size 4,
            // selected rows 1, 5, 2 and 2 give 0, 4, 1 and 1, and the result is 1, 4.
            if (o >= 1 && o <= count) outputs.insert(o);
        }
    }
    return QList<int>(outputs.begin(), outputs.end());
}

ActivityWindow* MainDocks::activityWindow() const { return windowOf<ActivityWindow>(m_activityDock); }
ClientsWindow* MainDocks::clientsWindow() const { return windowOf<ClientsWindow>(m_panelsDock); }
SalvosWindow* MainDocks::salvosWindow() const { return windowOf<SalvosWindow>(m_salvosDock); }
