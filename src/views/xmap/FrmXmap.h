#pragma once

#include "core/Crosspoint.h"
#include "core/WindowPlacement.h"
#include "serial/FrameCodec.h"
#include "views/xmap/XmapModel.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMessageBox;
class LastKnownCaption;
class QToolBar;
class ViewHost;
class XmapGrid;
class XmapLegend;

// frmXmap, "Crosspoint Map": the switcher's crosspoint matrix, outputs as
// rows and inputs as columns, each crosspoint shown connected (green or blue
// ball), inhibited (red ball) or free. The view paints the live state of the
// system model and the inhibits of the database; its tools send take commands
// and otherwise wait for the switcher's crosspoint map message to show the
// change (its signal then reaches updateXmap), except in demonstration
// mode, where an action is shown at once. A strip under the grid explains
// the balls; the grid can be fitted to the view (Ctrl+0) or zoomed (Ctrl++,
// Ctrl+-), and keeps its zoom with the view's placement.
class FrmXmap final : public QWidget {
    Q_OBJECT
public:
    // The kinds of crosspoint action of the toolbar.
    using XpointAction = ::XpointAction;  // the take modes are wire constants

    // Its placement keys ("XmapLeft", ..., "XmapZoom") and where it opens
    // until it has been closed once.
    static constexpr const char* kPlacement = "Xmap";
    static constexpr WindowPlacement::Twips kDefaultPlacement{500, 500, 10000, 9000};

    explicit FrmXmap(ViewHost& host, QWidget* parent = nullptr);
    ~FrmXmap() override;

    // Builds the grid afresh from the system model and the database (the view
    // does this when it opens) and makes output 1, input 1 the current cell.
    void buildXmapGrid();
    // Repaints the label and number headers from the Stations table (also
    // whenever labels are stored, from wherever: ConfigChanges).
    void updateXmapAlphas();
    // Repaints the red balls from each output's Inhibits.
    void updateXmapInhibits();
    // Repaints output `output` (1-based) with its mode byte, or every output
    // with its own XpointModes entry when `output` is kAllStations.
    void updateXmap(int output, int mode);
    // The toolbar's crosspoint actions and inhibit toggle, on the current
    // cell. In Preset mode an action selects its change into the desk's
    // preset instead (the same action on a cell that holds that change
    // drops it again); the preset's Take sends them.
    void doXpointAction(XpointAction kind);
    void toggleXpointInhibit();

    // The toolbar's and the zoom strip's commands, each an action named by
    // its key (XmapTools).
    void takeSelection();            // ID_Take
    void listenSelection();          // ID_Sum, ID_Listen
    void callSelection();            // ID_Call
    void priorityListenSelection();  // ID_PriorityListen
    void refreshMap();               // ID_RefreshMap
    void sendInhibits();             // ID_SendInhibits
    void showKdtStatus();            // ID_KDTStatus
    void toggleOutputLock();         // ID_ToggleLock, on the current cell's output
    void zoomIn();                   // ID_ZoomIn
    void zoomOut();                  // ID_ZoomOut
    // Triggers the action named `key` ("ID_Take", ID_ToggleInhibit, ...);
    // false for a key the view has no action for.
    bool runTool(const QString& key);

    // The current cell as grid row and column: output o is row o + 1, input
    // i column i + 1; rows and columns 0 and 1 are headers, and a header cell
    // given here leaves no crosspoint current (both read back as 0).
    void setCurrentCell(int row, int col);
    int currentRow() const;
    int currentCol() const;

    // The input header text: characters 1 to 8 of `label`, each on a line of
    // its own (ended by CR), preceded by a blank when `wide`, cut after 23
    // characters.
    static QString verticalLabel(const QString& label, bool wide);

    // The grid's scale: 1 is its normal size. setZoom keeps it within
    // kMinZoom..kMaxZoom; zoomToFit picks the largest that shows every cell.
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 4.0;
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void zoomToFit();  // ID_ZoomFit

    // The caption over the grid while it holds the last known state (hidden
    // while the map is live).
    LastKnownCaption* lastKnownCaption() const { return m_lastKnown; }

    // Locks `output` for the desk, or unlocks it; a lock held by another
    // client (a web token) asks first (unlockQuestion() while it is shown).
    // The output's row header offers the same on a right click.
    void setOutputLocked(int output, bool locked);
    QMessageBox* unlockQuestion() const;
    // The row header's menu for `output`: its lock or unlock.
    QMenu* outputMenu(int output);

    const XmapModel& model() const { return m_model; }
    XmapGrid* grid() const { return m_grid; }
    XmapLegend* legend() const { return m_legend; }
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* tool(const QString& key) const;
    // The headers and a few rows and columns of the grid.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutGrid();
    // Turns to the short toolbar and header when the view is too low for
    // their full size and a working number of rows, and back.
    void fitShortView();
    void setIconsOnly(bool iconsOnly);  // the toolbar without captions
    // The pending and not-confirmed marks of one output's takes (kAllStations: all).
    void showTakeMarks(int output);
    // The marks of the changes the desk's preset holds, refused ones marked so.
    void showSelections();
    void showPresetMode(bool on);
    // A change selected (or dropped) in Preset mode by the tool `kind`.
    void selectXpoint(int output, int input, int mode, XpointAction kind);
    // The padlocks of the locked outputs' row headers (kAllStations: all).
    void showLocks(int output);
    // Greyed cells and the caption while the map is not live.
    void showLinkState();
    void buildZoomTools();
    void paintOutputRow(int output, int mode, std::vector<std::pair<int, int>>& warnings);
    // The red balls of one output (kAllStations: of all) from its stored Inhibits.
    void showInhibits(int output);
    void paintInhibits(int output, const QString& inhibits);

    ViewHost& m_host;
    XmapModel m_model;
    XmapGrid* m_grid = nullptr;
    QToolBar* m_toolBar = nullptr;
    XmapLegend* m_legend = nullptr;
    LastKnownCaption* m_lastKnown = nullptr;
    QFont m_gridFont;  // at zoom 1
    double m_zoom = 1.0;
    int m_fullToolHeight = 0;  // the toolbar's height with its captions
    int m_iconToolHeight = 0;  // and without
    bool m_short = false;      // the short toolbar and header are shown
    int m_fitRow = 0;          // a short view's lowered row height (0: none)
    bool m_anyLocked = false;  // the label column has room for a padlock
    bool m_placed = false;
    QPointer<QMessageBox> m_unlockQuestion;
    // What the tool that selected a make would have made (a priority listen
    // or a call, a listen or a talk), kept with the selection and, once the
    // preset's take sends it, until the switcher's map shows it made: the
    // cell then tells them apart as for the view's own takes.
    std::map<Crosspoint, XmapModel::Made> m_selectedMade;
    std::map<Crosspoint, XmapModel::Made> m_takenMade;
};
