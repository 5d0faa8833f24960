// The six station moves of frmButtons. Each checks its first guard, makes
// the button being left Inactive when it selects no position, checks its
// second guard, moves the shared cursor and shows the new station. A failed
// guard moves and refreshes nothing. The cursor never goes past station
// StationCount.
#include "views/buttons/FrmButtons.h"

#include "core/System.h"
#include "core/TableCursor.h"
#include "views/buttons/OptoPage.h"
#include "views/common/ViewHost.h"

namespace {
const QString kStationNum = QStringLiteral("StationNum");
}

// The common end of every move: the station's texts, its stored programming
// under Refreshing, then the channel and the two operations with their
// handling, which rebuilds the captions for the new codes.
void FrmButtons::showMovedStation()
{
    showStationTexts();
    m_refreshing = true;
    updateButtonLabels();
    updateButtonTypes();
    updateCheckboxSelections();
    updateRelaySelections();
    updateOptoSelections();
    updateOptoChannelList();
    m_refreshing = false;
    m_opto->selectStoredChannel();
    updateOptionButtons();
    updateOptoOptionButtons();
}

// The second guard of the forward moves, after CheckForInactive: false when
// the cursor already stands on the last station.
bool FrmButtons::leaveForward()
{
    checkForInactive();
    return m_store.intValue(kStationNum) < m_host.system().m.StationCount;
}

void FrmButtons::moveFirst()
{
    TableCursor* rs = m_store.cursor();
    if (rs == nullptr) return;
    checkForInactive();
    rs->moveFirst();
    showMovedStation();
}

void FrmButtons::movePrevious()
{
    TableCursor* rs = m_store.cursor();
    if (rs == nullptr || rs->bof()) return;
    checkForInactive();
    rs->movePrevious();
    if (rs->bof()) rs->moveFirst();
    showMovedStation();
}

void FrmButtons::moveBack10()
{
    TableCursor* rs = m_store.cursor();
    if (rs == nullptr || rs->bof()) return;
    checkForInactive();
    for (int i = 0; i < 10; ++i) {
        rs->movePrevious();
        if (rs->bof()) {
            rs->moveFirst();
            break;
        }
    }
    showMovedStation();
}

void FrmButtons::moveNext()
{
    TableCursor* rs = m_store.cursor();
    if (rs == nullptr || rs->eof()) return;
    if (!leaveForward()) return;
    rs->moveNext();
    if (rs->eof()) rs->moveLast();
    showMovedStation();
}

void FrmButtons::moveFwd10()
{
    TableCursor* rs = m_store.cursor();
    if (rs == nullptr || rs->eof()) return;
    if (!leaveForward()) return;
    const int last = m_host.system().m.StationCount;
    for (int i = 0; i < 10; ++i) {
        rs->moveNext();
        if (rs->eof()) {
            rs->moveLast();
            break;
        }
        if (rs->intValue(kStationNum) >= last) break;
    }
    showMovedStation();
}

void FrmButtons::moveLast()
{
    if (m_store.cursor() == nullptr) return;
    checkForInactive();
    // Without a row for the last station the view stays as it was.
    if (!m_store.seekStation(m_host.system().m.StationCount)) return;
    showMovedStation();
}
