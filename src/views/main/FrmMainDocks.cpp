// The main window's docked windows: the activity log and the connected
// panels, each in a QDockWidget at the bottom, and the salvos at the right;
// the operator can float each.
#include "app/ActivityLog.h"
#include "app/Runtime.h"
#include "core/System.h"
#include "views/activity/ActivityWindow.h"
#include "views/activity/PanelsWindow.h"
#include "views/main/FrmMain.h"
#include "views/salvos/SalvosWindow.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapGrid.h"

#include <QAction>
#include <QDockWidget>
#include <QItemSelectionModel>

#include <set>

namespace {

QDockWidget* makeDock(QMainWindow* main, const QString& title, const QString& name, QWidget* content,
                      Qt::DockWidgetArea area = Qt::BottomDockWidgetArea)
{
    auto* dock = new QDockWidget(title, main);
    dock->setObjectName(name);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWidget(content);
    main->addDockWidget(area, dock);
    return dock;
}

void present(QDockWidget* dock)
{
    dock->show();
    dock->raise();
    dock->widget()->setFocus();
}

}  // namespace

void FrmMain::setActivityLog(ActivityLog* log)
{
    m_activity = log;
    // The menu entry and the toolbar button.
    for (QAction* a : findChildren<QAction*>(QStringLiteral("ID_Activity"))) a->setEnabled(log != nullptr);
}

void FrmMain::showActivity()
{
    if (m_activity == nullptr) return;
    if (m_activityDock == nullptr) {
        m_activityDock = makeDock(this, QStringLiteral("Activity"), QStringLiteral("dckActivity"),
                                  new ActivityWindow(*m_activity, *this));
    }
    present(m_activityDock);
}

void FrmMain::showPanels()
{
    if (m_panelsDock == nullptr) {
        m_panelsDock = makeDock(this, QStringLiteral("Panels"), QStringLiteral("dckPanels"),
                                new PanelsWindow(m_rt.panel()));
        // Beside the activity log, each with half of the width.
        if (m_activityDock != nullptr && !m_activityDock->isFloating())
            resizeDocks({m_activityDock, m_panelsDock}, {width() / 2, width() / 2}, Qt::Horizontal);
    }
    present(m_panelsDock);
}

ActivityWindow* FrmMain::activityWindow() const
{
    return m_activityDock ? qobject_cast<ActivityWindow*>(m_activityDock->widget()) : nullptr;
}

PanelsWindow* FrmMain::panelsWindow() const
{
    return m_panelsDock ? qobject_cast<PanelsWindow*>(m_panelsDock->widget()) : nullptr;
}

void FrmMain::showSalvos()
{
    if (m_salvosDock == nullptr) {
        // The outputs of the crosspoint view's selected cells: output o is
        // grid row o + 1 (rows 0 and 1 are the input headers).
        const auto selection = [this] {
            std::set<int> outputs;
            FrmXmap* xmap = xmapView();
            if (xmap != nullptr && xmap->grid()->selectionModel() != nullptr) {
                for (const QModelIndex& i : xmap->grid()->selectionModel()->selectedIndexes()) {
                    const int o = i.row() - 1;
                    if (o >= 1 && o <= system().m.XpointMap.size()) outputs.insert(o);
                }
            }
            return QList<int>(outputs.begin(), outputs.end());
        };
        m_salvosDock = makeDock(this, QStringLiteral("Salvos"), QStringLiteral("dckSalvos"),
                                new SalvosWindow(m_rt.salvos(), *this, selection), Qt::RightDockWidgetArea);
    }
    present(m_salvosDock);
}

SalvosWindow* FrmMain::salvosWindow() const
{
    return m_salvosDock ? qobject_cast<SalvosWindow*>(m_salvosDock->widget()) : nullptr;
}
