// The Ember+ codecs on their own: S101 frames against bytes a real consumer
// (emberplus-connection) builds, the decoder's round trips and refusals, BER
// values, and Glow requests as that consumer sends them.
#include "ember/Ber.h"
#include "ember/Glow.h"
#include "ember/S101.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// fromHex skips characters that are not hex digits, so a mistyped digit in a literal changes the
// bytes without any error here.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
// toHex writes lower-case digits without separators, so the expected strings must be written the
// same way. As a std::string the result compares with a const char* by content, not by pointer.
std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }

// The caller owns the decoder, so it can ask for error() once the bytes are in. With oneByOne the
// decoder must carry a half-read frame, a pending escape and a half-collected payload from one
// feed to the next. The result of feed is not looked at; a refused stream shows as missing
// messages.
std::vector<S101::Message> decodeAll(const QByteArray& bytes, S101::Decoder& d, bool oneByOne)
{
    std::vector<S101::Message> out;
    if (oneByOne) {
        for (qsizetype i = 0; i < bytes.size(); ++i) d.feed(bytes.constData() + i, 1, out);
    } else {
        d.feed(bytes.constData(), bytes.size(), out);
    }
    return out;
}

TEST(S101, FramesAreTheBytesAConsumerBuilds)
{
    struct Case {
        const char* what;
        QByteArray built;
        const char* expected;
    };
    // In the request the body 00 0e 01 01 stands between FE and FF, followed by its CRC 94 e4, low
    // byte first. An escaped byte is sent as FD and the byte XOR 0x20: the response's FC becomes
    // fd dc, and the payload's FE FF FD becomes fd de, fd df, fd dd.
    const std::vector<Case> cases{
        {"keep-alive request", S101::keepAliveRequest(), "fe000e010194e4ff"},
        // Its CRC's low byte is 0xFC, which travels escaped.
        {"keep-alive response", S101::keepAliveResponse(), "fe000e0201fddcceff"},
        // A payload holding BOF, EOF and the escape byte itself.
        {"payload with FE FF FD", S101::emberFrames(hex("6003fefffd")).first(),
         "fe000e0001c001021f026003fddefddffdddf216ff"},
    };
    for (const Case& c : cases) EXPECT_EQ(hexOf(c.built), c.expected) << c.what;
}

TEST(S101, PayloadsRoundTripWholeAndByteByByte)
{
    QByteArray big;
    // 7 and 256 share no factor, so 256 bytes in a row take each value once: 0, 7, 14 and so on to
    // 252, then 259 & 0xFF = 3.
    for (int i = 0; i < 3000; ++i)
        big.append(static_cast<char>((i * 7) & 0xFF));  // every byte value, escaped ones too
    struct Case {
        const char* what;
        QByteArray payload;
        int frames;
    };
    // The frame counts pin where a payload is split: one of exactly kPacketPayload bytes must not
    // be followed by an empty second packet, and 3000 bytes take three.
    const std::vector<Case> cases{
        {"one byte", hex("60"), 1},
        {"every escaped byte", hex("f8f9fafbfcfdfeff"), 1},
        {"exactly one packet", QByteArray(S101::kPacketPayload, '\x30'), 1},
        {"three packets", big, 3},
    };
    for (const Case& c : cases) {
        const QList<QByteArray> frames = S101::emberFrames(c.payload);
        EXPECT_EQ(frames.size(), c.frames) << c.what;
        QByteArray wire;
        for (const QByteArray& f : frames) wire += f;
        // A second message right behind the payload shows that the decoder ends the payload at its
        // last packet and starts afresh on the next frame.
        wire += S101::keepAliveRequest();
        for (bool oneByOne : {false, true}) {
            // The first limit caps a frame, the second the payload put together from several
            // frames; 3000 bytes stay under 8192. A new decoder for each pass keeps the two ways
            // of feeding apart.
            S101::Decoder d(S101::Decoder::Limits{4096, 8192});
            const auto messages = decodeAll(wire, d, oneByOne);
            // Two messages even when the payload took three frames: packets are joined before a
            // message is handed out. This must be an ASSERT, since the next lines index the
            // vector.
            ASSERT_EQ(messages.size(), 2U) << c.what;
            EXPECT_EQ(messages[0].kind, S101::Message::Kind::EmberPayload);
            EXPECT_EQ(messages[0].glow, c.payload) << c.what;
            EXPECT_EQ(messages[1].kind, S101::Message::Kind::KeepAliveRequest);
            EXPECT_EQ(d.error(), S101::Decoder::Error::None);
        }
    }
}

TEST(S101, TheDecoderRefusesWhatIsNotS101)
{
    using E = S101::Decoder::Error;
    QByteArray badCrc = S101::keepAliveRequest();
    // Byte 5 is the first CRC byte, after FE and the four body bytes. 94 turns into 95, which
    // needs no escape, so the CRC is the one thing wrong with this frame.
    badCrc[5] = static_cast<char>(badCrc[5] ^ 0x01);
    QByteArray otherSlot = S101::frame(hex("010e0101"));
    // The same length as in the round trip test, so three packets: the middle one serves alone as
    // a packet out of order, and the three together go over the payload cap.
    const QList<QByteArray> three = S101::emberFrames(QByteArray(3000, '\x11'));
    struct Case {
        const char* what;
        QByteArray bytes;
        E error;
    };
    // Each entry is meant to fail for one reason. The header cases go through S101::frame, so
    // their framing is right and the header is what gets refused. The frame over the cap has no FF
    // at all: the decoder must give up while collecting, not wait for an end.
    const std::vector<Case> cases{
        {"a wrong CRC", badCrc, E::BadCrc},
        {"text before a frame", QByteArray("GET / HTTP/1.1\r\n"), E::OutsideFrame},
        {"an escape before BOF", hex("fe00fdfe"), E::BadEscape},
        {"an escape before EOF", hex("fe00fdff"), E::BadEscape},
        {"a raw 0xF8 in a frame", hex("fe00f8"), E::BadEscape},
        {"a frame over the cap", hex("fe") + QByteArray(5000, '\x01'), E::FrameTooLong},
        {"another slot", otherSlot, E::BadHeader},
        {"a body too short", S101::frame(hex("000e")), E::BadHeader},
        {"an unknown command", S101::frame(hex("000e0901")), E::BadHeader},
        {"a middle packet first", three[1], E::OutOfOrder},
        {"a payload over the cap", three[0] + three[1] + three[2], E::PayloadTooLong},
    };
    for (const Case& c : cases) {
        // A stopped decoder stays stopped, so each case needs its own. The payload cap is 2500
        // here, which lets the 3000 bytes of the three packets exceed it while each frame stays
        // under 4096.
        S101::Decoder d(S101::Decoder::Limits{4096, 2500});
        std::vector<S101::Message> out;
        EXPECT_FALSE(d.feed(c.bytes.constData(), c.bytes.size(), out)) << c.what;
        EXPECT_EQ(d.error(), c.error) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        // It stays stopped: even good bytes are not taken any more.
        const QByteArray good = S101::keepAliveRequest();
        EXPECT_FALSE(d.feed(good.constData(), good.size(), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(Ber, ValuesHaveTheirShortestEncodingAndReadBack)
{
    struct Case {
        int64_t value;
        const char* expected;
    };
    // The values sit on both sides of the points where a byte is added. 128 needs a leading 00,
    // because 80 alone reads as -128; -128 fits in that one byte, and -129 needs ff 7f.
    const std::vector<Case> ints{
        {0, "020100"},     {127, "02017f"},       {128, "02020080"},
        {-1, "0201ff"},    {-128, "020180"},      {-129, "0202ff7f"},
        {256, "02020100"}, {65535, "020300ffff"}, {INT64_MIN, "02088000000000000000"}};
    for (const Case& c : ints) {
        const QByteArray b = Ber::integer(c.value);
        EXPECT_EQ(hexOf(b), c.expected) << c.value;
        Ber::Reader r(b);
        const auto e = r.read(0, b.size());
        ASSERT_TRUE(e);
        EXPECT_EQ(r.integerOf(*e), c.value);
    }
    EXPECT_EQ(hexOf(Ber::boolean(true)), "0101ff");
    EXPECT_EQ(hexOf(Ber::utf8(QStringLiteral("Mic"))), "0c034d6963");
    // Each number is written in base 128, with the top bit set on all its bytes but the last: 1 is
    // 01, 128 is 81 00, 16384 is 81 80 00 and 0 is 00. That makes seven bytes, the length after
    // the tag 0d.
    const QByteArray oid = Ber::relativeOid({1, 128, 16384, 0});
    EXPECT_EQ(hexOf(oid), "0d0701810081800000");
    Ber::Reader r(oid);
    EXPECT_EQ(r.relativeOidOf(*r.read(0, oid.size())), (std::vector<int>{1, 128, 16384, 0}));
    // Long lengths: one and two length bytes.
    EXPECT_EQ(hexOf(Ber::sequence(QByteArray(200, '\0')).left(3)), "3081c8");
    // Lengths from 128 up use the long form, where the first byte is 0x80 plus the number of
    // length bytes: 200 is 81 c8, and 300 = 0x012c is 82 01 2c.
    EXPECT_EQ(hexOf(Ber::sequence(QByteArray(300, '\0')).left(4)), "3082012c");
    // A tag number above 30 takes bytes of its own.
    EXPECT_EQ(hexOf(Ber::tlv(Ber::context(31), {})), "bf1f00");
}

TEST(Ber, TheReaderStaysInsideItsBuffer)
{
    struct Case {
        const char* what;
        const char* bytes;
        bool whole;
    };
    // An indefinite length (80) runs until 00 00 at its own level, so the nested case needs two
    // end marks. It is allowed on a constructed element alone; 02 80 is an INTEGER and is refused.
    const std::vector<Case> cases{
        {"definite", "3003020105", true},
        {"indefinite, ended by 00 00", "30800201050000", true},
        {"indefinite inside indefinite", "a080308002010500000000", true},
        {"a length past the end", "300502", false},
        {"a length of five bytes", "30850000000001", false},
        {"indefinite without its end", "3080020105", false},
        {"indefinite on a primitive", "0280010000", false},
        {"a tag number cut short", "bf", false},
        {"no length", "30", false},
    };
    for (const Case& c : cases) {
        const QByteArray b = hex(c.bytes);
        Ber::Reader r(b);
        const auto e = r.read(0, b.size());
        // The element must also end at the last byte: for an indefinite one, next has to lie
        // behind its 00 00. The && keeps e from being read when there is none.
        EXPECT_EQ(e.has_value() && e->next == b.size(), c.whole) << c.what;
    }
    // Nesting beyond the depth cap is refused, not followed.
    QByteArray deep;
    for (int k = 0; k < 100; ++k) deep += hex("3080");
    // Every opening gets its end mark, so the message is well formed and depth is the only ground
    // for refusal. Reading the outermost element is enough, because the end of an indefinite one
    // is found by walking what it holds.
    for (int k = 0; k < 100; ++k) deep += hex("0000");
    Ber::Reader r(deep);
    EXPECT_FALSE(r.read(0, deep.size()));
}

TEST(Glow, RequestsAsTheConsumerSendsThem)
{
    using K = Glow::Request::Kind;
    struct Case {
        const char* what;
        const char* bytes;
        K kind;
        Glow::Path path;
    };
    // Bytes built by emberplus-connection's own encoder.
    const std::vector<Case> cases{
        {"GetDirectory on the root", "600b6b09a0076205a003020120", K::GetDirectory, {}},
        {"GetDirectory on 1.1",
         "602c6b2aa0287126a0040d020101a111310fa00d0c0b63726f7373706f696e7473a20b6409a0076205a003020120",
         K::GetDirectory,
         {1, 1}},
        {"Subscribe on 1.5",
         "602d6b2ba0296927a0040d020105a1123110a0090c076c696e6b207570ad03020104a20b6409a0076205a00302011e",
         K::Subscribe,
         {1, 5}},
        {"a gain of 100 on 1.3.2.1",
         "60246b22a020691ea0060d0401030201a1143112a0060c046761696ea203020164ad03020101",
         K::SetValue,
         {1, 3, 2, 1}},
        {"connect source 2 to target 4",
         "60366b34a0327130a0040d020101a111310fa00d0c0b63726f7373706f696e7473a5153013a011700fa003020104a1030d0"
         "102a"
         "203020101",
         K::Connections,
         {1, 1}},
    };
    for (const Case& c : cases) {
        const Glow::Decoded d = Glow::decodeRequests(hex(c.bytes), 16);
        ASSERT_TRUE(d.ok) << c.what << ": " << d.problem.toStdString();
        ASSERT_EQ(d.requests.size(), 1U) << c.what;
        EXPECT_EQ(d.requests[0].kind, c.kind) << c.what;
        EXPECT_EQ(d.requests[0].path, c.path) << c.what;
    }
    const Glow::Decoded gain = Glow::decodeRequests(hex(cases[3].bytes), 16);
    // std::get throws if the value was decoded as another type, so this checks the type as well as
    // the 100 (0x64).
    EXPECT_EQ(std::get<int64_t>(gain.requests[0].value), 100);
    const Glow::Decoded connect = Glow::decodeRequests(hex(cases[4].bytes), 16);
    ASSERT_EQ(connect.requests[0].connections.size(), 1U);
    EXPECT_EQ(connect.requests[0].connections[0].target, 4);
    EXPECT_EQ(connect.requests[0].connections[0].sources, std::vector<int>{2});
    EXPECT_EQ(connect.requests[0].connections[0].operation, Glow::Operation::Connect);
    // The connection carries a field [2] with operation 1. The flag keeps a stated operation apart
    // from one left out, as the last test of the file has it.
    EXPECT_TRUE(connect.requests[0].connections[0].operationGiven);
    // An absolute connection to no source at all: an empty RELATIVE-OID.
    const Glow::Decoded none = Glow::decodeRequests(hex("60356b33a031712fa0040d020101a111310fa00d0c0b63726f73"
                                                        "73706f696e7473a5143012a010700ea003020100a1020d00a2"
                                                        "03020100"),
                                                    16);
    ASSERT_TRUE(none.ok);
    // An empty list is a valid request, not a missing field: the target is to have no source.
    EXPECT_TRUE(none.requests[0].connections[0].sources.empty());
    EXPECT_EQ(none.requests[0].connections[0].operation, Glow::Operation::Absolute);
}

TEST(Glow, BrokenMessagesAreRefusedWhole)
{
    const QByteArray getDir = hex("600b6b09a0076205a003020120");
    QByteArray many;
    for (int k = 0; k < 20; ++k) many += hex("a0076205a003020120");
    // Twenty whole GetDirectory items in one collection. Nothing but their number is wrong, which
    // is why the same bytes can be taken at the end with a higher cap.
    const QByteArray twenty = Ber::tlv(Ber::application(0), Ber::tlv(Ber::application(11), many));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Most entries are the valid getDir with one thing changed: a byte cut off or added, 61 for
    // the root's 60, a1 where the item's a0 belongs.
    const std::vector<Case> cases{
        {"cut short", getDir.left(getDir.size() - 1)},
        {"trailing bytes", getDir + hex("00")},
        {"not a root", hex("610b6b09a0076205a003020120")},
        {"a command without a number", hex("60096b07a0056203a10100")},
        {"a collection item without [0]", hex("600b6b09a1076205a003020120")},
        {"a qualified node whose path is an integer", hex("600f6b0da00b6a09a003020101a2026400")},
        {"more requests than the cap", twenty},
    };
    for (const Case& c : cases) {
        const Glow::Decoded d = Glow::decodeRequests(c.bytes, 16);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_FALSE(d.problem.isEmpty()) << c.what;
        // No partial result: of the twenty requests, not even the first sixteen are handed out, so
        // a caller cannot act on half a message.
        EXPECT_TRUE(d.requests.empty()) << c.what;
    }
    // Within the cap the same message is taken.
    EXPECT_TRUE(Glow::decodeRequests(twenty, 20).ok);
}

}  // namespace

TEST(Glow, AnElementThatCarriesACommandIsARead)
{
    // As emberplus-connection refreshes: the element it holds, with its
    // value or connections, and the command as its child.
    const auto command = [](Glow::CommandNumber n) {
        // The command's number goes in its field 0, and Glow::child wraps it as an item of the
        // element's children.
        return Glow::child(Ber::tlv(Ber::application(static_cast<uint32_t>(Glow::Type::Command)),
                                    Ber::field(0, Ber::integer(static_cast<int>(n)))));
    };
    Glow::ParameterContents gain;
    gain.identifier = QStringLiteral("gain");
    gain.value = int64_t{7};
    Glow::Connection held;
    held.target = 40;
    held.sources = {1, 2};
    // The connection is written without its operation; the last check of this test depends on
    // that.
    const QByteArray matrixTail = Glow::matrixLists({}, {}, {held}, true);
    const Glow::Path gainPath{1, 3, 5, 1};
    const Glow::Path matrixPath{1, 1};
    using K = Glow::Request::Kind;
    struct Case {
        const char* what;
        QByteArray element;
        K kind;
    };
    const std::vector<Case> cases{
        {"GetDirectory on a parameter with its value",
         Glow::qualified(Glow::Type::QualifiedParameter, gainPath, Glow::parameterContents(gain),
                         command(Glow::CommandNumber::GetDirectory)),
         K::GetDirectory},
        {"Subscribe on a parameter with its value",
         Glow::qualified(Glow::Type::QualifiedParameter, gainPath, Glow::parameterContents(gain),
                         command(Glow::CommandNumber::Subscribe)),
         K::Subscribe},
        {"GetDirectory on the matrix with its connections",
         Glow::qualified(Glow::Type::QualifiedMatrix, matrixPath, {},
                         command(Glow::CommandNumber::GetDirectory), matrixTail),
         K::GetDirectory},
    };
    for (const Case& c : cases) {
        const Glow::Decoded d = Glow::decodeRequests(Glow::root(Glow::child(c.element)), 16);
        ASSERT_TRUE(d.ok) << c.what << ": " << d.problem.toStdString();
        // One request, not two: the value or connections beside a command must not come out as a
        // write too, or a consumer that refreshes a gain would set it to the old value it holds.
        ASSERT_EQ(d.requests.size(), 1U) << c.what;
        EXPECT_EQ(d.requests[0].kind, c.kind) << c.what;
    }
    // Without a command they are a write and a connection request; one
    // that names no operation says so.
    const Glow::Decoded write =
        Glow::decodeRequests(Glow::root(Glow::child(Glow::qualified(Glow::Type::QualifiedParameter, gainPath,
                                                                    Glow::parameterContents(gain))) +
                                        Glow::child(Glow::qualified(Glow::Type::QualifiedMatrix, matrixPath,
                                                                    {}, std::nullopt, matrixTail))),
                             16);
    ASSERT_TRUE(write.ok) << write.problem.toStdString();
    // Two elements under one root give two requests, in the order they were sent.
    ASSERT_EQ(write.requests.size(), 2U);
    EXPECT_EQ(write.requests[0].kind, K::SetValue);
    EXPECT_EQ(std::get<int64_t>(write.requests[0].value), 7);
    ASSERT_EQ(write.requests[1].kind, K::Connections);
    ASSERT_EQ(write.requests[1].connections.size(), 1U);
    // With no operation given, the receiver can tell a consumer's copy of the matrix from an order
    // to connect; EmberHeldStateTest shows that such a copy sends nothing to the switcher.
    EXPECT_FALSE(write.requests[1].connections[0].operationGiven);
}
