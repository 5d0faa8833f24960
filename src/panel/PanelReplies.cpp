// Messages to panels: each is built once and written to the addressed slot,
// or to every slot 1..SocketCount for kAllStations.
#include "panel/PanelCodec.h"
#include "panel/PanelMessages.h"
#include "panel/PanelService.h"
#include "panel/StationTables.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"

using PanelMessages::BuildError;

namespace {

// Shared by the label and button senders, so failures of either kind are reported under this one
// context text.
const QString& alphaTableContext()
{
    static const QString text = QStringLiteral("Error Sending Alpha Table");
    return text;
}

constexpr long long kObjectNotSet = 91;

// Fills the error and returns false, so it can serve as the last arm of the conditional that sets
// `built` when there is no Stations cursor.
bool noDatabase(BuildError& error)
{
    error = {kObjectNotSet, QStringLiteral("Object variable or With block variable not set")};
    return false;
}

}  // namespace

// Slots without a client need no check here, since sendPanelMessage drops messages for them. A
// send can close a slot that is over its limits, but closing leaves SocketCount alone, so the loop
// still reaches the slots after it.
void PanelService::sendTo(const QByteArray& message, int target, PanelAnswer answer, int key)
{
    if (target != kAllStations) {
        sendPanelMessage(message, target, answer, key);
        return;
    }
    for (int slot = 1; slot <= m_sys.m.SocketCount; ++slot) sendPanelMessage(message, slot, answer, key);
}

void PanelService::sendIdentifyRequest(int slot) { sendPanelMessage(PanelMessages::identifyRequest(), slot); }

void PanelService::sendXpointMap(int first, int count, int target)
{
    const SystemModel& m = m_sys.m;
    if (target == kAllStations && m.PanelCount <= 0) return;
    QByteArray message;
    BuildError error;
    if (!PanelMessages::xpointMap(m.XpointMap, m.XpointModes, m.ChannelCount, first, count, message, error)) {
        ReportError(m_sys, QStringLiteral("Error Sending Crosspoint Map"), error.number, error.description);
        return;
    }
    // The whole map supersedes an older whole map, and one output's map an
    // older one of the same output still waiting: after a blip the switcher
    // sends every output again, and a panel gets each output's newest state
    // once. A change of a range of outputs is news every panel must see.
    const bool whole = first == 1 && count == m.ChannelCount;
    // With a ChannelCount of 64, outputs 1 to 64 go out as WholeMap, output 5 alone as OutputMap
    // with key 5, and outputs 1 to 8 with no answer kind, so they replace nothing queued. With a
    // single channel the first test wins, and its map counts as whole.
    if (whole)
        sendTo(message, target, PanelAnswer::WholeMap);
    else if (count == 1)
        sendTo(message, target, PanelAnswer::OutputMap, first);
    else
        sendTo(message, target);
}

// An empty result means build anew. The kept message is used only while the cursor is the one it
// was read through and the write version is unchanged; a memo whose version starts with a negative
// number is not used.
QByteArray PanelService::remembered(const TableMemo& memo) const
{
    const TableCursor* rs = m_sys.m.StationsRs;
    if (rs == nullptr || rs != memo.cursor || memo.message.isEmpty() || memo.version.first < 0) return {};
    return rs->writeVersion() == memo.version ? memo.message : QByteArray();
}

// StationsRs must not be null here: both senders arrive only after a build that has read through
// it.
void PanelService::remember(TableMemo& memo, const QByteArray& message) const
{
    // The version after the build: reading may have found the store stale.
    memo = {m_sys.m.StationsRs, m_sys.m.StationsRs->writeVersion(), message};
}

void PanelService::sendAlphaTable(LabelTable table, int target)
{
    SystemModel& m = m_sys.m;
    if (target == kAllStations && m.PanelCount <= 0) return;
    TableMemo& memo = m_labelMemo[table == LabelTable::Inputs ? 0 : 1];
    QByteArray message = remembered(memo);
    if (message.isEmpty()) {
        std::vector<PanelMessages::LabelEntry> labels;
        BuildError error;
        const bool built =
            m.StationsRs != nullptr
                ? StationTables::readLabels(*m.StationsRs, table, m.ChannelCount, labels, error) &&
                      PanelMessages::alphaTable(table, labels, message, error)
                : noDatabase(error);
        // On failure the memo stays as it was and a single slot's LabelsRequested stays set, since
        // both are touched only after a good build.
        if (!built) {
            ReportError(m_sys, alphaTableContext(), error.number, error.description);
            return;
        }
        remember(memo, message);
    }
    sendTo(message, target,
           table == LabelTable::Inputs ? PanelAnswer::InputLabels : PanelAnswer::OutputLabels);
    if (target != kAllStations && validSlot(target))
        m.PanelSessions[static_cast<size_t>(target)].LabelsRequested = false;
}

// Queues the station list first and the button table after it. The list is built on each call,
// while the table is read from Stations only when the memo no longer fits. If the table cannot be
// built, the list has already been queued and ButtonsRequested stays set.
void PanelService::sendButtonTables(int target)
{
    SystemModel& m = m_sys.m;
    if (target == kAllStations && m.PanelCount <= 0) return;
    QByteArray stations;
    BuildError error;
    if (!PanelMessages::stationList(m.ChannelCount, stations, error)) {
        ReportError(m_sys, alphaTableContext(), error.number, error.description);
        return;
    }
    sendTo(stations, target, PanelAnswer::Stations);

    QByteArray table = remembered(m_buttonMemo);
    if (table.isEmpty()) {
        std::vector<PanelMessages::ButtonEntry> buttons;
        const bool built = m.StationsRs != nullptr
                               ? StationTables::readButtons(*m.StationsRs, m.ChannelCount, buttons, error) &&
                                     PanelMessages::buttonTable(m.ChannelCount, buttons, table, error)
                               : noDatabase(error);
        if (!built) {
            ReportError(m_sys, alphaTableContext(), error.number, error.description);
            return;
        }
        remember(m_buttonMemo, table);
    }
    sendTo(table, target, PanelAnswer::Buttons);
    if (target != kAllStations && validSlot(target))
        m.PanelSessions[static_cast<size_t>(target)].ButtonsRequested = false;
}
