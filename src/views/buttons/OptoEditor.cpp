/*
 * Reads and changes the opto and relay fields of the current station through ButtonsStore, keeping
 * no copy of its own, so what a setter changes reaches the getters only by way of the store.
 */
#include "views/buttons/OptoEditor.h"

#include "core/System.h"

namespace {
const QString kType = QStringLiteral("OptoType");
const QString kChannel = QStringLiteral("OptoChannel");
const QString kFirst = QStringLiteral("OptoFirst");
const QString kStations = QStringLiteral("OptoStations");
const QString kRelays = QStringLiteral("Relays");
}  // namespace

int OptoEditor::type() const { return m_store.intValue(kType, ButtonsOperations::kInactive); }
int OptoEditor::channel() const { return m_store.intValue(kChannel, 0); }
QString OptoEditor::stations() const { return m_store.text(kStations); }
QString OptoEditor::relays() const { return m_store.text(kRelays); }

bool OptoEditor::setPosition(int k, bool on)
{
    const int count = m_store.system().m.ChkBoxCount;
    const QString flags = ButtonsFlags::with(stations(), k, on, count);
    const int lowest = ButtonsFlags::lowestSet(flags, count);
    // The fields go to the store in one call. With positions 3 and 7 set, clearing 3 gives
    // OptoFirst 7; clearing 7 as well gives lowest 0, stored as 1 together with Inactive.
    ButtonsStore::Fields fields = {{kStations, flags}, {kFirst, lowest > 0 ? lowest : 1}};
    if (lowest == 0) fields.append({kType, ButtonsOperations::kInactive});
    return m_store.store(fields);
}

bool OptoEditor::chooseOperation(int c) { return m_store.store({{kType, c}}); }

bool OptoEditor::setChannel(int channel) { return m_store.store({{kChannel, channel}}); }

bool OptoEditor::setRelay(int r, bool on)
{
    return m_store.storeFlag(kRelays, r, on, m_store.system().m.RelayCount);
}
