#pragma once

#include "core/Tables.h"

#include <QByteArray>
#include <QString>

#include <vector>

class XpointMatrix;

// Builders of the messages the program sends to panels, from plain data. The
// panel service reads the model and the Stations table and hands the result
// to SendPanelMessage; tests and the fuzz target call them directly.
namespace PanelMessages {

// Why a message could not be built: a number and text as ReportError shows them.
struct BuildError {
    long long number = 0;
    QString description;
};

inline constexpr int kLabelWidth = 8;
inline constexpr int kButtonsPerStation = 32;

// 0x81 0x00 0x00 0xFF, sent right after a connection is accepted.
QByteArray identifyRequest();
// 0xF4 while the switcher link is up, 0xF1 while it is down.
QByteArray linkPollAnswer(bool linkUp);

// Outputs first..first + count - 1 (1-based) of the matrix, inputs
// 1..channelCount; `modes` is indexed by output. False when the range lies
// outside the matrix or the mode array.
bool xpointMap(const XpointMatrix& map, const std::vector<uint8_t>& modes, int channelCount, int first,
               int count, QByteArray& out, BuildError& error);

struct LabelEntry {
    QByteArray label;  // the stored label's bytes
    int stationNum = 0;
};
// The label table `table` (its number is the kind byte): one entry per row,
// each label left-aligned in 8 bytes.
bool alphaTable(LabelTable table, const std::vector<LabelEntry>& entries, QByteArray& out, BuildError& error);

// Stations 1..channelCount.
bool stationList(int channelCount, QByteArray& out, BuildError& error);

struct ButtonEntry {
    int type = 0;   // stored operation code of "B<n> Type"
    int first = 0;  // "B<n> First", 1-based
    QString prog;   // "B<n> Prog" flag string
};
// Button table: 32 entries per station, stations in order; `buttons` holds
// stationCount * 32 entries.
bool buttonTable(int stationCount, const std::vector<ButtonEntry>& buttons, QByteArray& out,
                 BuildError& error);

}  // namespace PanelMessages
