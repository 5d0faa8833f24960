#pragma once

#include <QList>
#include <QObject>

class ActivityLog;
class ActivityWindow;
class FrmMain;
class ClientsWindow;
class QDockWidget;
class SalvosWindow;

// The main window's docked windows: the activity log and the connected
// panels at the bottom, the salvos at the right, each made when first asked
// for; the operator can float each.
class MainDocks final : public QObject {
    Q_OBJECT
public:
    explicit MainDocks(FrmMain& main);
    Q_DISABLE_COPY_MOVE(MainDocks)

    // The activity log the Activity window shows (none: Window > Activity
    // and its toolbar button are disabled).
    void setActivityLog(ActivityLog* log);
    ActivityLog* activityLog() const { return m_activity; }

    // Window > Activity, Window > Panels and Window > Salvos.
    void showActivity();
    // The Activity window at the record numbered `seq`, selected.
    void showActivityRecord(qint64 seq);
    void showPanels();
    void showSalvos();

    // Each dock and its window once made (null before).
    QDockWidget* activityDock() const { return m_activityDock; }
    QDockWidget* panelsDock() const { return m_panelsDock; }
    QDockWidget* salvosDock() const { return m_salvosDock; }
    ActivityWindow* activityWindow() const;
    ClientsWindow* clientsWindow() const;
    SalvosWindow* salvosWindow() const;

private:
    // The outputs of the crosspoint view's selected cells, in order.
    QList<int> selectedOutputs() const;

    FrmMain& m_main;
    ActivityLog* m_activity = nullptr;
    QDockWidget* m_activityDock = nullptr;
    QDockWidget* m_panelsDock = nullptr;
    QDockWidget* m_salvosDock = nullptr;
};
