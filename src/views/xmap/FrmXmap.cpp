#include "views/xmap/FrmXmap.h"

#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "control/Presets.h"
#include "core/ErrorText.h"
#include "core/FlagString.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "core/WindowPlacement.h"
#include "serial/HandlerSupport.h"
#include "serial/SwitcherLink.h"
#include "views/common/AskFirst.h"
#include "views/common/LastKnownCaption.h"
#include "views/common/NamedAction.h"
#include "views/common/OutcomeBox.h"
#include "views/common/PresetMode.h"
#include "views/common/ViewHost.h"
#include "views/xmap/XmapGrid.h"
#include "views/xmap/XmapHeader.h"
#include "views/xmap/XmapLegend.h"
#include "views/xmap/XmapPictures.h"
#include "views/xmap/XmapTools.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QToolBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

using Picture = XmapModel::Picture;

// Sizes of the grid and the view in twips (15 to the pixel).
constexpr int kLabelColumnTwips = 1000;
constexpr int kLabelRowTwips = 1800;
constexpr int kTurnedLabelRowTwips = 780;  // the input labels turned, in a short view
// A view lower than what shows this many rows at its full header and toolbar
// turns to the short ones.
constexpr int kShortViewRows = 24;
constexpr int kLeastShortRowPixels = 15;  // at zoom 1, for the grid's 12 pixel font
constexpr int kCellTwips = 300;
constexpr int kWideCellTwips = 350;  // columns of a grid with three-digit numbers
constexpr int kMinViewWidthTwips = 1400;
constexpr int kMinViewHeightTwips = 600;
constexpr int kFontPixels = 12;
constexpr double kZoomStep = 1.25;
// Who the view's commands come from, in the activity log.
const QString kOrigin = QStringLiteral("Crosspoint view");
Actor xmapDesk() { return Actor::desk(kOrigin); }

bool isConnectedPicture(Picture p)
{
    return p == Picture::GreenDot || p == Picture::BlueDot || p == Picture::BlueP;
}

int px(int twips)
{
    const double pixels = static_cast<double>(twips) / WindowPlacement::kTwipsPerPixel;
    return static_cast<int>(std::lround(pixels));
}

// Output and input numbers, "07" or "007" when the grid has more than 99.
QString number(int n, int channels)
{
    return QString::number(n).rightJustified(channels > 99 ? 3 : 2, QLatin1Char('0'));
}

QString labelOrDefault(const QVariant& value, int n, int channels)
{
    return value.isNull() ? QStringLiteral("Sta. ") + number(n, channels) : value.toString();
}

Picture demoPicture(FrmXmap::XpointAction kind)
{
    switch (kind) {
    case FrmXmap::XpointAction::Take:
    case FrmXmap::XpointAction::Listen: return Picture::GreenDot;
    case FrmXmap::XpointAction::PriorityListen: return Picture::BlueP;
    case FrmXmap::XpointAction::Call: break;
    }
    return Picture::BlueDot;
}

XmapModel::Made madeBy(FrmXmap::XpointAction kind)
{
    switch (kind) {
    case FrmXmap::XpointAction::Take: return XmapModel::Made::Talk;
    case FrmXmap::XpointAction::Listen: return XmapModel::Made::Listen;
    case FrmXmap::XpointAction::PriorityListen: return XmapModel::Made::PriorityListen;
    case FrmXmap::XpointAction::Call: break;
    }
    return XmapModel::Made::Call;
}

// The grid's parts at zoom 1, in pixels: in a short view the input header
// turns its labels and is half as high; while an output is locked the label
// column makes room for the padlock (a cell high) beside the whole label.
XmapGrid::Layout baseLayout(int channels, bool shortView, bool anyLocked)
{
    XmapGrid::Layout l{px(kLabelColumnTwips), px(shortView ? kTurnedLabelRowTwips : kLabelRowTwips),
                       px(channels > 99 ? kWideCellTwips : kCellTwips), px(kCellTwips)};
    if (anyLocked) l.labelColumn += l.row;
    l.turnedLabels = shortView;
    return l;
}

XmapGrid::Layout scaled(const XmapGrid::Layout& l, double zoom)
{
    auto at = [zoom](int pixels, int least) {
        return std::max(least, static_cast<int>(std::lround(pixels * zoom)));
    };
    XmapGrid::Layout z{at(l.labelColumn, 8), at(l.labelRow, 16), at(l.column, 4), at(l.row, 4)};
    z.turnedLabels = l.turnedLabels;
    return z;
}

}  // namespace

FrmXmap::FrmXmap(ViewHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmXmap"));
    setWindowTitle(QStringLiteral("Crosspoint Map"));
    // The switcher's map changes repaint their rows while the view is open.
    connect(&host.system().live, &LiveState::mapChanged, this, &FrmXmap::updateXmap);
    // What any store puts in the configuration shows in the headers and the
    // red balls (this view's own inhibit toggles included).
    ConfigChanges& changes = host.system().changes;
    connect(&changes, &ConfigChanges::labelsChanged, this, &FrmXmap::updateXmapAlphas);
    connect(&changes, &ConfigChanges::inhibitsChanged, this, &FrmXmap::showInhibits);
    connect(&changes, &ConfigChanges::stationsChanged, this, [this] {
        updateXmapAlphas();
        showInhibits(kAllStations);
    });

    m_toolBar = XmapTools::build(*this);
    m_fullToolHeight = m_toolBar->sizeHint().height();
    setIconsOnly(true);
    m_iconToolHeight = m_toolBar->sizeHint().height();
    setIconsOnly(false);
    m_grid = new XmapGrid(m_model, this);
    // "Courier New", or what the font configuration offers in its place; a
    // proportional stand-in gives way to the system's fixed-pitch font.
    QFont f(QStringLiteral("Courier New"));
    if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(kFontPixels);
    m_gridFont = f;
    m_grid->setFont(f);
    m_grid->horizontalHeader()->setFont(f);
    m_grid->verticalHeader()->setFont(f);
    m_legend = new XmapLegend(this);
    m_lastKnown = new LastKnownCaption(this);
    connect(&host.operatorCommands().takes(), &TakeTracker::marksChanged, this, &FrmXmap::showTakeMarks);
    connect(&host.operatorCommands().locks(), &OutputLocks::lockChanged, this,
            [this](int output, bool) { showLocks(output); });
    connect(&host.operatorCommands().locks(), &OutputLocks::unknownChanged, this,
            [this](bool) { showLocks(kAllStations); });
    connect(&host.link().health(), &LinkHealth::changed, this, &FrmXmap::showLinkState);
    // The desk's preset: what it holds, and a lock or an inhibit that turns
    // one of its changes refused, shows at once.
    connect(&host.presets(), &Presets::changed, this, [this](const PresetKey& whose) {
        if (whose == PresetKey::of(xmapDesk())) showSelections();
    });
    connect(&host.presetMode(), &PresetMode::changed, this, &FrmXmap::showPresetMode);
    // The desk's take begins while the map still marks what it sends: the
    // makes it sends carry what the view's tools would have made.
    connect(&host.presets(), &Presets::takeStarted, this, [this](const PresetKey& whose, int) {
        if (!(whose == PresetKey::of(xmapDesk()))) return;
        for (const auto& [xp, made] : m_selectedMade) {
            if (m_model.selection(xp.output, xp.input) != XmapModel::Selection::Refused)
                m_takenMade[xp] = made;
        }
    });
    connect(&host.presets(), &Presets::taken, this,
            [this](const PresetKey& whose, const SalvoRecall::Outcome&) {
                if (whose == PresetKey::of(xmapDesk())) m_takenMade.clear();
            });
    // A right click on an output's row header or on one of its cells offers
    // the output's lock or unlock.
    QHeaderView* rows = m_grid->verticalHeader();
    rows->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rows, &QHeaderView::customContextMenuRequested, this, [this, rows](const QPoint& at) {
        const int section = rows->logicalIndexAt(at);
        if (QMenu* menu = section < 0 ? nullptr : outputMenu(section + 1))
            menu->popup(rows->viewport()->mapToGlobal(at));
    });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex cell = m_grid->indexAt(at);
        if (QMenu* menu = cell.isValid() ? outputMenu(cell.row() + 1) : nullptr)
            menu->popup(m_grid->viewport()->mapToGlobal(at));
    });
    buildZoomTools();
    m_zoom = std::clamp(WindowPlacement::readZoom(host.system().placementFile, QLatin1String(kPlacement)),
                        kMinZoom, kMaxZoom);

    resize(WindowPlacement::toPixels(kDefaultPlacement).size());
    buildXmapGrid();
}

void FrmXmap::buildZoomTools()
{
    auto make = [this](const char* key, const QString& caption, const QString& tip,
                       const QList<QKeySequence>& keys, void (FrmXmap::*run)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(key));
        a->setData(QLatin1String(key));
        a->setToolTip(tip);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    QAction* fit =
        make("ID_ZoomFit", QStringLiteral("Fit"), QStringLiteral("Fit The Whole Map In The View (Ctrl+0)"),
             {QKeySequence(Qt::CTRL | Qt::Key_0)}, &FrmXmap::zoomToFit);
    QAction* out = make("ID_ZoomOut", QStringLiteral("\u2212"), QStringLiteral("Zoom Out (Ctrl+-)"),
                        {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &FrmXmap::zoomOut);
    QAction* in = make("ID_ZoomIn", QStringLiteral("+"), QStringLiteral("Zoom In (Ctrl++)"),
                       {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                       &FrmXmap::zoomIn);
    m_legend->addZoomActions({fit, out, in});
}

void FrmXmap::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    QFont f = m_gridFont;
    f.setPixelSize(std::max(4, static_cast<int>(std::lround(kFontPixels * m_zoom))));
    m_grid->setFont(f);
    m_grid->horizontalHeader()->setFont(f);
    m_grid->verticalHeader()->setFont(f);
    XmapGrid::Layout l = scaled(baseLayout(m_model.channels(), m_short, m_anyLocked), m_zoom);
    if (m_short && m_fitRow > 0) l.row = std::min(l.row, m_fitRow);
    m_grid->applyLayout(l);
    m_legend->showZoom(m_zoom);
}

void FrmXmap::zoomToFit()
{
    const int n = m_model.channels();
    const int frame = 2 * m_grid->frameWidth();
    const int width = m_grid->width() - frame;
    const int height = m_grid->height() - frame;
    auto fits = [n, width, height](const XmapGrid::Layout& l) {
        return l.labelColumn + l.column * (n + 1) <= width && l.labelRow + l.row * (n + 1) <= height;
    };
    const XmapGrid::Layout base = baseLayout(n, m_short, m_anyLocked);
    double z = std::min(static_cast<double>(width) / (base.labelColumn + base.column * (n + 1)),
                        static_cast<double>(height) / (base.labelRow + base.row * (n + 1)));
    z = std::clamp(std::floor(z * 100) / 100, kMinZoom, kMaxZoom);
    // Rounding every part may still overshoot by a pixel or two.
    while (z > kMinZoom && !fits(scaled(base, z))) z -= 0.01;
    setZoom(z);
}

FrmXmap::~FrmXmap() = default;

QAction* FrmXmap::tool(const QString& key) const
{
    return findChild<QAction*>(key, Qt::FindDirectChildrenOnly);
}

bool FrmXmap::runTool(const QString& key) { return triggerNamedAction(*this, key); }

void FrmXmap::takeSelection() { doXpointAction(XpointAction::Take); }

void FrmXmap::listenSelection() { doXpointAction(XpointAction::Listen); }

void FrmXmap::callSelection() { doXpointAction(XpointAction::Call); }

void FrmXmap::priorityListenSelection() { doXpointAction(XpointAction::PriorityListen); }

void FrmXmap::refreshMap()
{
    (void)ShowOutcome(m_host.system().ui, m_host.operatorCommands().refreshMap(xmapDesk()));
}

void FrmXmap::sendInhibits()
{
    m_host.sendTables(QStringLiteral("Send Inhibits"), SendTable::inhibits(), kOrigin);
}

void FrmXmap::showKdtStatus() { m_host.runCommand(QStringLiteral("ID_KDTStatus")); }

void FrmXmap::zoomIn() { setZoom(m_zoom * kZoomStep); }

void FrmXmap::zoomOut() { setZoom(m_zoom / kZoomStep); }

// ---- Building and repainting the grid.

void FrmXmap::buildXmapGrid()
{
    System& sys = m_host.system();
    TableCursor* rs = sys.m.StationsRs;
    const CursorReturn keep(rs);

    const int channels = std::max<int>(sys.m.ChannelCount, 0);
    m_model.reset(channels, QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase),
                  QColor(254, 255, 244));
    setZoom(m_zoom);

    if (rs == nullptr || !rs->isOpen()) {
        // Without the Stations table there are no labels or inhibits to show;
        // the grid keeps its size and the live crosspoints. Start-up has
        // already told the operator why the database is not open.
        updateXmap(kAllStations, 0);
        showTakeMarks(kAllStations);
        showSelections();
        showLocks(kAllStations);
        showLinkState();
        setCurrentCell(2, 2);
        return;
    }
    updateXmapAlphas();
    updateXmapInhibits();
    updateXmap(kAllStations, 0);
    showTakeMarks(kAllStations);
    showSelections();
    showLocks(kAllStations);
    showLinkState();
    setCurrentCell(2, 2);
}

void FrmXmap::toggleOutputLock()
{
    const int o = currentRow() - 1;
    if (o < 1) return;  // a header cell
    setOutputLocked(o, !m_host.operatorCommands().locks().locked(o));
}

void FrmXmap::setOutputLocked(int output, bool locked)
{
    OperatorCommands& commands = m_host.operatorCommands();
    const auto lock = commands.locks().lockOf(output);
    const auto apply = [this, output, locked] {
        const CommandOutcome outcome = m_host.operatorCommands().setLock(output, locked, xmapDesk());
        (void)ShowOutcome(m_host.system().ui, outcome);
    };
    // A lock protects what its holder set up: the desk may take any away,
    // its own too, but says whose it is first (one key must not undo it).
    if (!locked && lock) {
        if (m_unlockQuestion) return;
        const QString label = m_model.outputLabel(output).trimmed();
        m_unlockQuestion = AskYesNo(
            this, QStringLiteral("Unlock Output"),
            QStringLiteral("Output %1%2 is %3.\rUnlock it? Takes from every client go through on it again.")
                .arg(output)
                .arg(label.isEmpty() ? QString() : QStringLiteral(" (") + label + QLatin1Char(')'))
                .arg(commands.locks().refusalText(output)),
            apply);
        return;
    }
    apply();
}

QMessageBox* FrmXmap::unlockQuestion() const { return m_unlockQuestion; }

QMenu* FrmXmap::outputMenu(int output)
{
    if (output < 1 || output > m_model.channels()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // With the locks unknown (a damaged file without a good copy) the
    // engineer at the desk confirms them before any lock changes.
    if (m_host.operatorCommands().locks().unknown()) {
        QAction* confirm = menu->addAction(QStringLiteral("Confirm Output Locks (none locked)"));
        connect(confirm, &QAction::triggered, this, [this] {
            (void)ShowOutcome(m_host.system().ui, m_host.operatorCommands().confirmLocks(xmapDesk()));
        });
        return menu;
    }
    const QString lock = m_host.operatorCommands().locks().refusalText(output);
    const bool locked = !lock.isEmpty();
    QAction* a = menu->addAction(XmapPictures::toolIcon(QStringLiteral("ID_ToggleLock")),
                                 locked ? QStringLiteral("Unlock Output %1 (%2)").arg(output).arg(lock)
                                        : QStringLiteral("Lock Output %1").arg(output));
    connect(a, &QAction::triggered, this, [this, output, locked] { setOutputLocked(output, !locked); });
    return menu;
}

void FrmXmap::showLocks(int output)
{
    const OutputLocks& locks = m_host.operatorCommands().locks();
    const int first = output == kAllStations ? 1 : output;
    const int last = output == kAllStations ? m_model.channels() : output;
    for (int o = first; o <= last; ++o) m_model.setOutputLock(o, locks.refusalText(o));
    bool anyLocked = false;
    for (int o = 1; o <= m_model.channels() && !anyLocked; ++o) anyLocked = !locks.refusalText(o).isEmpty();
    if (anyLocked != m_anyLocked) {
        m_anyLocked = anyLocked;
        setZoom(m_zoom);
    }
}

void FrmXmap::showTakeMarks(int output)
{
    const TakeTracker* takes = &m_host.operatorCommands().takes();
    const int channels = m_model.channels();
    const int first = output == kAllStations ? 1 : output;
    const int last = output == kAllStations ? channels : output;
    if (first < 1 || last > channels) return;
    for (int o = first; o <= last; ++o) {
        for (int i = 1; i <= channels; ++i) {
            const TakeTracker::Mark mark = takes ? takes->mark({o, i}) : TakeTracker::Mark::None;
            switch (mark) {
            case TakeTracker::Mark::Pending:
                m_model.setMark(o, i, XmapModel::Mark::Pending, takes->origin({o, i}));
                break;
            case TakeTracker::Mark::NotConfirmed:
                m_model.setMark(o, i, XmapModel::Mark::NotConfirmed, takes->origin({o, i}));
                break;
            case TakeTracker::Mark::None: m_model.setMark(o, i, XmapModel::Mark::None); break;
            }
        }
    }
    if (output == kAllStations)
        m_model.allChanged();
    else
        m_model.rowChanged(output);
}

void FrmXmap::showSelections()
{
    const int channels = m_model.channels();
    for (int o = 1; o <= channels; ++o) {
        for (int i = 1; i <= channels; ++i) m_model.setSelection(o, i, XmapModel::Selection::None);
    }
    const std::vector<Presets::Selected> selected = m_host.presets().selected(xmapDesk());
    std::map<Crosspoint, XmapModel::Made> still;
    for (const Presets::Selected& s : selected) {
        if (const auto made = m_selectedMade.find(s.xp); made != m_selectedMade.end() && s.mode.makes())
            still.insert(*made);
        XmapModel::Selection shown =
            s.mode.makes() ? XmapModel::Selection::Makes : XmapModel::Selection::Breaks;
        if (s.refused) shown = XmapModel::Selection::Refused;
        m_model.setSelection(s.xp.output, s.xp.input, shown, s.refused.value_or(QString()));
    }
    m_selectedMade = std::move(still);
    m_model.allChanged();
    const bool legend = m_host.presetMode().on() || !selected.empty();
    if (legend != m_legend->selectionEntriesShown()) {
        m_legend->showSelectionEntries(legend);
        layoutGrid();
    }
}

void FrmXmap::showPresetMode(bool)
{
    // The mode's marks join the legend (or leave it) with the mode.
    showSelections();
}

void FrmXmap::selectXpoint(int output, int input, int mode, XpointAction kind)
{
    Presets& presets = m_host.presets();
    const Actor desk = xmapDesk();
    const Crosspoint xp{output, input};
    // The same action again on a cell that holds its change drops it.
    for (const Presets::Selected& s : presets.selected(desk)) {
        if (s.xp == xp && s.mode == TakeMode::of(mode)) {
            (void)presets.unselect(desk, xp);
            return;
        }
    }
    if (TakeMode::of(mode).makes()) m_selectedMade[xp] = madeBy(kind);
    const CommandOutcome outcome = presets.select(desk, xp, TakeMode::of(mode));
    if (outcome.kind != CommandOutcome::Kind::Sent) m_selectedMade.erase(xp);
    (void)ShowOutcome(m_host.system().ui, outcome);
}

void FrmXmap::showLinkState()
{
    const LinkHealth& health = m_host.link().health();
    m_model.setLastKnown(!health.live());
    m_lastKnown->showFor(health);
    layoutGrid();
}

QString FrmXmap::verticalLabel(const QString& label, bool wide)
{
    QString text;
    for (int k = 0; k < 8; ++k) {
        if (wide) text += QLatin1Char(' ');
        if (k < label.size()) text += label.at(k);  // past the end: an empty character
        text += ErrorText::CR;
    }
    return text.left(23);
}

void FrmXmap::updateXmapAlphas()
{
    System& sys = m_host.system();
    TableCursor* rs = sys.m.StationsRs;
    if (rs == nullptr || !rs->isOpen()) return;
    const int channels = m_model.channels();

    // One row of Stations per output, then again per input, in station order;
    // a position without a row has no label.
    const QVariantList outputs = rs->columnValues(QStringLiteral("Label"), channels);
    const QVariantList inputs = rs->columnValues(QStringLiteral("InLabel"), channels);
    for (int o = 1; o <= channels; ++o) {
        m_model.setOutputHeader(o, labelOrDefault(outputs.value(o - 1), o, channels), number(o, channels));
    }
    for (int i = 1; i <= channels; ++i) {
        const QString label = labelOrDefault(inputs.value(i - 1), i, channels);
        m_model.setInputHeader(i, verticalLabel(label, channels >= 100), number(i, channels), label);
    }
    m_model.headersChanged();
}

void FrmXmap::updateXmapInhibits()
{
    System& sys = m_host.system();
    TableCursor* rs = sys.m.StationsRs;
    if (rs == nullptr || !rs->isOpen()) return;
    const int channels = m_model.channels();

    const QVariantList rows = rs->columnValues(QStringLiteral("Inhibits"), channels);
    for (int o = 1; o <= channels; ++o) paintInhibits(o, rows.value(o - 1).toString());
    m_model.allChanged();
}

void FrmXmap::showInhibits(int output)
{
    if (output == kAllStations) {
        updateXmapInhibits();
        return;
    }
    TableCursor* rs = m_host.system().m.StationsRs;
    if (output < 1 || output > m_model.channels() || rs == nullptr || !rs->isOpen()) return;
    const CursorReturn keep(rs);
    if (!rs->seek(output)) return;
    paintInhibits(output, rs->text(QStringLiteral("Inhibits")));
    m_model.rowChanged(output);
}

void FrmXmap::paintInhibits(int output, const QString& inhibits)
{
    for (int i = 1; i <= m_model.channels(); ++i) {
        const bool inhibited = ButtonsFlags::isSet(inhibits, i);
        m_model.setInhibited(output, i, inhibited);
        if (isConnectedPicture(m_model.picture(output, i))) continue;
        m_model.setPicture(output, i, inhibited ? Picture::RedDot : Picture::None);
    }
}

void FrmXmap::updateXmap(int output, int mode)
{
    const SystemModel& m = m_host.system().m;
    const int channels = m_model.channels();
    std::vector<std::pair<int, int>> warnings;  // inhibited crosspoints the switcher made
    if (output == kAllStations) {
        for (int o = 1; o <= channels; ++o) {
            const auto k = static_cast<size_t>(o);
            paintOutputRow(o, k < m.XpointModes.size() ? m.XpointModes[k] : 0, warnings);
        }
        m_model.allChanged();
    } else if (output >= 1 && output <= channels) {
        paintOutputRow(output, mode, warnings);
        m_model.rowChanged(output);
    }
    // Shown once the row is painted. One notice a crosspoint; the notice
    // already shown gathers them and lists them.
    // Raised by the switcher's own map, so a notice: the operator's hands
    // stay free while it is shown.
    Ui* ui = m_host.system().ui;
    for (const auto& [o, i] : warnings) {
        if (ui == nullptr) break;
        ui->showNotice(QStringLiteral("Synchronization Warning"), Ui::Icon::Exclamation,
                       QStringLiteral("Crosspoint selection received for Inhibited Crosspoint.") + QChar(10),
                       m_model.crosspointName(o, i));
    }
}

void FrmXmap::paintOutputRow(int output, int mode, std::vector<std::pair<int, int>>& warnings)
{
    const XpointMatrix& map = m_host.system().m.XpointMap;
    const int channels = m_model.channels();
    for (int i = 1; i <= channels; ++i) {
        const bool connected = map.contains(output, i) && map.at(output, i) == 1;
        const bool inhibited = m_model.inhibited(output, i);
        const Picture shown = m_model.picture(output, i);
        if (connected) {
            const bool wasConnected = isConnectedPicture(shown);
            // A make of the desk's preset, now shown made.
            if (const auto taken = m_takenMade.find({output, i}); taken != m_takenMade.end()) {
                m_model.setMade(output, i, taken->second);
                m_takenMade.erase(taken);
            }
            if (inhibited && !wasConnected) {
                // The switcher made a crosspoint the database inhibits. The
                // inhibit stays (drawn as a ring), so the conflict is raised
                // again each time the switcher makes it anew.
                warnings.emplace_back(output, i);
            }
            if (mode == 0) {
                m_model.setPicture(output, i, Picture::GreenDot);
            } else if (mode == 1) {
                // Mode 1 is a call or a priority listen; the view tells them
                // apart where it made the crosspoint itself.
                const bool priority = m_model.made(output, i) == XmapModel::Made::PriorityListen;
                m_model.setPicture(output, i, priority ? Picture::BlueP : Picture::BlueDot);
            } else if (inhibited && !wasConnected) {
                // Another mode leaves the cell as it was, but the red ball
                // would hide that the switcher made the crosspoint.
                m_model.setPicture(output, i, Picture::GreenDot);
            }
        } else {
            m_model.setMade(output, i, XmapModel::Made::Unknown);
            m_model.setPicture(output, i, inhibited ? Picture::RedDot : Picture::None);
        }
    }
}

// ---- The toolbar's actions.

void FrmXmap::doXpointAction(XpointAction kind)
{
    const int o = currentRow() - 1;
    const int i = currentCol() - 1;
    if (o < 1 || i < 1) return;  // a header cell

    System& sys = m_host.system();
    const XpointMatrix& map = sys.m.XpointMap;
    if (!map.contains(o, i)) return;
    const uint8_t state = map.at(o, i);
    if (state != 0 && state != 1) return;
    const bool connected = state == 1;
    const int mode = TakeModeFor(kind, connected);
    if (mode < 0) return;
    if (m_host.presetMode().on()) {
        selectXpoint(o, i, mode, kind);
        return;
    }

    CommandOutcome outcome = m_host.operatorCommands().take({o, i}, TakeMode::of(mode), xmapDesk());
    // The box says which output is locked, with its label.
    if (outcome.refusal == Refusal::Locked) {
        const QString label = m_model.outputLabel(o).trimmed();
        outcome.text = QStringLiteral("Output %1%2 is %3.")
                           .arg(o)
                           .arg(label.isEmpty() ? QString() : QStringLiteral(" (") + label + QLatin1Char(')'))
                           .arg(outcome.text);
    }
    if (ShowOutcome(sys.ui, outcome)) return;
    // A second click while the switcher has not yet answered the first
    // sends nothing; a refused take leaves the cell as it was. (A take the
    // sender could not write has been told by its box, and in demonstration
    // mode still changes the map.)
    const bool refused = outcome.kind == CommandOutcome::Kind::Refused && outcome.refusal != Refusal::Failed;
    if (outcome.kind == CommandOutcome::Kind::AlreadyPending || refused) return;
    // Remembered until the switcher's map shows the crosspoint broken.
    if (!connected) m_model.setMade(o, i, madeBy(kind));

    if (sys.m.DemoMode == 1) {
        // The command has changed the map as the switcher would; the cell
        // shows what kind of crosspoint the view made.
        const Picture broken = m_model.inhibited(o, i) ? Picture::RedDot : Picture::None;
        m_model.setPicture(o, i, connected ? broken : demoPicture(kind));
        if (connected) m_model.setMade(o, i, XmapModel::Made::Unknown);
        m_model.rowChanged(o);
    }
}

void FrmXmap::toggleXpointInhibit()
{
    const int o = currentRow() - 1;
    const int i = currentCol() - 1;
    if (o < 1 || i < 1) return;  // a header cell

    OperatorCommands& commands = m_host.operatorCommands();
    const bool wasInhibited = commands.inhibited({o, i});
    const CommandOutcome outcome = commands.toggleInhibit({o, i}, xmapDesk());
    if (ShowOutcome(m_host.system().ui, outcome) || outcome.kind != CommandOutcome::Kind::Sent) return;
    m_model.setInhibited(o, i, !wasInhibited);
    if (!wasInhibited) {
        m_model.setPicture(o, i, Picture::RedDot);
    } else if (m_model.picture(o, i) == Picture::RedDot) {
        m_model.setPicture(o, i, Picture::None);
    }
    m_model.rowChanged(o);
}

// ---- The current cell.

void FrmXmap::setCurrentCell(int row, int col)
{
    if (row < 2 || col < 2 || row >= m_model.gridRows() || col >= m_model.gridRows()) {
        m_grid->setCurrentIndex(QModelIndex());
        return;
    }
    m_grid->setCurrentIndex(m_model.index(row - 2, col - 2));
}

int FrmXmap::currentRow() const
{
    const QModelIndex c = m_grid->currentIndex();
    return c.isValid() ? c.row() + 2 : 0;
}

int FrmXmap::currentCol() const
{
    const QModelIndex c = m_grid->currentIndex();
    return c.isValid() ? c.column() + 2 : 0;
}

// ---- Window.

void FrmXmap::setIconsOnly(bool iconsOnly)
{
    m_toolBar->setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(iconsOnly ? QSize(16, 16) : QSize(20, 20));
}

void FrmXmap::fitShortView()
{
    // The height that shows kShortViewRows rows under the full toolbar and
    // header, at the view's zoom.
    const XmapGrid::Layout full = scaled(baseLayout(m_model.channels(), false, m_anyLocked), m_zoom);
    const int scrollBar = m_grid->horizontalScrollBar()->sizeHint().height();
    const int frame = 2 * m_grid->frameWidth();
    const int legendHeight = m_legend->heightForWidth(width());
    const int need = m_fullToolHeight + m_lastKnown->sizeHint().height() + full.labelRow + full.row +
                     kShortViewRows * full.row + scrollBar + frame + legendHeight;
    const bool shortView = height() < need;
    m_short = shortView;
    // A short view turns the input labels and lowers its rows, down to what
    // the grid's font still reads in, until kShortViewRows of them fit; only
    // when they do not under the captioned toolbar does it show the tools as
    // icons alone (their captions in the tips), and smaller.
    int fitRow = 0;
    bool iconsOnly = false;
    if (shortView) {
        const XmapGrid::Layout turned = scaled(baseLayout(m_model.channels(), true, m_anyLocked), m_zoom);
        const int caption = m_lastKnown->isHidden() ? 0 : m_lastKnown->sizeHint().height();
        const auto rowUnder = [&](int toolHeight) {
            const int rows =
                height() - toolHeight - caption - legendHeight - scrollBar - frame - turned.labelRow;
            return rows / (kShortViewRows + 1);
        };
        const int least = std::max(4, static_cast<int>(std::lround(kLeastShortRowPixels * m_zoom)));
        iconsOnly = rowUnder(m_fullToolHeight) < least;
        fitRow = std::clamp(rowUnder(iconsOnly ? m_iconToolHeight : m_fullToolHeight), least,
                            std::max(least, turned.row));
    }
    if (iconsOnly != (m_toolBar->toolButtonStyle() == Qt::ToolButtonIconOnly)) setIconsOnly(iconsOnly);
    if (fitRow != m_fitRow || m_grid->layout().turnedLabels != shortView) {
        m_fitRow = fitRow;
        setZoom(m_zoom);
    }
}

void FrmXmap::layoutGrid()
{
    fitShortView();
    int toolHeight = m_toolBar->sizeHint().height();
    m_toolBar->setGeometry(0, 0, width(), toolHeight);
    if (m_lastKnown != nullptr && !m_lastKnown->isHidden()) {
        const int captionHeight = m_lastKnown->sizeHint().height();
        m_lastKnown->setGeometry(0, toolHeight, width(), captionHeight);
        toolHeight += captionHeight;
    }
    // A view smaller than this keeps the grid at its last size.
    const int legendHeight = m_legend->heightForWidth(width());
    if (width() < px(kMinViewWidthTwips) || height() < px(kMinViewHeightTwips)) return;
    m_grid->setGeometry(0, toolHeight, width(), height() - toolHeight - legendHeight);
    m_legend->setGeometry(0, height() - legendHeight, width(), legendHeight);
}

QSize FrmXmap::minimumSizeHint() const
{
    // However small the view is made (tiled with the others), it keeps its
    // headers and a few rows and columns of the grid; the scroll bars reach
    // the rest.
    constexpr int kRows = 4;
    constexpr int kColumns = 4;
    // At its most compact (turned labels, the toolbar's icons alone), so the
    // hint does not grow when a tiled view turns back to its full header.
    const XmapGrid::Layout l = scaled(baseLayout(m_model.channels(), true, m_anyLocked), m_zoom);
    const int frame = 2 * m_grid->frameWidth();
    // Each header has a row (column) of names and one of numbers.
    const int width =
        std::max(px(kMinViewWidthTwips), l.labelColumn + (kColumns + 1) * l.column +
                                             m_grid->verticalScrollBar()->sizeHint().width() + frame);
    const int height =
        l.labelRow + (kRows + 1) * l.row + m_grid->horizontalScrollBar()->sizeHint().height() + frame;
    // The "last known state" caption counts whether it shows or not, so the
    // grid keeps its rows when the link goes down after tiling.
    return {width,
            m_iconToolHeight + m_lastKnown->sizeHint().height() + height + m_legend->heightForWidth(width)};
}

void FrmXmap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutGrid();
}

void FrmXmap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        m_host.placeChild(this, QLatin1String(kPlacement));
    }
}

void FrmXmap::closeEvent(QCloseEvent* event)
{
    m_host.saveChildPlacement(this, QLatin1String(kPlacement));
    WindowPlacement::writeZoom(m_host.system().placementFile, QLatin1String(kPlacement), m_zoom);
    event->accept();
}
