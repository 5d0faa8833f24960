// libFuzzer target for the Ember+ decoder. The input is what one consumer
// sends, cut into arrivals: the S101 decoder must take it without reading
// outside its buffers, stop for good at the first fault, and hand over only
// payloads within its caps; every payload goes through the Glow request
// reader, whose requests must stay within its cap. The same bytes, read as a
// payload straight away, go through the Glow and BER readers too, and each
// payload the decoder hands over must come back whole after the framer has
// framed it again.
#include "ember/Ber.h"
#include "ember/Glow.h"
#include "ember/S101.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

constexpr int kMaxRequests = 32;
const S101::Decoder::Limits kLimits{2048, 8192};

void glow(const QByteArray& payload)
{
    const Glow::Decoded d = Glow::decodeRequests(payload, kMaxRequests);
    check(d.ok || !d.problem.isEmpty());
    check(d.ok || d.requests.empty());
    check(static_cast<int>(d.requests.size()) <= kMaxRequests);
    for (const Glow::Request& r : d.requests) {
        for (int n : r.path) check(n >= 0);
        check(static_cast<int>(r.connections.size()) <= kMaxRequests);
    }
}

void reframe(const QByteArray& payload)
{
    S101::Decoder again(S101::Decoder::Limits{4096, 16384});
    std::vector<S101::Message> out;
    QByteArray wire;
    for (const QByteArray& f : S101::emberFrames(payload)) wire += f;
    check(again.feed(wire.constData(), wire.size(), out));
    check(out.size() == 1 && out[0].glow == payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte cuts the rest into arrivals of 1..128 bytes.
    const size_t piece = static_cast<size_t>(data[0]) % 128 + 1;
    S101::Decoder d(kLimits);
    bool stopped = false;
    for (size_t at = 1; at < size; at += piece) {
        std::vector<S101::Message> out;
        const bool ok = d.feed(reinterpret_cast<const char*>(data + at),
                               static_cast<qsizetype>(std::min(piece, size - at)), out);
        // Once stopped, nothing more comes out.
        check(!stopped || (!ok && out.empty()));
        stopped = stopped || !ok;
        check(ok == (d.error() == S101::Decoder::Error::None));
        for (const S101::Message& m : out) {
            if (m.kind != S101::Message::Kind::EmberPayload) continue;
            check(!m.glow.isEmpty() && m.glow.size() <= kLimits.payloadBytes);
            glow(m.glow);
            reframe(m.glow);
        }
    }
    const QByteArray raw(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    glow(raw);
    // Every element the BER reader finds lies inside the buffer.
    Ber::Reader r(raw);
    qsizetype at = 0;
    while (at < raw.size()) {
        const auto e = r.read(at, raw.size());
        if (!e) break;
        check(e->contentBegin >= at && e->contentBegin <= e->contentEnd && e->contentEnd <= raw.size());
        check(e->next > at && e->next <= raw.size());
        at = e->next;
    }
    return 0;
}
