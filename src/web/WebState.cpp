/*
 * Builds the JSON that describes the switcher out of the model in memory and the open stations
 * table, and changes neither. state() reads each label and flag column once and hands the lists to
 * output() for every output, so the work per output does not go back to the table. Numbers in the
 * JSON are 1-based: XpointMap and XpointModes are indexed by that number as it is, while the lists
 * and the gain arrays are 0-based and need one subtracted.
 */
#include "web/WebState.h"

#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "platform/SerialPort.h"

#include <QVariantList>

namespace WebState {

int channels(const System& sys) { return sys.m.XpointMap.size(); }

// The list has one entry a channel even when the table is closed or the column is short: value()
// past the end gives an invalid QVariant, which becomes an empty string.
QStringList labels(const System& sys, const QString& field)
{
    const int n = channels(sys);
    QStringList out;
    TableCursor* rs = sys.m.StationsRs;
    const QVariantList values = rs != nullptr && rs->isOpen() ? rs->columnValues(field, n) : QVariantList();
    for (int i = 0; i < n; ++i) out << values.value(i).toString().trimmed();
    return out;
}

QStringList inhibits(const System& sys) { return labels(sys, QStringLiteral("Inhibits")); }

QJsonObject link(const System& sys)
{
    return QJsonObject{{QStringLiteral("up"), sys.m.LinkState[0] == 1},
                       {QStringLiteral("portOpen"), sys.port != nullptr && sys.port->isOpen()},
                       {QStringLiteral("mapComplete"), sys.m.MapComplete}};
}

QJsonObject output(const System& sys, const OperatorCommands& commands, int o, const QStringList& labels,
                   const QStringList& inhibits)
{
    const OutputLocks& locks = commands.locks();
    const SystemModel& m = sys.m;
    const int n = channels(sys);
    QJsonArray inputs, inhibited, pending, notConfirmed;
    // An output beyond the list gives an empty string, so none of its inputs counts as inhibited.
    const QString flags = inhibits.value(o - 1);
    for (int i = 1; i <= n; ++i) {
        if (m.XpointMap.at(o, i) == 1) inputs.append(i);
        // Character i - 1 stands for input i: "0010" inhibits input 3 alone, and inputs past the
        // end of the string are not inhibited.
        if (flags.size() >= i && flags.at(i - 1) == QLatin1Char('1')) inhibited.append(i);
        const TakeTracker::Mark mark = commands.takes().mark({o, i});
        if (mark == TakeTracker::Mark::Pending) pending.append(i);
        if (mark == TakeTracker::Mark::NotConfirmed) notConfirmed.append(i);
    }
    const auto k = static_cast<size_t>(o);
    QJsonObject out{{QStringLiteral("number"), o},
                    {QStringLiteral("label"), labels.value(o - 1)},
                    {QStringLiteral("mode"), k < m.XpointModes.size() ? m.XpointModes[k] : 0},
                    {QStringLiteral("inputs"), inputs},
                    {QStringLiteral("inhibited"), inhibited},
                    {QStringLiteral("pending"), pending},
                    {QStringLiteral("notConfirmed"), notConfirmed},
                    {QStringLiteral("locked"), locks.locked(o)}};
    // These three keys exist only while a lock is held, so a reader must not expect them on every
    // output.
    if (const auto lock = locks.lockOf(o)) {
        out.insert(QStringLiteral("lockedBy"), lock->by.name);
        out.insert(QStringLiteral("lockedByFace"), FaceName(lock->by.face));
        out.insert(QStringLiteral("lockedAt"), lock->at.toString(Qt::ISODate));
    }
    return out;
}

QJsonValue gainValue(const System& sys, int input)
{
    // Input 0 would wrap round to the largest size_t here. The tests in the next line run left to
    // right, so neither array is read with such an index.
    const auto k = static_cast<size_t>(input - 1);
    if (input < 1 || k >= sys.m.GainMap.size() || !sys.m.GainKnown[k]) return QJsonValue(QJsonValue::Null);
    return sys.m.GainMap[k];
}

std::array<int16_t, 64> gainsShown(const System& sys)
{
    std::array<int16_t, 64> shown{};
    // -1 keeps a gain not yet reported apart from a reported 0.
    for (size_t k = 0; k < shown.size(); ++k) shown[k] = sys.m.GainKnown[k] ? sys.m.GainMap[k] : int16_t{-1};
    return shown;
}

QJsonObject state(const System& sys, const OperatorCommands& commands)
{
    const int n = channels(sys);
    const QStringList outLabels = labels(sys, QStringLiteral("Label"));
    const QStringList inLabels = labels(sys, QStringLiteral("InLabel"));
    const QStringList flags = inhibits(sys);
    QJsonArray outputs, inputs;
    for (int o = 1; o <= n; ++o) outputs.append(output(sys, commands, o, outLabels, flags));
    for (int i = 1; i <= n; ++i) {
        inputs.append(QJsonObject{{QStringLiteral("number"), i},
                                  {QStringLiteral("label"), inLabels.value(i - 1)},
                                  {QStringLiteral("gain"), gainValue(sys, i)}});
    }
    return QJsonObject{{QStringLiteral("link"), link(sys)},
                       {QStringLiteral("outputs"), outputs},
                       {QStringLiteral("inputs"), inputs}};
}

}  // namespace WebState
