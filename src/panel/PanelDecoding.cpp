// What panels send: one message per slot and decode tick, the identify
// answer, the data request, the take request and the link poll.
#include "panel/PanelCodec.h"
#include "panel/PanelMessages.h"
#include "panel/PanelService.h"

#include "control/OperatorCommands.h"
#include "core/System.h"
#include "core/Tables.h"

namespace {
// After this many decode ticks without panel traffic the partial messages
// left in the receive buffers are thrown away.
constexpr int kStaleTicks = 200;
}  // namespace

bool PanelService::decodeTick()
{
    SystemModel& m = m_sys.m;
    ++m.DecodeTicks;
    bool pending = false;
    // Message boxes are shown without a loop of their own, so no slot is
    // made while the slots are walked; a handler may close its slot (a
    // client over its limits), which empties its buffer.
    for (int slot = 1; slot <= m.SocketCount; ++slot) {
        if (!validSlot(slot) || m.PanelSessions[static_cast<size_t>(slot)].RxBuffer.isEmpty()) continue;
        decodePanelMessage(slot);
        pending = true;
    }
    if (m.DecodeTicks > kStaleTicks) {
        m.DecodeTicks = 0;
        for (int slot = 1; slot <= m.SocketCount && validSlot(slot); ++slot)
            m.PanelSessions[static_cast<size_t>(slot)].RxBuffer.clear();
    }
    return pending;
}

void PanelService::decodePanelMessage(int slot)
{
    if (!validSlot(slot)) return;
    PanelSession& session = m_sys.m.PanelSessions[static_cast<size_t>(slot)];
    if (session.RxBuffer.isEmpty()) return;
    const PanelCodec::DecodeStep step = PanelCodec::DecodePanelMessage(session.RxBuffer, session.Identified);
    using Kind = PanelCodec::DecodeStep::Kind;
    if (step.kind != Kind::Waiting && step.kind != Kind::Dropped) countMessageIn(slot);
    switch (step.kind) {
    case Kind::Identity: processPanelIdentity(step.message, slot); break;
    case Kind::DataRequest: processDataRequest(step.message, slot); break;
    case Kind::TakeRequest: processTakeCommand(step.message, slot); break;
    case Kind::LinkPoll:
        sendPanelMessage(PanelMessages::linkPollAnswer(m_sys.m.LinkState[0] == 1), slot,
                         PanelAnswer::LinkPoll);
        break;
    case Kind::Waiting:
    case Kind::Dropped:
    case Kind::Consumed: break;
    }
}

void PanelService::processPanelIdentity(const QByteArray& message, int slot)
{
    const std::optional<int> kind = PanelCodec::ProcessPanelIdentity(message);
    if (!kind) return;
    // It has said what it is: the deadline to identify is met.
    identifyDeadlineMet(slot);
    PanelSession& session = m_sys.m.PanelSessions[static_cast<size_t>(slot)];
    session.PanelKind = static_cast<int16_t>(*kind);
    session.Identified = PanelCodec::isAcceptedKind(*kind);
    note(QStringLiteral("Panel"),
         QStringLiteral("Slot %1: %2 identified as kind %3, %4%5")
             .arg(slot)
             .arg(peerText(slot))
             .arg(*kind)
             .arg(PanelCodec::kindName(*kind))
             .arg(session.Identified ? QString() : QStringLiteral(" (not accepted)")));
    emit clientsChanged();
}

void PanelService::processDataRequest(const QByteArray& message, int slot)
{
    const std::optional<uint8_t> flags = PanelCodec::ProcessDataRequest(message);
    if (!flags || m_sys.m.LinkState[0] != 1) return;
    auto session = [&]() -> PanelSession& { return m_sys.m.PanelSessions[static_cast<size_t>(slot)]; };
    if (*flags & PanelCodec::kRequestMap) sendXpointMap(1, m_sys.m.ChannelCount, slot);
    if (*flags & PanelCodec::kRequestInputLabels) {
        session().LabelsRequested = true;
        sendAlphaTable(LabelTable::Inputs, slot);
    }
    if (*flags & PanelCodec::kRequestOutputLabels) {
        session().LabelsRequested = true;
        sendAlphaTable(LabelTable::Outputs, slot);
    }
    if (*flags & PanelCodec::kRequestMark20) session().Request20Seen = true;
    if (*flags & PanelCodec::kRequestButtons) {
        session().ButtonsRequested = true;
        sendButtonTables(slot);
    }
}

void PanelService::processTakeCommand(const QByteArray& message, int slot)
{
    const std::optional<PanelCodec::Take> take = PanelCodec::ProcessTakeCommand(message);
    if (!take) return;
    // The model changes only when the switcher answers with the output's new
    // crosspoint state; until then the take waits for it. A refusal (an
    // inhibited crosspoint) is recorded by the command with the slot; the
    // panel gets no answer of its own, as the switcher sends none.
    (void)m_commands.take({take->output, take->input}, TakeMode::of(take->mode),
                          Actor::panel(slot, describeSlot(slot), peerText(slot)));
}
