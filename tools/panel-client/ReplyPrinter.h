#pragma once

#include "panel/PanelReplyReader.h"

#include <QString>
#include <QStringList>

// Turns the messages a panel receives into the lines the client prints.
namespace ReplyPrinter {

// Two-digit hex bytes separated by blanks.
QString hex(const QByteArray& bytes);

// The decoded lines of one reply; `malformed` marks a message whose checksum
// or terminator was wrong.
QStringList describe(const PanelReplyReader::Reply& r, bool malformed);

// "Talk", "Listen", ... for a panel button type code.
QString buttonTypeName(int panelType);

}  // namespace ReplyPrinter
