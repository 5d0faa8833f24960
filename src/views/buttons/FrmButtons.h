#pragma once

#include "views/buttons/ButtonsEditor.h"
#include "views/buttons/ButtonsStore.h"

#include "core/WindowPlacement.h"

#include <QWidget>

#include <array>

class QToolBar;
class ButtonTile;
class LazyPage;
class ButtonsTabSet;
class ButtonsCheckGrid;
class ButtonsNavPanel;
class ButtonsOperationBox;
class OptoPage;
class RelayPage;
class ViewHost;

// frmButtons, "Station Button Programming": the programming of the buttons,
// the XY relays and the opto of the station on which the shared cursor
// StationsRs stands. Every edit is stored in the station's row at once; the
// switcher learns of it only through the toolbar commands.
//
// A control that the view changes itself runs the same handling as an
// operator's change; `Refreshing` keeps that handling quiet while the view
// fills its controls from the stored data.
class FrmButtons final : public QWidget {
    Q_OBJECT
public:
    // Its placement keys ("ButnsLeft", ...) and where it opens until it has
    // been closed once.
    static constexpr const char* kPlacement = "Butns";
    static constexpr WindowPlacement::Twips kDefaultPlacement{0, 0, 8900, 6100};

    explicit FrmButtons(ViewHost& host, QWidget* parent = nullptr);
    ~FrmButtons() override;

    // Refresh operations. Each works on the current station and leaves the
    // cursor on it. Stored labels (ConfigChanges::labelsChanged) refresh the
    // station line, updateButtonLabels and updateCheckboxLabels; stored
    // programming of the station shown refreshes the whole view.
    void updateButtonLabels();
    void updateButtonTypes();
    void updateCheckboxLabels();
    void updateCheckboxSelections();
    void updateOptionButtons();
    void checkForInactive();
    void updateRelaySelections();
    void updateOptoSelections();
    void updateOptoCheckboxLabels();
    void updateOptoOptionButtons();
    void updateOptoChannelList();

    // The navigation panel's six station moves.
    void moveFirst();
    void moveBack10();
    void movePrevious();
    void moveNext();
    void moveFwd10();
    void moveLast();

    // The toolbar's commands, each an action named by its key.
    void sendButtonData();     // ID_SendButtonData
    void sendSingleStation();  // ID_SendSingleStation
    void sendOptoData();       // ID_SendOptoData
    void showKdtStatus();      // ID_KDTStatus
    // Triggers the toolbar action named `key` ("ID_SendSingleStation", ...);
    // false for a key the view has no action for.
    bool runTool(const QString& key);

    bool refreshing() const { return m_refreshing; }
    // The button being edited: the one the list selected before its last
    // change, so that leaving it can apply the Inactive rule to it.
    int currentButton() const { return m_currentButton; }
    // The button the list selects (1 when it selects none).
    int selectedButton() const;

    ButtonsTabSet* tabs() const { return m_tabs; }
    // Tile t (1..64), made now if its page has not been shown yet.
    ButtonTile* tile(int t);
    ButtonsCheckGrid* stationFrame() const { return m_stations; }         // frStations
    ButtonsOperationBox* buttonOptions() const { return m_buttonTypes; }  // fmButType
    ButtonsNavPanel* navigation() const { return m_nav; }
    OptoPage* optoPage() const { return m_opto; }
    RelayPage* relayPage() const { return m_relays; }
    QToolBar* toolBar() const { return m_toolBar; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    void wireTiles(int page);
    void refreshTiles(int page);
    // Tile n if its page has been made, else null.
    ButtonTile* madeTile(int n) const { return m_tiles[static_cast<size_t>(n - 1)]; }
    void open();
    void showStationTexts();
    void showMovedStation();
    void showStoredLabels();
    bool leaveForward();
    void onStationBox(int k, bool on);
    void onButtonSelected(int index);
    void onOperation(int c);
    void applyOperation(int n, int c, bool wholePage);
    void onTabChanged(int index);
    void onTileClicked(int t);
    int buttonCount() const;

    ViewHost& m_host;
    ButtonsStore m_store;
    ButtonsEditor m_editor;
    bool m_refreshing = false;
    int m_currentButton = 0;

    QToolBar* m_toolBar = nullptr;
    ButtonsTabSet* m_tabs = nullptr;
    static constexpr int kTilePages = 4;
    std::array<ButtonTile*, 64> m_tiles{};
    std::array<LazyPage*, kTilePages> m_lazyTilePages{};  // pages made when first shown
    ButtonsOperationBox* m_buttonTypes = nullptr;
    ButtonsCheckGrid* m_stations = nullptr;
    RelayPage* m_relays = nullptr;
    ButtonsNavPanel* m_nav = nullptr;
    OptoPage* m_opto = nullptr;
};
