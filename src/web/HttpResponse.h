#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One answer of the web face: its status, its body and the headers it adds
// to the ones every answer carries.
struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The request was made with a valid token or session: the connection
    // is one of those the server keeps its reserved places for.
    bool authenticated = false;
    bool headOnly = false;  // the answer to a HEAD: the body's length, not the body
    void addHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append(qMakePair(name, value));
    }
    // `body` as compact JSON.
    static HttpResponse json(int status, const QJsonObject& body);
    // {"error": text}, the body of every refusal.
    static HttpResponse error(int status, const QString& text);
    // The answer as it goes on the wire, the connection kept or closed.
    QByteArray toBytes(bool keepAlive) const;
};

// `o` as compact JSON, the form of every body and event.
QByteArray CompactJson(const QJsonObject& o);
