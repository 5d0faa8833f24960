#include "web/WebAuth.h"

#include "core/System.h"
#include "core/Ui.h"
#include "web/Log.h"
#include "web/WebJson.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>
#include <vector>

namespace {

const QByteArray kCookie = "orv_session";
constexpr qint64 kSessionLifetimeMs = 12LL * 3600 * 1000;

QByteArray cookieValue(const QByteArray& header, const QByteArray& name)
{
    for (const QByteArray& part : header.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith(name + '=')) return p.mid(name.size() + 1);
    }
    return {};
}

// A request a page of another site (another scheme, host or port) made the
// browser send is known by its Origin; a client that is no browser sends
// none.
bool fromOwnPage(const HttpRequest& request)
{
    const QByteArray origin = request.header("origin");
    if (origin.isEmpty()) return true;
    const QByteArray host = request.header("host");
    return origin == "http://" + host || origin == "https://" + host;
}

QByteArray sessionKey(const QByteArray& cookie)
{
    return QCryptographicHash::hash(cookie, QCryptographicHash::Sha256);
}

}  // namespace

WebAuth::WebAuth(System& sys, const QString& dataFolder, const WebLimits& limits, QObject* parent)
    : QObject(parent), m_sys(sys), m_limits(limits), m_tokens(dataFolder)
{
    // A damaged token file fails closed; why is said where the operator and
    // the journal see it, and in the activity log.
    m_tokens.setNoticeHandler([&sys](const QString& text) {
        emit sys.live.noted(QStringLiteral("Web"), text);
        if (sys.ui != nullptr) sys.ui->showNotice(QStringLiteral("Web Tokens"), Ui::Icon::Exclamation, text);
    });
    // Read now, so that a damaged file is said at the start of the run, not
    // at the first request.
    (void)m_tokens.entries();
    // A token revoked or replaced from the command line (another process
    // writes the file) ends its streams and sessions as the file is renamed
    // into place, not at the next request.
    m_tokenWatch = std::make_unique<QFileSystemWatcher>();
    const QFileInfo tokenFile(m_tokens.path());
    if (tokenFile.dir().exists()) m_tokenWatch->addPath(tokenFile.absolutePath());
    connect(m_tokenWatch.get(), &QFileSystemWatcher::directoryChanged, this, &WebAuth::sweepRevoked);
}

WebAuth::~WebAuth() = default;

void WebAuth::note(const QString& text) { emit m_sys.live.noted(QStringLiteral("Web"), text); }

void WebAuth::sweepRevoked()
{
    QSet<QByteArray> stored;
    for (const WebTokens::Entry& e : m_tokens.entries()) stored.insert(e.hash);
    emit tokensStored(stored);
    m_sessions.removeIf([&stored](const auto& it) { return !stored.contains(it.value().tokenId); });
}

bool WebAuth::presents(const HttpRequest& request)
{
    return !request.header("authorization").isEmpty() ||
           !cookieValue(request.header("cookie"), kCookie).isEmpty();
}

std::optional<WebIdentity> WebAuth::authenticate(const HttpRequest& request)
{
    const QByteArray authorization = request.header("authorization");
    // The scheme's name is case-insensitive (RFC 9110 11.1): "bearer" is "Bearer".
    if (const qsizetype blank = authorization.indexOf(' ');
        blank > 0 && authorization.left(blank).toLower() == "bearer") {
        if (const auto h = m_tokens.holder(authorization.mid(blank + 1).trimmed()))
            return WebIdentity{*h, false, {}};
        return std::nullopt;
    }
    const QByteArray cookie = cookieValue(request.header("cookie"), kCookie);
    if (cookie.isEmpty()) return std::nullopt;
    const auto it = m_sessions.find(sessionKey(cookie));
    if (it == m_sessions.end()) return std::nullopt;
    if (it->expires < QDateTime::currentMSecsSinceEpoch()) {
        qCDebug(lcWeb).noquote() << "session ended: expired";
        m_sessions.erase(it);
        return std::nullopt;
    }
    // A session lasts only as long as the token it was signed in with.
    const auto h = m_tokens.byId(it->tokenId);
    if (!h) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    // A cookie is sent by the browser alone: a request another site's page
    // makes it send is refused by its Origin.
    if (!fromOwnPage(request)) return std::nullopt;
    return WebIdentity{*h, true, it.key()};
}

qint64 WebAuth::blockedFor(const QHostAddress& peer) const
{
    const auto it = m_failures.constFind(peer.toString());
    if (it == m_failures.cend()) return 0;
    return std::max<qint64>(it->blockedUntil - QDateTime::currentMSecsSinceEpoch(), 0);
}

bool WebAuth::failedToken(const QHostAddress& peer)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 quietMs = m_limits.longestBlockMs;
    // Peers long quiet are forgotten, so the table holds the recent ones only.
    if (m_failures.size() > 4096)
        m_failures.removeIf([&](const auto& it) {
            return now - std::max(it.value().last, it.value().blockedUntil) > quietMs;
        });
    Failures& f = m_failures[peer.toString()];
    // A peer quiet for as long as the longest block starts again from the first.
    if (now - std::max(f.last, f.blockedUntil) > quietMs) f.blocks = 0;
    f.last = now;
    if (now - f.windowStart >= m_limits.failureWindowMs) {
        f.windowStart = now;
        f.inWindow = 0;
    }
    const bool first = ++f.inWindow == 1;
    if (f.inWindow < m_limits.failedTokens) return first;
    const qint64 ms = std::min<qint64>(static_cast<qint64>(m_limits.firstBlockMs) << std::min(f.blocks, 20),
                                       m_limits.longestBlockMs);
    ++f.blocks;
    f.blockedUntil = now + ms;
    // The window after the block begins with the next failure.
    f.windowStart = 0;
    f.inWindow = 0;
    note(QStringLiteral("%1: %2 failed tokens within %3 s; its tokens are refused (429) for %4 s")
             .arg(peer.toString())
             .arg(m_limits.failedTokens)
             .arg((m_limits.failureWindowMs + 999) / 1000)
             .arg((ms + 999) / 1000));
    return first;
}

HttpResponse WebAuth::tooManyFailures(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    HttpResponse r = HttpResponse::error(
        429, QStringLiteral("too many failed tokens from this address; try again in %1 s").arg(seconds));
    r.addHeader("Retry-After", QByteArray::number(seconds));
    return r;
}

HttpResponse WebAuth::signIn(const HttpRequest& request, const QHostAddress& peer, bool secure)
{
    // Another site's page could sign the browser in (or out) with a token
    // of its own choosing, under the operator's page.
    if (!fromOwnPage(request)) {
        note(QStringLiteral("%1: sign-in refused (403): a page of %2")
                 .arg(peer.toString(), QString::fromLatin1(request.header("origin").left(200))));
        return HttpResponse::error(403, QStringLiteral("sign-in is only from the page of this service"));
    }
    if (request.method == "DELETE") {
        const QByteArray cookie = cookieValue(request.header("cookie"), kCookie);
        if (!cookie.isEmpty()) {
            const QByteArray key = sessionKey(cookie);
            if (m_sessions.remove(key))
                qCDebug(lcWeb).noquote() << "session ended: signed out from" << peer.toString();
            emit signedOut(key);
        }
        HttpResponse r = HttpResponse::json(200, QJsonObject{{QStringLiteral("signedIn"), false}});
        r.addHeader("Set-Cookie", kCookie + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
        return r;
    }
    if (request.method != "POST") {
        HttpResponse r = HttpResponse::error(405, QStringLiteral("POST signs in, DELETE signs out"));
        r.addHeader("Allow", "POST, DELETE");
        return r;
    }
    QJsonObject body;
    QString problem;
    if (!WebJson::object(request.body, {{QStringLiteral("token"), WebJson::Type::String}},
                         {QStringLiteral("token")}, &body, &problem))
        return HttpResponse::error(400, problem);
    const auto holder = m_tokens.holder(body.value(QStringLiteral("token")).toString().toUtf8());
    if (!holder) {
        if (failedToken(peer))
            note(QStringLiteral("%1: sign-in refused (401): no such token").arg(peer.toString()));
        return HttpResponse::error(401, QStringLiteral("no such token"));
    }
    const QByteArray cookie =
        RandomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Old sessions go as new ones come. A token has a few at most: its own
    // oldest goes to make room, never another token's.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_sessions.removeIf([now](const auto& it) { return it.value().expires < now; });
    std::vector<std::pair<quint64, QByteArray>> own;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        if (it->tokenId == holder->id) own.emplace_back(it->seq, it.key());
    std::sort(own.begin(), own.end());
    const auto keep = static_cast<size_t>(std::max(m_limits.sessionsPerToken - 1, 0));
    for (size_t i = 0; i + keep < own.size(); ++i) m_sessions.remove(own[i].second);
    m_sessions.insert(sessionKey(cookie), Session{holder->id, now + kSessionLifetimeMs, ++m_sessionSeq});
    qCDebug(lcWeb).noquote() << "session begun:" << holder->name << "from" << peer.toString() << ","
                             << m_sessions.size() << "sessions";
    note(QStringLiteral("%1 token %2 (%3): signed in to the page")
             .arg(peer.toString(), holder->name, WebRoleName(holder->role)));
    HttpResponse r =
        HttpResponse::json(200, QJsonObject{{QStringLiteral("name"), holder->name},
                                            {QStringLiteral("role"), WebRoleName(holder->role)}});
    QByteArray set = kCookie + '=' + cookie + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" +
                     QByteArray::number(kSessionLifetimeMs / 1000);
    if (secure) set += "; Secure";
    r.addHeader("Set-Cookie", set);
    return r;
}
