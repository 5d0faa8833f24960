#include "web/HttpRequest.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// A token of RFC 9110 5.6.2: what a method and a field name are made of.
bool isToken(const QByteArray& s)
{
    static const QByteArray kMarks = "!#$%&'*+-.^_`|~";
    return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kMarks.contains(c);
    });
}

bool isControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// Whether `bytes` up to `end` hold a line feed without its carriage return:
// a line one peer ends there and another reads on is no line of ours.
bool hasBareLineFeed(const QByteArray& bytes, qsizetype end)
{
    for (qsizetype i = bytes.indexOf('\n'); i >= 0 && i < end; i = bytes.indexOf('\n', i + 1))
        if (i == 0 || bytes[i - 1] != '\r') return true;
    return false;
}

}  // namespace

// The query is kept undecoded and split here, so an encoded "&" or "=" inside a value does not
// break it apart. The first of several equal names wins.
QString HttpRequest::queryValue(const QString& name) const
{
    return QUrlQuery(query).queryItemValue(name, QUrl::FullyDecoded);
}

// HTTP/1.0 closes unless the client asks for keep-alive; HTTP/1.1 stays open unless it asks for
// close.
bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("connection").toLower();
    if (version == "HTTP/1.0") return connection.contains("keep-alive");
    return !connection.contains("close");
}

HttpRequestReader::State HttpRequestReader::feed(const QByteArray& bytes)
{
    // Later bytes are dropped, so a failed reader does not grow.
    if (m_state == State::Failed) return m_state;
    m_buffer += bytes;
    if (m_state == State::Complete) return m_state;  // next() picks the rest up
    return m_state = parse();
}

HttpRequestReader::State HttpRequestReader::next()
{
    // Guards a half-read request: calling this while more bytes are awaited changes nothing.
    if (m_state != State::Complete) return m_state;
    m_request = HttpRequest{};
    m_haveHead = false;
    // A head without Content-Length leaves this field alone, so the previous request's length
    // would otherwise carry over.
    m_bodyLength = 0;
    return m_state = parse();
}

// Does not set m_state itself; the result must travel back through parse() to feed() or next(),
// which store it.
HttpRequestReader::State HttpRequestReader::fail(int status, const QString& text)
{
    m_errorStatus = status;
    m_errorText = text;
    m_buffer.clear();
    return State::Failed;
}

HttpRequestReader::State HttpRequestReader::parse()
{
    if (!m_haveHead) {
        // Blank lines before a request line are allowed (RFC 9112 2.2).
        while (m_buffer.startsWith("\r\n")) m_buffer.remove(0, 2);
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        // Only within the head's cap, so that the refusal is the same
        // however the bytes arrive (the cap is met first otherwise).
        if (hasBareLineFeed(m_buffer,
                            std::min<qsizetype>(end < 0 ? m_buffer.size() : end, m_limits.maxHeadBytes)))
            return fail(400, QStringLiteral("a line of the request head ends in a bare LF"));
        if (end < 0) {
            if (m_buffer.size() > m_limits.maxHeadBytes)
                return fail(431, QStringLiteral("request header fields too large"));
            return State::NeedMore;
        }
        if (end + 4 > m_limits.maxHeadBytes)
            return fail(431, QStringLiteral("request header fields too large"));
        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        if (!parseHead(head)) return State::Failed;
        m_haveHead = true;
    }
    if (m_buffer.size() < m_bodyLength) return State::NeedMore;
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    return State::Complete;
}

bool HttpRequestReader::refuse(int status, const QString& text)
{
    fail(status, text);
    return false;
}

bool HttpRequestReader::parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.first().trimmed();
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return refuse(400, QStringLiteral("malformed request line"));
    for (char c : parts[0])
        if (c < 'A' || c > 'Z') return refuse(400, QStringLiteral("malformed method"));
    if (!parts[2].startsWith("HTTP/1.")) return refuse(505, QStringLiteral("HTTP version not supported"));
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return refuse(505, QStringLiteral("HTTP version not supported"));
    m_request.method = parts[0];
    m_request.version = parts[2];
    const QByteArray target = parts[1];
    if (!target.startsWith('/') ||
        std::any_of(target.cbegin(), target.cend(), [](char c) { return isControl(static_cast<uchar>(c)); }))
        return refuse(400, QStringLiteral("malformed request target"));
    const qsizetype q = target.indexOf('?');
    m_request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    m_request.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
    // The path goes into the activity log's records: a line break or another
    // control sent as %0A would make a record of its own.
    if (m_request.path.contains(QLatin1String("..")) ||
        std::any_of(m_request.path.cbegin(), m_request.path.cend(),
                    [](QChar c) { return isControl(c.unicode()); }))
        return refuse(400, QStringLiteral("malformed request target"));

    if (lines.size() - 1 > m_limits.maxHeaderFields)
        return refuse(431, QStringLiteral("too many header fields"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Folded lines (obsolete) and names with blanks or other non-token
        // bytes are refused, and so are values with a CR or a NUL (RFC 9112
        // 5, RFC 9110 5.5): what one peer would read as two fields is none.
        if (colon <= 0 || !isToken(line.left(colon)))
            return refuse(400, QStringLiteral("malformed header field"));
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (value.contains('\r') || value.contains('\0'))
            return refuse(400, QStringLiteral("malformed header field"));
        auto it = m_request.headers.find(name);
        if (it == m_request.headers.end())
            m_request.headers.insert(name, value);
        else if (name == "host" || name == "content-length")
            // Two of these leave the request's host or length in doubt (RFC 9112 3.2, 6.3).
            return refuse(400, QStringLiteral("more than one %1 field").arg(QString::fromLatin1(name)));
        else
            it.value() += ", " + value;
    }
    if (m_request.version == "HTTP/1.1" && !m_request.headers.contains("host"))
        return refuse(400, QStringLiteral("missing Host"));
    if (const QByteArray expect = m_request.header("expect");
        !expect.isEmpty() && expect.toLower() != "100-continue")
        return refuse(417, QStringLiteral("only \"Expect: 100-continue\" is met"));
    if (m_request.headers.contains("transfer-encoding"))
        return refuse(501, QStringLiteral("chunked bodies are not accepted; send Content-Length"));
    if (m_request.headers.contains("content-length")) {
        const QByteArray length = m_request.header("content-length");
        bool ok = false;
        const qlonglong n = length.toLongLong(&ok);
        for (char c : length)
            if (c < '0' || c > '9') ok = false;
        if (!ok || length.isEmpty() || n < 0) return refuse(400, QStringLiteral("malformed Content-Length"));
        if (n > m_limits.maxBodyBytes) return refuse(413, QStringLiteral("request body too large"));
        m_bodyLength = static_cast<qsizetype>(n);
    }
    return true;
}
