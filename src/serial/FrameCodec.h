#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// The switcher's frame format, shared by both directions of the line: a type
// byte with bit 7 set, data bytes below 0x80 (label characters excepted), a
// 7-bit checksum and the end byte 0xFF. Eight-bit values travel as pairs (low
// seven bits, then bit 7 as 0 or 1), sets of stations, inputs or relays as bit
// sets of such pairs, numbers 0-based. Every byte the program sends or reads
// inside a frame goes through FrameWriter or FrameReader, so the pair, bit-set
// and checksum rules live here and nowhere else.

// Frame types (the first byte of a frame).
enum class FrameType : uint8_t {
    OptoData = 0xE1,          // both ways: programming of every opto
    GainSettings = 0xE2,      // from the switcher: gain of every input
    GainCommand = 0xE3,       // to the switcher: gain of one input
    Tally = 0xE4,             // from the switcher: which output modules answer
    XpointMap = 0xF3,         // from the switcher: crosspoints of one output
    RelayAssignments = 0xF4,  // both ways: XY relays of one output
    InhibitMap = 0xF5,        // both ways: inhibited inputs of one output
    LabelSort = 0xF7,         // to the switcher: alphabetical order of the labels
    LabelTable = 0xF9,        // both ways: output or input labels
    ButtonData = 0xFB,        // both ways: the buttons of one station
    TakeCommand = 0xFD,       // to the switcher: make or break one crosspoint
};

// The one-byte messages that stand outside frames.
enum class LineByte : uint8_t {
    TallyRequest = 0xE4,     // to the switcher: send the tally frame
    MapRequest = 0xE5,       // to the switcher: send one map frame per output
    RetrieveRequest = 0xE7,  // to the switcher: send all system data
    StatusAnswer = 0xEB,     // from the switcher: answer to the status poll
    StatusPoll = 0xED,       // to the switcher: are you there?
};

inline constexpr uint8_t kEndByte = 0xFF;

// What the operator does to one crosspoint, and the mode byte of the take
// command that does it. Mode 3 replaces the output's inputs; otherwise bit 1
// adds the input (clear: removes it) and bit 7 marks a call or priority
// listen.
enum class XpointAction { Take, Listen, PriorityListen, Call };

// The take mode for `action` on a free or a connected crosspoint; -1 where
// the action does nothing (a take on a connected one).
constexpr int TakeModeFor(XpointAction action, bool connected)
{
    switch (action) {
    case XpointAction::Take: return connected ? -1 : 0x03;
    case XpointAction::Listen: return connected ? 0x00 : 0x02;
    case XpointAction::PriorityListen: return connected ? 0x88 : 0x8A;
    case XpointAction::Call: return connected ? 0x84 : 0x86;
    }
    return -1;
}

// True when bit 7 of `b` is set: the byte can start a frame. The panel
// decoder uses the same test.
constexpr bool IsCommandByte(uint8_t b) { return (b & 0x80) != 0; }
inline bool IsCommandByte(char b) { return IsCommandByte(static_cast<uint8_t>(b)); }

// Status of an inbound frame, as the retrieve list shows it.
enum FrameStatus : int {
    StatusOk = 0,
    StatusFailedCsum = 1,    // checksum wrong, or a pair whose high byte is not 0 or 1
    StatusSizeError = 2,     // length differs from what the type requires
    StatusChannelError = 3,  // address or kind out of range, or its row is missing
    StatusMissingEom = 4,    // the byte where the end byte belongs is not 0xFF
};

// "OK", "Failed Csum", "Size Error", "Channel Error", "Missing EOM"; empty for
// any other code.
QString FrameStatusWord(int status);

// The running checksum: each carried value is added and the sum masked to 7
// bits after every addition.
constexpr uint8_t AddToChecksum(uint8_t sum, int value) { return static_cast<uint8_t>((sum + value) & 0x7F); }

// Builds one frame: type byte, data, then checksum and end byte.
class FrameWriter {
public:
    explicit FrameWriter(FrameType type);

    // An 8-bit value (only its low 8 bits travel) as a pair.
    void pair(int value);
    // One raw byte (a gain or a label character), summed with its own value.
    void single(int value);
    // The first `members` characters of `flags` ("1" = member) as
    // members / 8 pairs; characters missing at the end count as "0".
    // `afterGroup`, when set, is called once after each pair.
    void bitSet(const QString& flags, int members, const std::function<void()>& afterGroup = {});
    // Appends checksum and end byte and hands the frame over.
    QByteArray finish();

private:
    QByteArray m_bytes;
    uint8_t m_sum = 0;
};

// Reads the data of one frame from the byte after the type byte on, adding
// every value to the checksum. Reading past the end yields 0 and a pair whose
// second byte is not 0 or 1 is remembered; either makes valid() false, so a
// caller checks once at the end instead of after every read.
class FrameReader {
public:
    explicit FrameReader(const QByteArray& frame);

    // The value of the pair (first OR second * 128), 0..255 when valid.
    int pair();
    int single();
    // members / 8 pairs turned into a text of `members` characters "0"/"1".
    QString bitSet(int members);

    bool valid() const { return m_valid; }
    uint8_t checksum() const { return m_sum; }
    // The next byte is the checksum: true when it equals the running sum.
    // Consumes the byte.
    bool checksumByteMatches();
    // The next byte is the end byte 0xFF. Consumes the byte.
    bool endByteFollows();

private:
    int next();

    const QByteArray& m_frame;
    int m_pos = 1;
    uint8_t m_sum = 0;
    bool m_valid = true;
};

// Frame lengths in bytes (type through end byte) for the counts in force.
namespace FrameLength {
constexpr int optoData(int optos) { return 22 * optos + 3; }
constexpr int gainSettings(int channels) { return channels + 3; }
constexpr int gainCommand() { return 5; }
constexpr int tally() { return 131; }
constexpr int xpointMap(int channels) { return 2 * (channels / 8) + 7; }
constexpr int relayAssignments(int relays) { return 2 * (relays / 8) + 5; }
constexpr int inhibitMap(int channels) { return 2 * (channels / 8) + 5; }
constexpr int labelSort(int labels) { return 2 * labels + 5; }
constexpr int labelTable(int labels) { return 8 * labels + 4; }
constexpr int buttonData(int buttons, int stations)
{
    return 2 * (buttons * (stations / 8) + 2 * buttons) + 5;
}
constexpr int takeCommand() { return 9; }
}  // namespace FrameLength
