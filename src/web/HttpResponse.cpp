/*
 * Builds the service's answers and turns them into HTTP/1.1 bytes. The static makers set a status
 * and a compact JSON body, and headers can be added after that. HttpServer then calls toBytes,
 * which leaves the object unchanged, and writes the result to the socket.
 */
#include "web/HttpResponse.h"

#include <QJsonDocument>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // A status not listed still gets a phrase, so 418 goes out as "418 Status".
    default: return "Status";
    }
}

}  // namespace

QByteArray CompactJson(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

HttpResponse HttpResponse::json(int status, const QJsonObject& body)
{
    HttpResponse r;
    r.status = status;
    r.body = CompactJson(body);
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& text)
{
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

QByteArray HttpResponse::toBytes(bool keepAlive) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // Bytes, not characters: {"error":"é"} counts 14, not 13. On a kept connection the client
    // finds the end of the body by this number.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    // Only announces the choice; the caller closes the socket itself, as HttpServer does after
    // passing false.
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    // A HEAD is answered with the head its GET would have, without the body.
    return out + "\r\n" + (headOnly ? QByteArray() : body);
}
