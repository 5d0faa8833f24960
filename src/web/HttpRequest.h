#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// One HTTP/1.1 request as the web service reads it off a connection: the
// request line, the header fields (names lower-cased) and the body. The
// reader is fed whatever the socket has and keeps no more than its caps:
// a head longer than `maxHeadBytes`, a body longer than `maxBodyBytes`, or
// anything that is not HTTP/1.x ends the request with an error status the
// service answers and then closes on.
struct HttpRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // percent-decoded, without the query
    QString query;      // after '?', as sent
    QByteArray version;
    QHash<QByteArray, QByteArray> headers;  // lower-cased names; a repeated field joined with ", "
    QByteArray body;

    QByteArray header(const char* name) const { return headers.value(QByteArray(name)); }
    // The value of `name` in the query ("since=12"), empty when missing.
    QString queryValue(const QString& name) const;
    // Whether the client wants the connection kept after the answer.
    bool keepAlive() const;
    // Whether the client waits for "100 Continue" before it sends the body.
    bool expectsContinue() const { return header("expect").toLower() == "100-continue"; }
};

class HttpRequestReader final {
public:
    struct Limits {
        int maxHeadBytes = 8 * 1024;   // request line and header fields
        int maxBodyBytes = 64 * 1024;  // Content-Length
        int maxHeaderFields = 64;
    };
    enum class State : uint8_t { NeedMore, Complete, Failed };

    explicit HttpRequestReader(Limits limits) : m_limits(limits) {}
    HttpRequestReader() : HttpRequestReader(Limits{}) {}

    // Takes `bytes` in. Complete: request() holds one request and the bytes
    // after it stay for the next call of next(). Failed: errorStatus() (400,
    // 413, 417, 431, 501, 505) and errorText() say why. A line of the head
    // must end in CR LF: a bare LF is refused (400), not read as an end.
    State feed(const QByteArray& bytes);
    // NeedMore with the head read whole: request() has its fields, the body
    // is still to come (the client may wait for "100 Continue").
    bool headRead() const { return m_haveHead && m_state == State::NeedMore; }
    // After a complete request: starts the next one on the bytes left over.
    State next();

    const HttpRequest& request() const { return m_request; }
    int errorStatus() const { return m_errorStatus; }
    const QString& errorText() const { return m_errorText; }
    // Bytes taken in and not yet part of a request (for an upgrade the rest
    // belongs to the WebSocket).
    const QByteArray& leftover() const { return m_buffer; }

private:
    State parse();
    State fail(int status, const QString& text);
    bool parseHead(const QByteArray& head);
    bool refuse(int status, const QString& text);

    Limits m_limits;
    QByteArray m_buffer;
    HttpRequest m_request;
    bool m_haveHead = false;
    qsizetype m_bodyLength = 0;
    State m_state = State::NeedMore;
    int m_errorStatus = 0;
    QString m_errorText;
};
