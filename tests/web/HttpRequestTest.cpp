// The request reader: complete requests, pipelined ones, and each way a
// request is refused before it can grow past its caps.
#include "web/HttpRequest.h"

#include <gtest/gtest.h>

namespace {

using State = HttpRequestReader::State;

// Covers buffering across calls: one request is cut inside its path and again inside its body, and
// a second arrives in the same bytes that finish the first.
TEST(HttpRequestReader, ReadsARequestInPiecesAndTheOneBehindIt)
{
    HttpRequestReader reader;
    const QByteArray first =
        "POST /api/v1/crosspoints?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nX-A: 1\r\nX-A: "
        "2\r\n\r\nhello";
    const QByteArray second = "GET /api/v1/state HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(reader.feed(first.left(20)), State::NeedMore);
    // Everything from byte 20 up to the last two goes in here, so the head is whole but only "hel"
    // of the five body bytes has come; a complete head alone must not end the request.
    EXPECT_EQ(reader.feed(first.mid(20, first.size() - 22)), State::NeedMore);
    // "lo" completes the body. Content-Length decides where it stops, so the GET behind it must
    // not run into it.
    EXPECT_EQ(reader.feed(first.right(2) + second), State::Complete);
    EXPECT_EQ(reader.request().method, QByteArray("POST"));
    EXPECT_EQ(reader.request().path, QStringLiteral("/api/v1/crosspoints"));
    EXPECT_EQ(reader.request().queryValue(QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(reader.request().body, QByteArray("hello"));
    // The lookup ignores case, and the two X-A fields come back as one value joined in order of
    // arrival.
    EXPECT_EQ(reader.request().header("x-a"), QByteArray("1, 2"));
    // HTTP/1.1 keeps the connection open unless told otherwise, and the first request has no
    // Connection field.
    EXPECT_TRUE(reader.request().keepAlive());
    // No new bytes are fed: next() reads the second request from what the reader already holds,
    // and replaces what request() returns.
    ASSERT_EQ(reader.next(), State::Complete);
    EXPECT_EQ(reader.request().path, QStringLiteral("/api/v1/state"));
    EXPECT_FALSE(reader.request().keepAlive());
    EXPECT_TRUE(reader.leftover().isEmpty());
}

TEST(HttpRequestReader, RefusesWhatIsMalformedOrTooLarge)
{
    HttpRequestReader::Limits limits;
    limits.maxHeadBytes = 256;
    limits.maxBodyBytes = 100;
    limits.maxHeaderFields = 4;
    struct Case {
        const char* what;
        QByteArray bytes;
        int status;
    };
    const QList<Case> cases{
        {"head too long, no end yet", "GET / HTTP/1.1\r\nHost: a\r\nX: " + QByteArray(300, 'a'), 431},
        {"head too long", "GET / HTTP/1.1\r\nHost: a\r\nX: " + QByteArray(300, 'a') + "\r\n\r\n", 431},
        {"too many fields", "GET / HTTP/1.1\r\nHost: a\r\nA: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\n\r\n", 431},
        {"body too large", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 101\r\n\r\n", 413},
        {"length not a number", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1x\r\n\r\n", 400},
        {"negative length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
        {"chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two words", "GET /\r\nHost: a\r\n\r\n", 400},
        {"lower-case method", "get / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"not a path", "GET http://x/ HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"climbing path", "GET /a/%2e%2e/b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"field without colon", "GET / HTTP/1.1\r\nHost: a\r\nbroken\r\n\r\n", 400},
        {"folded field", "GET / HTTP/1.1\r\nHost: a\r\n continued\r\n\r\n", 400},
        {"empty length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length:\r\n\r\nGET / HTTP/1.1\r\n", 400},
        {"two lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx", 400},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"CR inside a value", "GET / HTTP/1.1\r\nHost: a\r\nX: 1\rY: 2\r\n\r\n", 400},
        {"NUL inside a value", QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX: 1\0\r\n\r\n", 34), 400},
        {"name not a token", "GET / HTTP/1.1\r\nHost: a\r\nX(1): 2\r\n\r\n", 400},
        // The path is written into the activity log: no line of its own.
        {"line break in the path", "GET /a%0D%0AWeb:%20forged HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"control in the target", "GET /a\tb HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        // A line that ends in LF alone is read as a line by some peers and
        // not by others: refused, not waited on until the head's deadline.
        {"bare LF throughout", "GET / HTTP/1.1\nHost: a\n\n", 400},
        {"bare LF in one field", "GET / HTTP/1.1\r\nHost: a\nX: 1\r\n\r\n", 400},
        {"bare LF, head not ended yet", "GET / HTTP/1.1\r\nHost: a\n", 400},
        {"an expectation not met", "POST / HTTP/1.1\r\nHost: a\r\nExpect: 200-ok\r\n\r\n", 417},
        {"binary garbage", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\r\n\r\n", 13), 400},
    };
    for (const Case& c : cases) {
        HttpRequestReader reader(limits);
        EXPECT_EQ(reader.feed(c.bytes), State::Failed) << c.what;
        EXPECT_EQ(reader.errorStatus(), c.status) << c.what;
        // A failed reader stays failed and keeps nothing.
        EXPECT_EQ(reader.feed("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), State::Failed) << c.what;
        EXPECT_TRUE(reader.leftover().isEmpty()) << c.what;
    }
}

TEST(HttpRequestReader, SaysWhenTheHeadIsReadAndTheBodyAwaited)
{
    HttpRequestReader reader;
    const QByteArray head = "POST / HTTP/1.1\r\nHost: a\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n";
    EXPECT_EQ(reader.feed(head.left(head.size() - 2)), State::NeedMore);
    EXPECT_FALSE(reader.headRead());
    EXPECT_EQ(reader.feed(head.right(2)), State::NeedMore);
    ASSERT_TRUE(reader.headRead());
    EXPECT_TRUE(reader.request().expectsContinue());
    EXPECT_EQ(reader.feed("{}"), State::Complete);
    EXPECT_FALSE(reader.headRead());
    EXPECT_EQ(reader.request().body, QByteArray("{}"));
}

}  // namespace
