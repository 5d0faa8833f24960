// The pure panel decoder: one step over a receive buffer and the checks of
// the three messages a panel sends.
#include "panel/PanelCodec.h"

#include "PanelHarness.h"

#include <gtest/gtest.h>

using PanelCodec::DecodeStep;
using StepKind = DecodeStep::Kind;

TEST(PanelCodec, Join7AndChecksum7)
{
    // The low 7 bits come first: 2 + 1 * 128 = 130. Two full bytes give 16383, the largest number
    // a pair can carry.
    EXPECT_EQ(PanelCodec::Join7(0x02, 0x01), 130);
    EXPECT_EQ(PanelCodec::Join7(0x7F, 0x7F), 16383);
    // From the second byte on, masked to 7 bits after every addition.
    EXPECT_EQ(PanelCodec::Checksum7(bytes({0xF6, 0x70, 0x20})), 0x10);
    // The type byte is not part of the sum, so a message of nothing else sums to 0.
    EXPECT_EQ(PanelCodec::Checksum7(bytes({0x81})), 0);
    EXPECT_EQ(PanelCodec::identifyAnswer(30), bytes({0x81, 0x1E, 0x1E, 0xFF}));
    // Input and output are passed counted from 0, and each number takes two bytes, low 7 bits
    // first. The checksum is 0x25 + 3 + 7 = 0x2F.
    EXPECT_EQ(PanelCodec::takeRequest(0x25, 3, 7),
              bytes({0xFE, 0x25, 0x00, 0x03, 0x00, 0x07, 0x00, 0x2F, 0xFF}));
}

// One call of the decoder: the buffer and identification state going in, and the kind, message and
// remaining bytes expected back. The message stays empty for steps that hand nothing over, such as
// dropped or consumed bytes.
struct StepCase {
    const char* name;
    QByteArray buffer;
    bool identified;
    StepKind kind;
    QByteArray message;  // what the step hands over
    QByteArray left;     // what stays in the buffer
};

// Each case runs a single step, so whatever follows the first message or stray byte must still be
// in the buffer. In these cases only a waiting step leaves the buffer as it was; the others remove
// at least one byte, which lets a caller repeat steps until one waits. Before identification a
// complete take goes as a whole, but an incomplete one loses just its type byte, and its remaining
// bytes are then judged on their own.
TEST(PanelCodec, OneDecodeStep)
{
    const QByteArray take = bytes({0xFE, 0x25, 0x00, 0x03, 0x00, 0x07, 0x00, 0x2F, 0xFF});
    const QByteArray poll = bytes({0xF5});
    const StepCase cases[] = {
        {"stray byte goes alone",
         bytes({0x05, 0x06}) + take,
         true,
         StepKind::Dropped,
         {},
         bytes({0x06}) + take},
        {"incomplete message waits unchanged",
         bytes({0xFE, 0x20, 0x00}),
         true,
         StepKind::Waiting,
         {},
         bytes({0xFE, 0x20, 0x00})},
        {"take cut at its terminator", take + poll, true, StepKind::TakeRequest, take, poll},
        {"take before identification dropped through its 0xFF",
         take + poll,
         false,
         StepKind::Dropped,
         {},
         poll},
        {"incomplete take before identification loses its type byte",
         bytes({0xFE, 0x20, 0x00}),
         false,
         StepKind::Dropped,
         {},
         bytes({0x20, 0x00})},
        {"poll before identification dropped alone", poll + take, false, StepKind::Dropped, {}, take},
        {"0xF4 before identification dropped alone",
         bytes({0xF4, 0x01, 0xFF}),
         false,
         StepKind::Dropped,
         {},
         bytes({0x01, 0xFF})},
        {"identify answer passes before identification", bytes({0x81, 0x1E, 0x1E, 0xFF, 0xF5}), false,
         StepKind::Identity, bytes({0x81, 0x1E, 0x1E, 0xFF}), poll},
        {"0x80 passes and is consumed whole",
         bytes({0x80, 0x01, 0x01, 0xFF}),
         false,
         StepKind::Consumed,
         {},
         {}},
        {"0xF6 passes the filter but only its type byte goes",
         bytes({0xF6, 0x01, 0xFF}),
         false,
         StepKind::Dropped,
         {},
         bytes({0x01, 0xFF})},
        {"0xFD consumed whole", bytes({0xFD, 0x00, 0x00, 0xFF, 0xF5}), true, StepKind::Consumed, {}, poll},
        {"link poll", poll + poll, true, StepKind::LinkPoll, {}, poll},
        {"0xF4 from a panel consumed", bytes({0xF4, 0xF5}), true, StepKind::Consumed, {}, poll},
        {"unknown type drops its type byte",
         bytes({0xC3, 0x01, 0x01, 0xFF}),
         true,
         StepKind::Dropped,
         {},
         bytes({0x01, 0x01, 0xFF})},
        {"a lone terminator is dropped", bytes({0xFF, 0xF5}), true, StepKind::Dropped, {}, poll},
        {"data request",
         PanelCodec::dataRequest(0x07),
         true,
         StepKind::DataRequest,
         PanelCodec::dataRequest(0x07),
         {}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder cuts what it used from the buffer it is given, so it works on a copy of the
        // constant case.
        QByteArray buffer = c.buffer;
        const DecodeStep step = PanelCodec::DecodePanelMessage(buffer, c.identified);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.message, c.message);
        EXPECT_EQ(buffer, c.left);
    }
}

// Four calls empty this buffer: two for the stray bytes, then one for each take. The same buffer
// is passed on from step to step, as its remainder is the input of the next one.
TEST(PanelCodec, StrayBytesGoOnePerStepThenTheMessageIsDecoded)
{
    const QByteArray take = bytes({0xFE, 0x25, 0x00, 0x03, 0x00, 0x07, 0x00, 0x2F, 0xFF});
    QByteArray buffer = bytes({0x05, 0x06}) + take + take;
    EXPECT_EQ(PanelCodec::DecodePanelMessage(buffer, true).kind, StepKind::Dropped);
    EXPECT_EQ(PanelCodec::DecodePanelMessage(buffer, true).kind, StepKind::Dropped);
    // Two complete messages: one per step.
    EXPECT_EQ(PanelCodec::DecodePanelMessage(buffer, true).kind, StepKind::TakeRequest);
    EXPECT_EQ(buffer, take);
    EXPECT_EQ(PanelCodec::DecodePanelMessage(buffer, true).kind, StepKind::TakeRequest);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(PanelCodec, IdentifyAnswers)
{
    EXPECT_EQ(PanelCodec::ProcessPanelIdentity(bytes({0x81, 0x1E, 0x1E, 0xFF})), 30);
    // Kind 20 is read correctly here although isAcceptedKind turns it down below: reading the
    // answer and accepting the kind are separate checks.
    EXPECT_EQ(PanelCodec::ProcessPanelIdentity(bytes({0x81, 0x14, 0x14, 0xFF})), 20);
    EXPECT_EQ(PanelCodec::ProcessPanelIdentity(bytes({0x81, 0x1E, 0x00, 0xFF})), std::nullopt);
    // With no data between type byte and terminator there is neither a kind nor a checksum to
    // read.
    EXPECT_EQ(PanelCodec::ProcessPanelIdentity(bytes({0x81, 0xFF})), std::nullopt);
    // Longer answers count every data byte in the checksum.
    EXPECT_EQ(PanelCodec::ProcessPanelIdentity(bytes({0x81, 0x33, 0x70, 0x23, 0xFF})), 0x33);

    // Every value of a byte is tried, so the gaps between the accepted kinds (11 to 29 and 31 to
    // 49) are covered along with their edges.
    for (int kind = 0; kind <= 255; ++kind) {
        const bool accepted = kind == 10 || kind == 30 || kind >= 50;
        EXPECT_EQ(PanelCodec::isAcceptedKind(kind), accepted) << kind;
    }
}

TEST(PanelCodec, TakeRequests)
{
    const QByteArray take = bytes({0xFE, 0x25, 0x00, 0x03, 0x00, 0x07, 0x00, 0x2F, 0xFF});
    const auto t = PanelCodec::ProcessTakeCommand(take);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->command, 0x25);
    // The mode is not in the message; it is derived from command 0x25, as the table in
    // CommandCodesGiveModes shows.
    EXPECT_EQ(t->mode, 0x8A);
    // Numbers on the wire count from 0 and the decoded ones from 1, so 3 and 7 become input 4 and
    // output 8.
    EXPECT_EQ(t->input, 4);
    EXPECT_EQ(t->output, 8);

    QByteArray tenBytes = take;
    // An extra zero leaves the checksum right, so only the length can make this message fail.
    tenBytes.insert(1, '\0');
    EXPECT_FALSE(PanelCodec::ProcessTakeCommand(tenBytes).has_value());
    QByteArray offByOne = take;
    // Byte 7 is the checksum; 0x30 is one more than the sum 0x2F, while the length stays right.
    offByOne[7] = 0x30;
    EXPECT_FALSE(PanelCodec::ProcessTakeCommand(offByOne).has_value());

    // Numbers wider than 7 bits: input 200 (0-based 199 = 0x47 0x01).
    const auto wide = PanelCodec::ProcessTakeCommand(PanelCodec::takeRequest(0x125, 199, 130));
    ASSERT_TRUE(wide.has_value());
    // Command 0x125 is sent as 0x25 0x02. Reading only the low byte would take it for 0x25 and
    // give mode 0x8A.
    EXPECT_EQ(wide->mode, 0x8E);
    EXPECT_EQ(wide->input, 200);
    // Output 130, counted from 0, is sent as 0x02 0x01 and comes back as 131.
    EXPECT_EQ(wide->output, 131);
}

TEST(PanelCodec, CommandCodesGiveModes)
{
    // Among the known codes, 0x04 in the code adds 0x02 to the mode: 0x21 gives 0x88 and 0x25
    // gives 0x8A. The last four codes are unknown and give 0x00, the same as 0x20, so a mode of 0
    // does not tell a known code from an unknown one.
    const std::pair<int, int> table[] = {
        {0x20, 0x00},  {0x24, 0x02},  {0x21, 0x88}, {0x25, 0x8A}, {0xA1, 0x84},  {0xA5, 0x86},
        {0x121, 0x8C}, {0x125, 0x8E}, {0x00, 0x00}, {0x22, 0x00}, {0x1A5, 0x00}, {16383, 0x00},
    };
    for (const auto& [code, mode] : table) EXPECT_EQ(PanelCodec::TakeModeForCommand(code), mode) << code;
}

TEST(PanelCodec, DataRequestNeedsElevenBytesAndItsChecksum)
{
    EXPECT_EQ(PanelCodec::ProcessDataRequest(PanelCodec::dataRequest(0x47)), 0x47);
    QByteArray unused = PanelCodec::dataRequest(0x01);
    unused[5] = 0x10;  // the unused bytes count in the checksum
    EXPECT_FALSE(PanelCodec::ProcessDataRequest(unused).has_value());
    QByteArray twelve = PanelCodec::dataRequest(0x01);
    // The added zero keeps the checksum valid, which leaves the length of twelve as the reason for
    // the refusal.
    twelve.insert(3, '\0');
    EXPECT_FALSE(PanelCodec::ProcessDataRequest(twelve).has_value());
}

TEST(PanelCodec, ButtonTypesAndProgLists)
{
    // Stored values outside the mapping (4, -1, 253) give 0, which is also the panel type for a
    // stored 1.
    const std::pair<int, int> types[] = {{0, 2},   {1, 0}, {2, 1},  {3, 5},  {254, 255},
                                         {255, 3}, {4, 0}, {-1, 0}, {253, 0}};
    for (const auto& [stored, panel] : types) EXPECT_EQ(PanelCodec::PanelButtonType(stored), panel) << stored;

    // The list starts with the count of set flags, then gives each position counted from 0, all as
    // low and high 7-bit pairs: "0101" has two, at 1 and 3.
    EXPECT_EQ(PanelCodec::EncodeProgList(QStringLiteral("0101")),
              bytes({0x02, 0x00, 0x01, 0x00, 0x03, 0x00}));
    // No flags still give a count of 0, not an empty result.
    EXPECT_EQ(PanelCodec::EncodeProgList(QString()), bytes({0x00, 0x00}));
    // Characters other than "1" are skipped; position 130 (0-based 129) needs a high byte.
    QString flags = QString(130, QLatin1Char('x'));
    flags[129] = QLatin1Char('1');
    // Position 129 is 1 + 1 * 128, hence 0x01 0x01 after the count.
    EXPECT_EQ(PanelCodec::EncodeProgList(flags), bytes({0x01, 0x00, 0x01, 0x01}));
    // Here 16385 flags are set, more than the 16383 a 7-bit pair can hold, so there is no list at
    // all instead of a shortened one.
    EXPECT_FALSE(PanelCodec::EncodeProgList(QString(16385, QLatin1Char('1'))).has_value());
}
