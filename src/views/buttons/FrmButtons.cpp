#include "views/buttons/FrmButtons.h"

#include "control/OperatorCommands.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
#include "serial/DownloadSession.h"
#include "serial/SwitcherLink.h"
#include "views/buttons/ButtonsCheckGrid.h"
#include "views/buttons/ButtonsNavPanel.h"
#include "views/buttons/ButtonsOperationBox.h"
#include "views/buttons/ButtonsOperations.h"
#include "views/buttons/ButtonsTabSet.h"
#include "views/buttons/ButtonsTile.h"
#include "views/buttons/OptoPage.h"
#include "views/buttons/RelayPage.h"
#include "views/common/LazyPage.h"
#include "views/common/NamedAction.h"
#include "views/common/ViewHost.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Who the view's sends come from, in the activity log.
const QString kOrigin = QStringLiteral("Buttons view");
}  // namespace

using namespace ButtonsOperations;

FrmButtons::FrmButtons(ViewHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_store(host.system()), m_editor(m_store)
{
    setObjectName(QStringLiteral("frmButtons"));
    setWindowTitle(QStringLiteral("Station Button Programming"));
    // The view is laid out for the compact 8-point face of the switcher's
    // configuration tools: 64 boxes must fit in six columns of twelve.
    QFont compact = font();
    compact.setPointSizeF(8);
    setFont(compact);

    buildToolBar();
    m_nav = new ButtonsNavPanel(this);

    // Seven tabs in two rows: the tile pages, then the three editing pages.
    m_tabs = new ButtonsTabSet(this);
    m_tabs->setObjectName(QStringLiteral("tabButtons"));
    for (int page = 1; page <= kTilePages; ++page) {
        const QString caption = QStringLiteral("Buttons %1 - %2").arg(page * 16 - 15).arg(page * 16);
        // The first page is made at once (the view opens on it), the others
        // when they are first shown; all four are the same size.
        if (page == 1) {
            m_tabs->addTab(makeButtonTilePage(page, m_tiles, m_tabs), caption, 1);
            wireTiles(page);
        } else {
            auto* lazy = new LazyPage(
                [this, page](QWidget* holder) {
                    QWidget* w = makeButtonTilePage(page, m_tiles, holder);
                    wireTiles(page);
                    refreshTiles(page);
                    return w;
                },
                m_tabs);
            m_lazyTilePages[static_cast<size_t>(page - 1)] = lazy;
            m_tabs->addTab(lazy, caption, 1);
        }
    }
    m_buttonTypes = new ButtonsOperationBox(QStringLiteral("fmButType"), QStringLiteral("optButType"));
    auto* editPage = new QWidget(m_tabs);
    m_stations = new ButtonsCheckGrid(QStringLiteral("frStations"), QStringLiteral("ckStationSel"),
                                      m_buttonTypes, editPage);
    auto* editBox = new QVBoxLayout(editPage);
    editBox->setContentsMargins(4, 4, 4, 4);
    editBox->addWidget(m_stations);
    m_tabs->addTab(editPage, QStringLiteral("Edit Selected Button"), 0);
    m_relays = new RelayPage(m_store, m_refreshing, m_tabs);
    m_tabs->addTab(m_relays, QStringLiteral("Relay Assignments"), 0);
    m_opto = new OptoPage(m_store, m_nav->cmbOptoChan(), m_refreshing, m_tabs);
    m_tabs->addTab(m_opto, QStringLiteral("Opto Assignments"), 0);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 0, 2, 2);
    box->setSpacing(2);
    box->addWidget(m_toolBar);
    box->addWidget(m_tabs, 1);
    box->addWidget(m_nav);

    connect(m_stations, &ButtonsCheckGrid::positionToggled, this, &FrmButtons::onStationBox);
    connect(m_buttonTypes, &ButtonsOperationBox::chosen, this, &FrmButtons::onOperation);
    connect(m_nav->cmbButton(), &QComboBox::currentIndexChanged, this, &FrmButtons::onButtonSelected);
    connect(m_nav->cmdFirst(), &QPushButton::clicked, this, &FrmButtons::moveFirst);
    connect(m_nav->cmdBack10(), &QPushButton::clicked, this, &FrmButtons::moveBack10);
    connect(m_nav->cmdPrev(), &QPushButton::clicked, this, &FrmButtons::movePrevious);
    connect(m_nav->cmdNext(), &QPushButton::clicked, this, &FrmButtons::moveNext);
    connect(m_nav->cmdFwd10(), &QPushButton::clicked, this, &FrmButtons::moveFwd10);
    connect(m_nav->cmdLast(), &QPushButton::clicked, this, &FrmButtons::moveLast);

    open();
    // What another store puts in the configuration shows at once: labels in
    // the tiles, the boxes and the station line; a new programming of the
    // station shown (or a whole new configuration) as a move to it would.
    ConfigChanges& changes = host.system().changes;
    connect(&changes, &ConfigChanges::labelsChanged, this, &FrmButtons::showStoredLabels);
    connect(&changes, &ConfigChanges::buttonsChanged, this, [this](int station) {
        if (m_store.announcing() || !m_store.hasStation()) return;
        if (station == kAllStations || station == m_store.intValue(QStringLiteral("StationNum")))
            showMovedStation();
    });
    connect(&changes, &ConfigChanges::stationsChanged, this, [this] {
        if (m_store.hasStation()) showMovedStation();
    });
    // Connected after the pages exist, so that building them is no tab change.
    connect(m_tabs, &ButtonsTabSet::currentChanged, this, &FrmButtons::onTabChanged);
}

FrmButtons::~FrmButtons()
{
    // The controls outlive the editor while the widget tree is torn down;
    // nothing they announce then may reach a handler.
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

// Tiles beyond the stored buttons keep their fresh captions and do nothing.
void FrmButtons::wireTiles(int page)
{
    for (int t = (page - 1) * 16 + 1; t <= page * 16; ++t) {
        ButtonTile* tile = m_tiles[static_cast<size_t>(t - 1)];
        if (t > buttonCount()) tile->button()->setEnabled(false);
        connect(tile, &ButtonTile::clicked, this, &FrmButtons::onTileClicked);
    }
}

// A page made late shows what the tiles made at once show.
void FrmButtons::refreshTiles(int page)
{
    const int last = std::min(page * 16, buttonCount());
    for (int n = (page - 1) * 16 + 1; n <= last; ++n) {
        ButtonTile* t = m_tiles[static_cast<size_t>(n - 1)];
        const Operation& op = operation(m_editor.type(n));
        t->setType(QLatin1String(op.typeWord), op.typeBackground);
        t->setCaption(m_editor.tileCaption(n));
    }
}

ButtonTile* FrmButtons::tile(int t)
{
    if (LazyPage* lazy = m_lazyTilePages[static_cast<size_t>((t - 1) / 16)]) lazy->build();
    return m_tiles[static_cast<size_t>(t - 1)];
}

void FrmButtons::buildToolBar()
{
    m_toolBar = new QToolBar(QStringLiteral("Button Commands"), this);
    m_toolBar->setObjectName(QStringLiteral("Button Commands"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->setMovable(false);
    struct Tool {
        const char* caption;
        const char* key;
        const char* tip;
        void (FrmButtons::*run)();
    };
    static const Tool tools[] = {
        {"Send All Button Data", "ID_SendButtonData",
         "Click To Send Button Programming Information Only For All Stations", &FrmButtons::sendButtonData},
        {"Program Single Station", "ID_SendSingleStation",
         "Click To Send Button And Relay Programming Information For The Current Station Only",
         &FrmButtons::sendSingleStation},
        {"Send Opto Data Only", "ID_SendOptoData", "Click To Send Opto Programming Information Only",
         &FrmButtons::sendOptoData},
        {"KDT Status", "ID_KDTStatus", "Click To Display Current KDT Output Module Status",
         &FrmButtons::showKdtStatus},
    };
    for (const Tool& t : tools) {
        QAction* a = m_toolBar->addAction(QLatin1String(t.caption));
        const QString key = QLatin1String(t.key);
        a->setObjectName(key);
        a->setData(key);
        a->setToolTip(QLatin1String(t.tip));
        connect(a, &QAction::triggered, this, t.run);
    }
}

int FrmButtons::buttonCount() const
{
    const int n = m_host.system().m.ButtonCount;
    return std::clamp(n, 0, 64);
}

int FrmButtons::selectedButton() const
{
    const int index = m_nav->cmbButton()->currentIndex();
    return index >= 0 ? index + 1 : 1;
}

// Opening: fill every control from the station the cursor stands on, with no
// handling running.
void FrmButtons::open()
{
    m_refreshing = true;
    m_nav->cmbButton()->clear();
    for (int n = 1; n <= buttonCount(); ++n) m_nav->cmbButton()->addItem(QStringLiteral("Button %1").arg(n));
    m_nav->cmbButton()->setCurrentIndex(0);
    m_currentButton = 1;
    m_nav->showLayoutFor(1);
    updateOptoChannelList();
    showStationTexts();
    m_opto->captionFrameAtOpen();
    m_stations->setTitle(QLatin1String(operation(m_editor.type(1)).stationFrame));
    updateButtonLabels();
    updateButtonTypes();
    updateCheckboxLabels();
    updateCheckboxSelections();
    updateRelaySelections();
    updateOptionButtons();
    updateOptoOptionButtons();
    updateOptoSelections();
    updateOptoCheckboxLabels();
    m_refreshing = false;
}

void FrmButtons::showStationTexts()
{
    const QVariant num = m_store.value(QStringLiteral("StationNum"));
    m_nav->showStation(num.isNull() ? QString() : QString::number(num.toInt()),
                       m_store.text(QStringLiteral("Label")), m_store.text(QStringLiteral("InLabel")));
}

void FrmButtons::showStoredLabels()
{
    showStationTexts();
    m_refreshing = true;
    updateButtonLabels();
    updateCheckboxLabels();
    m_refreshing = false;
}

// Tiles of pages not made yet are filled when their page is made.
void FrmButtons::updateButtonLabels()
{
    for (int n = 1; n <= buttonCount(); ++n) {
        if (ButtonTile* t = madeTile(n)) t->setCaption(m_editor.tileCaption(n));
    }
}

void FrmButtons::updateButtonTypes()
{
    for (int n = 1; n <= buttonCount(); ++n) {
        const Operation& op = operation(m_editor.type(n));
        if (ButtonTile* t = madeTile(n)) t->setType(QLatin1String(op.typeWord), op.typeBackground);
    }
}

void FrmButtons::updateCheckboxLabels()
{
    m_stations->setCaptions(m_store.captions(boxCaptions(m_editor.type(selectedButton())),
                                             m_host.system().m.ChkBoxCount, QStringLiteral("Chan ")));
}

void FrmButtons::updateCheckboxSelections()
{
    m_stations->setStates(m_editor.prog(selectedButton()), m_host.system().m.ChkBoxCount);
}

void FrmButtons::updateOptionButtons()
{
    const int c = m_editor.type(selectedButton());
    if (m_buttonTypes->select(c)) return;
    // A stored code without an option: the page reads as for an inactive
    // button until an operation is chosen.
    m_stations->setTitle(QLatin1String(operation(c).stationFrame));
    updateCheckboxLabels();
}

void FrmButtons::updateRelaySelections() { m_relays->updateRelaySelections(); }
void FrmButtons::updateOptoSelections() { m_opto->updateOptoSelections(); }
void FrmButtons::updateOptoCheckboxLabels() { m_opto->updateOptoCheckboxLabels(); }
void FrmButtons::updateOptoOptionButtons() { m_opto->updateOptoOptionButtons(); }
void FrmButtons::updateOptoChannelList() { m_opto->updateOptoChannelList(); }

// A button left without a selected position becomes Inactive.
void FrmButtons::checkForInactive()
{
    const TableCursor* rs = m_store.cursor();
    if (rs == nullptr || rs->bof()) return;
    const int n = m_currentButton > 0 ? m_currentButton : 1;
    if (!m_editor.checkForInactive(n)) return;
    if (n == selectedButton()) {
        m_buttonTypes->select(kInactive);  // its handling shows the change
    } else {
        // The list already names the next button: the options belong to
        // that one, so only the tile of the button being left changes.
        applyOperation(n, kInactive, false);
    }
}

void FrmButtons::onStationBox(int k, bool on)
{
    if (m_refreshing) return;
    const int n = selectedButton();
    const ButtonsEditor::PositionResult r = m_editor.setPosition(n, k, on);
    if (!r.stored) {
        // The box shows what the row holds for the selected button: a click
        // that was not stored goes back, and a box a new selection changed
        // (its store-back failed) keeps the new button's position.
        m_stations->restore(k, ButtonsFlags::isSet(m_editor.prog(n), k));
        return;
    }
    if (r.madeInactive) m_buttonTypes->select(kInactive);
    if (ButtonTile* t = n <= buttonCount() ? madeTile(n) : nullptr) t->setCaption(r.tileCaption);
}

void FrmButtons::onButtonSelected(int index)
{
    if (m_refreshing) return;
    checkForInactive();
    m_currentButton = index + 1;
    // Each box that changes runs the box handling for the new button, which
    // stores its character back and applies the two rules.
    updateCheckboxSelections();
    updateOptionButtons();
}

void FrmButtons::onOperation(int c)
{
    if (m_refreshing) return;
    applyOperation(selectedButton(), c, true);
}

void FrmButtons::applyOperation(int n, int c, bool wholePage)
{
    const QString caption = m_editor.chooseOperation(n, c);
    if (m_editor.type(n) != c) {
        // Not stored: the options go back to what the row holds.
        if (wholePage) m_buttonTypes->restore(m_editor.type(n));
        return;
    }
    const Operation& op = operation(c);
    if (ButtonTile* t = n >= 1 && n <= buttonCount() ? madeTile(n) : nullptr) {
        t->setType(QLatin1String(op.typeWord), op.typeBackground);
        t->setCaption(caption);
    }
    if (!wholePage) return;
    m_stations->setTitle(QLatin1String(op.stationFrame));
    updateCheckboxLabels();
}

void FrmButtons::onTabChanged(int index)
{
    checkForInactive();
    m_nav->showLayoutFor(index + 1);
}

void FrmButtons::onTileClicked(int t)
{
    if (t < 1 || t > buttonCount()) return;
    m_nav->cmbButton()->setCurrentIndex(t - 1);
    m_tabs->setCurrentIndex(4);
}

bool FrmButtons::runTool(const QString& key) { return triggerNamedAction(*this, key); }

void FrmButtons::sendSingleStation()
{
    if (!m_store.hasStation()) return;
    const int station = m_store.intValue(QStringLiteral("StationNum"));
    // No poll may enter the serial stream between or during the tables;
    // it comes on again once the line has carried them.
    m_host.sendTables(QStringLiteral("Program Single Station"), SendTable::forStation(station), kOrigin);
}

void FrmButtons::sendButtonData() { m_host.showDownloadDialog(DownloadKind::ButtonData); }

void FrmButtons::sendOptoData()
{
    m_host.sendTables(QStringLiteral("Send Opto Data Only"), SendTable::optoData(), kOrigin);
}

void FrmButtons::showKdtStatus() { m_host.runCommand(QStringLiteral("ID_KDTStatus")); }

void FrmButtons::closeEvent(QCloseEvent* event)
{
    checkForInactive();
    m_host.saveChildPlacement(this, QLatin1String(kPlacement));
    event->accept();
}
