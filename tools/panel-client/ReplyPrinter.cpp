/*
 * Builds the text for messages the panel client has read. describe turns one reply into a list of
 * lines, a headline first and, for tables, an indented line per entry; the small helpers format
 * the numbers, modes, bytes and type codes inside those lines. Nothing here prints or keeps state,
 * so the caller can put a timestamp before each line.
 */
#include "ReplyPrinter.h"

#include "core/Cp1252.h"
#include "core/Tables.h"

using PanelReplyReader::Reply;

namespace ReplyPrinter {

namespace {

// An empty list gives a dash, so the end of the line does not look cut off; 3 and 7 give "3 7".
QString numbers(const std::vector<int>& values)
{
    if (values.empty()) return QStringLiteral("-");
    QStringList out;
    for (int v : values) out << QString::number(v);
    return out.join(QLatin1Char(' '));
}

// At least two lower-case digits: 5 gives 0x05 and 160 gives 0xa0.
QString mode(int m) { return QStringLiteral("0x%1").arg(m, 2, 16, QLatin1Char('0')); }

}  // namespace

QString hex(const QByteArray& bytes)
{
    // Each char goes through uint8_t, because a signed char from 0x80 up would otherwise be
    // formatted as a negative number.
    QStringList out;
    for (char c : bytes)
        out << QStringLiteral("%1").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(' '));
}

QString buttonTypeName(int panelType)
{
    switch (panelType) {
    case 2: return QStringLiteral("Talk");
    case 0: return QStringLiteral("Listen");
    case 1: return QStringLiteral("P-Listen");
    case 5: return QStringLiteral("External");
    case 255: return QStringLiteral("Inactive");
    case 3: return QStringLiteral("Group");
    // An unlisted code keeps its number, so 9 is shown as "type 9".
    default: return QStringLiteral("type %1").arg(panelType);
    }
}

QStringList describe(const Reply& r, bool malformed)
{
    QStringList lines;
    // The fields of a malformed message may be wrong, so only its raw bytes are shown.
    if (malformed) {
        lines << QStringLiteral("malformed message (checksum or terminator wrong): ") + hex(r.bytes);
        return lines;
    }
    switch (r.kind) {
    case Reply::Kind::IdentifyRequest: lines << QStringLiteral("identify request"); break;
    case Reply::Kind::LinkUp: lines << QStringLiteral("link up"); break;
    case Reply::Kind::LinkDown: lines << QStringLiteral("link down"); break;
    case Reply::Kind::XpointMap:
        // A single output fits on one line, without the headline and indented rows of a larger
        // map.
        if (r.outputs.size() == 1) {
            const auto& o = r.outputs.front();
            lines << QStringLiteral("map output %1 (mode %2): inputs %3")
                         .arg(o.output)
                         .arg(mode(o.mode), numbers(o.inputs));
            break;
        }
        lines << QStringLiteral("map of %1 outputs").arg(r.outputs.size());
        for (const auto& o : r.outputs)
            lines << QStringLiteral("  output %1 (mode %2): inputs %3")
                         .arg(o.output)
                         .arg(mode(o.mode), numbers(o.inputs));
        break;
    case Reply::Kind::AlphaTable:
        // A label kind that is neither inputs nor outputs is shown by its number.
        lines << QStringLiteral("%1 labels (%2)")
                     .arg(r.labelKind == static_cast<int>(LabelTable::Inputs) ? QStringLiteral("input")
                          : r.labelKind == static_cast<int>(LabelTable::Outputs)
                              ? QStringLiteral("output")
                              : QStringLiteral("kind %1").arg(r.labelKind))
                     .arg(r.labels.size());
        for (const auto& l : r.labels)
            lines << QStringLiteral("  %1  \"%2\"").arg(l.station, 3).arg(Cp1252::decode(l.text));
        break;
    case Reply::Kind::StationList:
        lines << QStringLiteral("station list (%1): %2").arg(r.stations.size()).arg(numbers(r.stations));
        break;
    case Reply::Kind::ButtonTable:
        lines << QStringLiteral("button tables (%1 buttons)").arg(r.buttons.size());
        for (const auto& b : r.buttons)
            lines << QStringLiteral("  station %1 button %2: %3, first %4, stations %5")
                         .arg(b.station, 2)
                         .arg(b.button, 2)
                         .arg(buttonTypeName(b.panelType))
                         .arg(b.first)
                         .arg(numbers(b.prog));
        break;
    case Reply::Kind::Other:
        // at(0) needs at least one byte, so a reply of this kind must not be empty. The cast keeps
        // a type byte such as 0x90 from turning negative.
        lines << QStringLiteral("message of type %1: %2")
                     .arg(mode(static_cast<uint8_t>(r.bytes.at(0))), hex(r.bytes));
        break;
    case Reply::Kind::Stray: lines << QStringLiteral("stray byte ") + hex(r.bytes); break;
    }
    return lines;
}

}  // namespace ReplyPrinter
