#pragma once

#include <QByteArray>

#include <vector>

// The panel's side of the messages the program sends: reads them back from a
// byte stream by their layout (not by looking for the first 0xFF, since label
// and mode bytes are raw) and checks checksum and terminator. Used by the
// panel client tool and by tests that look at what panels receive.
namespace PanelReplyReader {

struct MapOutput {
    int output = 0;           // 1-based
    int mode = 0;             // the output's mode byte
    std::vector<int> inputs;  // 1-based, ascending as sent
};

struct Label {
    int station = 0;  // 1-based
    QByteArray text;  // the label's bytes, as sent (padded)
};

struct Button {
    int station = 0;    // 1-based row of the table
    int button = 0;     // 1..buttons per station
    int panelType = 0;  // panel type code (2 Talk, 0 Listen, 1 P-Listen, 5 External, 255 Inactive, 3 Group)
    int first = 0;      // 1-based first station
    std::vector<int> prog;  // 1-based stations addressed
};

struct Reply {
    enum class Kind {
        IdentifyRequest,  // 0x81 ... 0xFF
        LinkUp,           // 0xF4
        LinkDown,         // 0xF1
        XpointMap,        // 0xF6
        AlphaTable,       // 0xFC
        StationList,      // 0xFB
        ButtonTable,      // 0xFD
        Other,            // any other type byte, through its first 0xFF
        Stray,            // a byte without bit 7 where a type byte belongs
    };
    Kind kind = Kind::Other;
    QByteArray bytes;   // the whole message as received
    int labelKind = 0;  // as LabelTable numbers it (core/Tables.h); any byte a peer sent
    std::vector<MapOutput> outputs;
    std::vector<Label> labels;
    std::vector<int> stations;
    std::vector<Button> buttons;
};

enum class ReadStatus {
    Incomplete,  // more bytes are needed; the buffer is unchanged
    Ok,          // one reply taken from the front of the buffer
    Malformed,   // a message whose checksum or terminator is wrong; taken off the buffer
};

// Takes one reply from the front of `buffer`.
ReadStatus readReply(QByteArray& buffer, Reply& out);

}  // namespace PanelReplyReader
