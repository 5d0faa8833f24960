#pragma once

#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/WebIdentity.h"
#include "web/WebLimits.h"
#include "web/WebTokens.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

struct System;
class QFileSystemWatcher;

// Who a request of the web face is from: a bearer token, or the cookie of a
// page session signed in with one. Sessions live as long as their token and
// twelve hours at most; a cookie counts only on requests of our own page
// (by their Origin); a peer that presents too many wrong tokens has its
// tokens refused (429) for a while, longer each time.
class WebAuth final : public QObject {
    Q_OBJECT
public:
    // `dataFolder` holds the token file.
    WebAuth(System& sys, const QString& dataFolder, const WebLimits& limits, QObject* parent = nullptr);
    ~WebAuth() override;
    Q_DISABLE_COPY_MOVE(WebAuth)

    WebTokens& tokens() { return m_tokens; }

    // The holder of the request's token or session; none when it has none
    // or a wrong one.
    std::optional<WebIdentity> authenticate(const HttpRequest& request);
    // Whether the request carries a token or a session cookie at all.
    static bool presents(const HttpRequest& request);
    // How long `peer` must wait before its tokens are looked at again (0: now).
    qint64 blockedFor(const QHostAddress& peer) const;
    // Counts a failed token of `peer` (and blocks it after too many); whether
    // the failure is the window's first, the one the activity log records.
    bool failedToken(const QHostAddress& peer);
    static HttpResponse tooManyFailures(qint64 ms);
    // POST /api/v1/signin (a token in, a session cookie out) and DELETE
    // (signed out); `secure`: the cookie is sent over TLS only.
    HttpResponse signIn(const HttpRequest& request, const QHostAddress& peer, bool secure);

signals:
    // The page session `session` was signed out: its streams end with it.
    void signedOut(const QByteArray& session);
    // The token file changed on disk; `stored` are the ids (Holder::id) of
    // the tokens it holds now. The sessions of the others are gone.
    void tokensStored(const QSet<QByteArray>& stored);

private:
    struct Session {
        QByteArray tokenId;  // WebTokens::Holder::id: a new token of the same name is not this one
        qint64 expires = 0;  // msecs since epoch
        quint64 seq = 0;     // the order of the sign-ins
    };
    struct Failures {
        qint64 windowStart = 0;   // msecs since epoch
        int inWindow = 0;         // failed tokens since windowStart
        qint64 last = 0;          // the last failure
        qint64 blockedUntil = 0;  // tokens refused (429) until then
        int blocks = 0;           // blocks in a row: each is twice as long
    };

    void sweepRevoked();
    void note(const QString& text);

    System& m_sys;
    const WebLimits& m_limits;
    WebTokens m_tokens;
    QHash<QByteArray, Session> m_sessions;  // SHA-256 of the cookie -> the token it was signed in with
    quint64 m_sessionSeq = 0;
    QHash<QString, Failures> m_failures;  // peer address -> its failed tokens
    // The data folder: the token file is replaced by a rename.
    std::unique_ptr<QFileSystemWatcher> m_tokenWatch;
};
