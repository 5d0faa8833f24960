#pragma once

#include "serial/FrameCodec.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <vector>

struct SystemModel;

// The counts that fix the frame layouts. The program takes them from the
// system model; the switcher simulator has its own.
struct FrameCounts {
    int stations = 64;
    int channels = 64;
    int labels = 128;
    int buttons = 32;
    int relays = 64;
    int optos = 64;

    static FrameCounts of(const SystemModel& m);
};

// Every frame of the catalogue as a record, with the builder that writes it
// and the parser that reads it back. Numbers in the records are the program's
// (1-based); the builders and parsers do the 0-based translation. Sets are
// "0"/"1" texts, character k for member k. A parser returns a FrameStatus and
// fills its record as far as it read it (so a failure can still be described
// by the number it carried); only StatusOk means the record is complete.
// `tick`, where a builder takes one, is called after each bit-set pair and
// after each button and opto field or label character (the download
// dialog's progress).
using ProgressTick = std::function<void()>;

struct TakeFrame {
    int mode = 0;
    int output = 1;
    int input = 1;
};
QByteArray BuildTakeFrame(const TakeFrame& f);
int ParseTakeFrame(const QByteArray& frame, TakeFrame* out);

struct GainCommandFrame {
    int channel = 0;  // 0-based; only the low six bits travel
    int level = 0;    // only the low seven bits travel
};
QByteArray BuildGainCommandFrame(const GainCommandFrame& f);
int ParseGainCommandFrame(const QByteArray& frame, GainCommandFrame* out);

struct XpointMapFrame {
    int mode = 0;
    int output = 0;  // 1-based
    QString inputs;  // channels characters
};
QByteArray BuildXpointMapFrame(const XpointMapFrame& f, const FrameCounts& c);
int ParseXpointMapFrame(const QByteArray& frame, const FrameCounts& c, XpointMapFrame* out);

struct GainSettingsFrame {
    std::vector<int> gains;  // channel k at index k - 1
};
QByteArray BuildGainSettingsFrame(const GainSettingsFrame& f, const FrameCounts& c);
int ParseGainSettingsFrame(const QByteArray& frame, const FrameCounts& c, GainSettingsFrame* out);

struct TallyFrame {
    std::array<int, 64> values{};  // module k at index k - 1; 1 = it answers
};
QByteArray BuildTallyFrame(const TallyFrame& f);
int ParseTallyFrame(const QByteArray& frame, TallyFrame* out);

// Inhibit map (0xF5, over `channels` inputs) and relay assignments (0xF4,
// over `relays` relays) of one output share one layout.
struct OutputSetFrame {
    int output = 0;   // 1-based
    QString members;  // channels or relays characters
};
QByteArray BuildInhibitFrame(const OutputSetFrame& f, const FrameCounts& c, const ProgressTick& tick = {});
int ParseInhibitFrame(const QByteArray& frame, const FrameCounts& c, OutputSetFrame* out);
QByteArray BuildRelayFrame(const OutputSetFrame& f, const FrameCounts& c, const ProgressTick& tick = {});
int ParseRelayFrame(const QByteArray& frame, const FrameCounts& c, OutputSetFrame* out);

struct ButtonFrame {
    struct Button {
        int type = 0;
        int first = 1;  // 1-based
        QString prog;   // stations characters
    };
    int station = 0;              // 1-based
    std::vector<Button> buttons;  // `buttons` entries
};
QByteArray BuildButtonFrame(const ButtonFrame& f, const FrameCounts& c, const ProgressTick& tick = {});
int ParseButtonFrame(const QByteArray& frame, const FrameCounts& c, ButtonFrame* out);

struct OptoFrame {
    struct Opto {
        int type = 254;
        int channel = 1;   // 1-based
        int first = 1;     // 1-based
        QString stations;  // 64 characters
    };
    std::vector<Opto> optos;  // `optos` entries
};
inline constexpr int kOptoStationMembers = 64;  // an opto's set always covers 64 stations
QByteArray BuildOptoFrame(const OptoFrame& f, const FrameCounts& c, const ProgressTick& tick = {});
int ParseOptoFrame(const QByteArray& frame, const FrameCounts& c, OptoFrame* out);

// Kinds as they travel in label frames.
inline constexpr int kInputLabels = 0;
inline constexpr int kOutputLabels = 1;

struct LabelTableFrame {
    int kind = kOutputLabels;
    std::vector<QByteArray> labels;  // `labels` entries of exactly 8 bytes
};
QByteArray BuildLabelTableFrame(const LabelTableFrame& f, const FrameCounts& c,
                                const ProgressTick& tick = {});
int ParseLabelTableFrame(const QByteArray& frame, const FrameCounts& c, LabelTableFrame* out);

struct LabelSortFrame {
    int kind = kOutputLabels;
    std::vector<int> stations;  // 1-based, in label order; `labels` entries
};
QByteArray BuildLabelSortFrame(const LabelSortFrame& f, const FrameCounts& c);
int ParseLabelSortFrame(const QByteArray& frame, const FrameCounts& c, LabelSortFrame* out);

// A label as it travels: the first eight characters' bytes, padded with
// blanks; a hidden label has "{" in place of its first character (an empty
// label stays blank).
QByteArray WireLabel(const QString& label, bool hidden);

// A label as the switcher sent it, for the row whose label is `stored`. A
// label starting with "{" is a hidden one whose first character the wire
// does not carry: the stored label is kept when the other seven characters
// match it; otherwise the "{" gives way to a blank (the first character is
// not known), so that the label keeps its eight characters and travels the
// same way again.
struct ReceivedLabel {
    QString label;              // what the row stores
    bool hidden = false;        // the row's Hidden is to be set
    bool firstUnknown = false;  // the first character could not be restored
};
ReceivedLabel FromWireLabel(const QString& received, const QString& stored);
