// libFuzzer target for the web face's request reader. The input is what one
// client sends on a connection; it is read once whole and again cut into
// arrivals of pseudo-random sizes (from a seed the input itself gives), with
// the service's limits and with small ones that the caps are reached. How
// the bytes arrive must not change what is read: the same requests, the same
// refusal, at the same point. Every request read keeps the reader's
// promises (a method of capitals, a path under "/" without "..", HTTP/1.0 or
// 1.1, a Host on 1.1, no more fields or body than the limits, the body as
// long as its Content-Length), a refusal carries one of the statuses the
// service answers, and what the reader holds stays within its caps.
#include "web/HttpRequest.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

// What one reading gave: the requests in order, then how it ended.
struct Reading {
    QList<HttpRequest> requests;
    HttpRequestReader::State end = HttpRequestReader::State::NeedMore;
    int errorStatus = 0;
};

bool same(const HttpRequest& a, const HttpRequest& b)
{
    return a.method == b.method && a.path == b.path && a.query == b.query && a.version == b.version &&
           a.headers == b.headers && a.body == b.body;
}

bool same(const Reading& a, const Reading& b)
{
    if (a.end != b.end || a.errorStatus != b.errorStatus || a.requests.size() != b.requests.size())
        return false;
    for (qsizetype i = 0; i < a.requests.size(); ++i)
        if (!same(a.requests[i], b.requests[i])) return false;
    return true;
}

// A token of RFC 9110 (a method, a field name).
bool isToken(const QByteArray& s)
{
    static const QByteArray kMarks = "!#$%&'*+-.^_`|~";
    return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kMarks.contains(c);
    });
}

bool hasControl(const QString& s)
{
    return std::any_of(s.cbegin(), s.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

void checkRequest(const HttpRequest& r, const HttpRequestReader::Limits& limits)
{
    check(!r.method.isEmpty());
    for (char c : r.method) check(c >= 'A' && c <= 'Z');
    check(r.path.startsWith(QLatin1Char('/')));
    check(!r.path.contains(QLatin1String("..")));
    // The path goes into the activity log's records: no line breaks, no controls.
    check(!hasControl(r.path) && !hasControl(r.query));
    check(r.version == "HTTP/1.1" || r.version == "HTTP/1.0");
    check(r.version == "HTTP/1.0" || r.headers.contains("host"));
    check(!r.headers.contains("transfer-encoding"));
    check(r.headers.size() <= limits.maxHeaderFields);
    for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it) {
        check(isToken(it.key()) && it.key() == it.key().toLower());
        // No CR, LF or NUL in a value (RFC 9110 5.5): one field cannot pass for two.
        check(!it.value().contains('\r') && !it.value().contains('\n') && !it.value().contains('\0'));
    }
    check(r.body.size() <= limits.maxBodyBytes);
    const QByteArray length = r.header("content-length");
    // A Content-Length present is a number: an empty one is no "no body".
    if (r.headers.contains("content-length")) {
        check(!length.isEmpty() &&
              std::all_of(length.cbegin(), length.cend(), [](char c) { return c >= '0' && c <= '9'; }));
        check(r.body.size() == length.toLongLong());
    } else {
        check(r.body.isEmpty());
    }
    // What the routes ask of a request must hold on any of them.
    (void)r.keepAlive();
    (void)r.queryValue(QStringLiteral("after"));
}

void checkRefusal(const HttpRequestReader& reader)
{
    const int s = reader.errorStatus();
    check(s == 400 || s == 413 || s == 417 || s == 431 || s == 501 || s == 505);
    check(!reader.errorText().isEmpty());
    check(reader.leftover().isEmpty());
}

// Reads `data` in arrivals: `sizes` gives the next arrival's size (0: the
// rest at once); `eager`, whether a complete request is taken at once or
// only after the next arrival came in.
template <typename Sizes>
Reading read(const QByteArray& data, const HttpRequestReader::Limits& limits, Sizes sizes, bool eager)
{
    HttpRequestReader reader(limits);
    Reading out;
    qsizetype at = 0;
    const auto takeComplete = [&](HttpRequestReader::State state) {
        while (state == HttpRequestReader::State::Complete) {
            checkRequest(reader.request(), limits);
            out.requests.append(reader.request());
            state = reader.next();
        }
        return state;
    };
    HttpRequestReader::State state = HttpRequestReader::State::NeedMore;
    while (at < data.size() && state != HttpRequestReader::State::Failed) {
        const qsizetype n = sizes();
        const qsizetype take = n <= 0 ? data.size() - at : std::min<qsizetype>(n, data.size() - at);
        state = reader.feed(data.mid(at, take));
        at += take;
        if (eager || at == data.size()) state = takeComplete(state);
        if (state == HttpRequestReader::State::NeedMore) {
            // Waiting for more, the reader holds no more than a head or a body.
            check(reader.leftover().size() <= std::max(limits.maxHeadBytes, limits.maxBodyBytes));
        }
    }
    state = takeComplete(state);
    out.end = state;
    if (state == HttpRequestReader::State::Failed) {
        checkRefusal(reader);
        out.errorStatus = reader.errorStatus();
        // A refused connection stays refused.
        check(reader.feed("GET / HTTP/1.1\r\nHost: x\r\n\r\n") == HttpRequestReader::State::Failed);
    }
    return out;
}

// A small generator of arrival sizes, seeded from the input.
struct Arrivals {
    uint32_t state;
    uint32_t most;
    qsizetype operator()()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<qsizetype>(1 + (state >> 8) % most);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;

    HttpRequestReader::Limits small;
    small.maxHeadBytes = 32 + static_cast<int>(seed % 256);
    small.maxBodyBytes = static_cast<int>((seed >> 8) % 64);
    small.maxHeaderFields = 1 + static_cast<int>((seed >> 16) % 8);
    for (const HttpRequestReader::Limits& limits : {HttpRequestReader::Limits{}, small}) {
        const Reading whole = read(
            bytes, limits, [] { return qsizetype{0}; }, true);
        check(same(whole, read(bytes, limits, Arrivals{seed, 7}, true)));
        check(same(whole, read(bytes, limits, Arrivals{seed ^ 0x9e3779b9u, 300}, false)));
    }
    return 0;
}
