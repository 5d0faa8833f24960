#pragma once

#include <QColor>
#include <QString>

#include <array>

// The operation codes shared by buttons and optos, and how the programming
// view shows each of them.
namespace ButtonsOperations {

inline constexpr int kTalk = 0;
inline constexpr int kListen = 1;
inline constexpr int kPListen = 2;
inline constexpr int kExternal = 3;
inline constexpr int kInactive = 254;
inline constexpr int kGroup = 255;

// The options from top to bottom.
inline constexpr std::array<int, 6> kOptionOrder = {kTalk, kGroup, kListen, kPListen, kExternal, kInactive};

struct Operation {
    int code;
    const char* option;        // option caption
    QColor face;               // option face
    QColor text;               // option text
    const char* typeWord;      // tile type word
    QColor typeBackground;     // tile type word background
    const char* stationFrame;  // caption of the button's station frame
};

bool isKnown(int code);
// The row of `code`; a code outside the table gets the Inactive row.
const Operation& operation(int code);

// Where the caption of position k comes from.
enum class CaptionSource {
    Label,    // Label of station k
    InLabel,  // InLabel of station k
    Channel,  // "Chan kk" (check boxes) or "Channel kk" (opto channel list)
};

// Check box captions of a button or an opto with this operation.
CaptionSource boxCaptions(int code);

// The opto page: frame caption and channel list entries by operation.
QString optoFrameCaption(int code);
CaptionSource optoChannelEntries(int code);

}  // namespace ButtonsOperations
