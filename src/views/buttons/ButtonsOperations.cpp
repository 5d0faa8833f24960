/*
 * Maps an operation code to what is shown for it. Captions, colours and frame titles of buttons
 * come from one constant table, searched by code. The opto texts and the choice of caption source
 * come from switches on the same codes. Nothing here keeps changing state, so the functions can be
 * called in any order, but a new code needs a table row as well as a look at each switch.
 */
#include "views/buttons/ButtonsOperations.h"

namespace ButtonsOperations {

namespace {

const char* const kCallFrame = "Station(s) To Be Called Upon Button Press";
const char* const kMonitorFrame = "Source To Be Monitored Upon Button Press";

const std::array<Operation, 6>& table()
{
    // The values follow the field order of Operation. The Inactive row must stay last, because
    // operation() falls back on back(). The table is static, so references to its rows stay valid
    // after the call.
    static const std::array<Operation, 6> rows = {{
        {kTalk, "Talk", QColor(0x80, 0xFF, 0x80), QColor(0x00, 0x80, 0x00), "TALK", QColor(0x80, 0xFF, 0x80),
         kCallFrame},
        {kGroup, "Group", QColor(0x80, 0x80, 0xFF), QColor(0x00, 0x00, 0xC0), "GROUP",
         QColor(0x80, 0x80, 0xFF), kCallFrame},
        {kListen, "Listen", QColor(0xFF, 0xFF, 0x80), QColor(0x80, 0x80, 0x00), "LISTEN",
         QColor(0xFF, 0xFF, 0x80), kMonitorFrame},
        {kPListen, "P-Listen", QColor(0xFF, 0x80, 0x80), QColor(0xFF, 0x00, 0x00), "P-LSTN",
         QColor(0xFF, 0x80, 0x80), kMonitorFrame},
        {kExternal, "External", QColor(0xFF, 0x80, 0xFF), QColor(0x80, 0x00, 0x80), "EXTRN",
         QColor(0xFF, 0x80, 0xFF), "External Switcher Destinatons"},
        {kInactive, "Inactive", QColor(0x80, 0x80, 0x80), QColor(0x40, 0x40, 0x40), "NULL",
         QColor(0x80, 0x80, 0x80), "Button Specified Inactive"},
    }};
    return rows;
}

}  // namespace

// Tells a true Inactive from the fallback: for code 7 operation() gives the Inactive row, while
// isKnown() gives false.
bool isKnown(int code)
{
    for (const Operation& op : table())
        if (op.code == code) return true;
    return false;
}

const Operation& operation(int code)
{
    for (const Operation& op : table())
        if (op.code == code) return op;
    return table().back();
}

CaptionSource boxCaptions(int code)
{
    switch (code) {
    case kTalk:
    case kGroup: return CaptionSource::Label;
    case kListen:
    case kPListen: return CaptionSource::InLabel;
    // External, Inactive and codes outside the table all take numbered channel captions.
    default: return CaptionSource::Channel;
    }
}

QString optoFrameCaption(int code)
{
    switch (code) {
    case kTalk:
    case kGroup: return QStringLiteral("Station(s) To Be Called When OPTO Is Activated");
    case kListen:
    case kPListen: return QStringLiteral("Source To Be Monitored When OPTO Is Activated");
    case kExternal: return QStringLiteral("External Channel To Be Called When OPTO Is Activated");
    default: return QStringLiteral("OPTO Specified Inactive");
    }
}

// An opto that calls stations is tied to an input channel, one that
// monitors a source to an output channel.
CaptionSource optoChannelEntries(int code)
{
    // For calls and monitoring this mirrors boxCaptions(): with Talk the boxes read Label and the
    // channel list reads InLabel.
    switch (code) {
    case kTalk:
    case kGroup: return CaptionSource::InLabel;
    case kListen:
    case kPListen: return CaptionSource::Label;
    default: return CaptionSource::Channel;
    }
}

}  // namespace ButtonsOperations
