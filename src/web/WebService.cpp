/*
 * Builds the parts of the web server and routes each HTTP request either to a fixed table of pages
 * or to the API. HttpServer calls back through the handlers set in the constructor, for requests
 * as well as for WebSocket upgrades. A request under /api/ must first get past the block on peers
 * with too many failures, then sign in or authenticate, and only then reaches api(). Refusals are
 * gathered by a log that sums up repeats before they become notes. Opening or closing the listener
 * ends the event streams first.
 */
#include "web/WebService.h"

#include "control/OperatorCommands.h"
#include "core/Actor.h"
#include "core/System.h"
#include "net/RefusalLog.h"
#include "web/WebActivity.h"
#include "web/WebCommands.h"
#include "web/WebEvents.h"

#include <QFile>
#include <QHash>
#include <QWebSocket>

WebService::WebService(System& sys, OperatorCommands& commands, QString dataFolder, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_dataFolder(std::move(dataFolder)),
      m_operatorCommands(commands),
      m_locks(commands.locks()),
      m_auth(std::make_unique<WebAuth>(sys, m_dataFolder, m_limits)),
      m_commands(std::make_unique<WebCommands>(sys, commands)),
      m_activity(std::make_unique<WebActivity>())
{
    // The events take references to the activity and the commands, so those are built first. The
    // members are declared in the same order, which means the events are also destroyed before
    // what they refer to.
    m_events = std::make_unique<WebEvents>(sys, commands, *m_activity, *m_commands, m_limits);
    connect(m_events.get(), &WebEvents::pushed, this, &WebService::pushed);
    connect(m_auth.get(), &WebAuth::signedOut, this, [this](const QByteArray& session) {
        // The streams the page opened with the session end with it.
        m_events->endStreams([&session](const Auth& who) { return who.viaCookie && who.session == session; },
                             QStringLiteral("signed out"));
    });
    connect(m_auth.get(), &WebAuth::tokensStored, this, [this](const QSet<QByteArray>& stored) {
        // The set holds the ids that remain, so a stream ends when its holder is missing from it.
        // An empty set ends all the streams.
        m_events->endStreams([&stored](const Auth& who) { return !stored.contains(who.holder.id); },
                             QStringLiteral("the token was revoked"));
    });
    HttpServer::Handler handler;
    handler.answer = [this](const HttpRequest& request, const QHostAddress& peer) {
        return answer(request, peer);
    };
    handler.admitStream = [this](const HttpRequest& request, const QHostAddress& peer) {
        return admitStream(request, peer);
    };
    handler.streamOpened = [this](QWebSocket* ws, const Auth& who, QTcpSocket* wire) {
        m_events->open(ws, who, actorOf(who, ws->peerAddress()).origin, wire);
    };
    // A null peer asks for the total over all addresses, otherwise for the streams from that one
    // address.
    handler.streamCount = [this](const QHostAddress* peer) {
        return peer == nullptr ? m_events->count() : m_events->countFrom(*peer);
    };
    handler.note = [this](const QString& text) { note(text); };
    handler.refusedRequest = [this](const QHostAddress& peer, const QString& why, const QString& what) {
        refusedRequest(peer, why, what);
    };
    // "127.0.0.1: GET /api/v1/state refused (401): no token", then one
    // record a window of what came after it.
    const auto split = [](const QString& why) {
        // The reason is cut at the first ": ", so "401: no token" gives "401" and "no token".
        // Without a colon the whole text is the code and the words are empty.
        const qsizetype colon = why.indexOf(QLatin1String(": "));
        return colon < 0 ? std::make_pair(why, QString())
                         : std::make_pair(why.left(colon), why.mid(colon + 2));
    };
    // The first function words the record of a single refusal, the second the summary of those
    // that followed. The log has this service as its QObject parent, which deletes it; hence the
    // plain pointer.
    m_requestRefusals = new RefusalLog(
        {[split](const QString& peer, const QString& why) {
             const auto [code, words] = split(why);
             // Both values go into one arg() call on purpose. The first may hold a path with
             // escapes such as %20, and a second, chained arg() would take those for place
             // markers.
             return QStringLiteral("%1 refused (%2)").arg(peer, code) +
                    (words.isEmpty() ? QString() : QStringLiteral(": ") + words);
         },
         [split](const QString& host, int count, const QString& why, const QString& span) {
             const auto [code, words] = split(why);
             return QStringLiteral("%1: %2 more requests refused (%3)%4 in the last %5")
                 .arg(host)
                 .arg(count)
                 .arg(code, words.isEmpty() ? QString() : QStringLiteral(": ") + words, span);
         }},
        [this](const QString& text) { note(text); }, this);
    // Made last, because its handlers use the streams and the refusal log.
    m_server = std::make_unique<HttpServer>(m_limits, std::move(handler));
    connect(m_server.get(), &HttpServer::connectionsChanged, this, [this] { clientsChangedNow(); });
    connect(m_events.get(), &WebEvents::streamsChanged, this, [this] { clientsChangedNow(); });
}

WebService::Response WebService::notAllowed(const HttpRequest& request, const QByteArray& allow)
{
    // The path is the client's text, so all three values are filled in by one arg() call; with
    // chained calls a "%3" in the path would be replaced too.
    Response r = Response::error(
        405, QStringLiteral("%1 %2 is not served; use %3")
                 .arg(QString::fromLatin1(request.method), request.path, QString::fromLatin1(allow)));
    r.addHeader("Allow", allow);
    return r;
}

namespace {
// The event streams' ids beside the HTTP connections' in one face.
constexpr quint64 kStreamId = quint64{1} << 63;
}  // namespace

// Connections and streams are numbered separately and may share an id, so a stream gets the top
// bit set: connection 5 stays 5, stream 5 becomes 2^63 + 5. This holds as long as neither side's
// own ids reach that bit.
std::vector<FaceClient> WebService::faceClients() const
{
    std::vector<FaceClient> out = m_server->connections();
    for (FaceClient c : m_events->streams()) {
        c.id |= kStreamId;
        out.push_back(c);
    }
    return out;
}

// Searches the present clients first, so an id that has gone returns false and leaves no note. The
// top bit then tells which side owns the client, and is taken off again before the streams are
// asked.
bool WebService::disconnectClient(quint64 id, const QString& by)
{
    for (const FaceClient& c : faceClients()) {
        if (c.id != id) continue;
        note(QStringLiteral("%1 disconnects %2 (%3)").arg(by, c.address, c.name));
        return (id & kStreamId) != 0
                   ? m_events->endStream(id & ~kStreamId, QStringLiteral("disconnected by ") + by)
                   : m_server->abortConnection(id);
    }
    return false;
}

// Closing here happens while all the members still exist. It may follow an earlier close(), so
// closing must bear being repeated.
WebService::~WebService() { close(); }

int WebService::webSocketCount() const { return m_events->count(); }
qint64 WebService::mostQueuedBytes() const { return m_events->mostQueuedBytes(); }
int WebService::catchUps() const { return m_events->catchUps(); }
int WebService::behindCount() const { return m_events->behindCount(); }

bool WebService::listen(const WebSettings& settings, QString* error)
{
    m_events->closeAll();
    // The window is read from the limits on each listen(), so a value changed through limits()
    // after construction reaches the log here.
    m_requestRefusals->setWindowMs(m_limits.refusalWindowMs);
    return m_server->listen(settings, error);
}

void WebService::close()
{
    m_events->closeAll();
    m_server->close();
}

bool WebService::isListening() const { return m_server->isListening(); }
quint16 WebService::serverPort() const { return m_server->serverPort(); }

void WebService::refusedRequest(const QHostAddress& peer, const QString& why, const QString& what)
{
    const QString host = peer.toString();
    // The host is passed on its own as well as inside the shown text, because the summary names
    // just the host while the first record also shows the request.
    m_requestRefusals->refused(host, what.isEmpty() ? host : host + QStringLiteral(": ") + what, why);
}

QString ShownPath(const QString& path)
{
    // Printable ASCII as it is, anything else as %XX of its UTF-8: a record
    // of a hostile request says what came without carrying it.
    QString out;
    // Cutting before the conversion keeps the work small for a very long path; one character more
    // than the limit is kept.
    const QByteArray bytes = path.left(WebService::kShownPathChars + 1).toUtf8();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // The percent sign is escaped as well, so each one in the result starts an escape: "/a%b"
        // becomes "/a%25b", and a space becomes "%20".
        if (b >= 0x21 && b < 0x7F && b != '%')
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        if (out.size() >= WebService::kShownPathChars) break;
    }
    if (out.size() >= WebService::kShownPathChars || path.size() > WebService::kShownPathChars) {
        // An escape adds three characters at once, so the text can go from 119 to 122 before the
        // loop stops; this brings it back to 120 ahead of the ellipsis.
        out.truncate(WebService::kShownPathChars);
        out += QChar(0x2026);
    }
    return out;
}

void WebService::note(const QString& text) { emit m_sys.live.noted(QStringLiteral("Web"), text); }

void WebService::push(const QJsonObject& message) { m_events->push(message); }

void WebService::linkMayHaveChanged() { m_events->linkMayHaveChanged(); }

std::optional<WebService::Auth> WebService::admitStream(const HttpRequest& request, const QHostAddress& peer)
{
    // The block is tested before the token is looked at, so a blocked peer cannot use upgrades to
    // go on trying tokens.
    if (request.path != QLatin1String("/api/v1/events") || request.method != "GET" ||
        m_auth->blockedFor(peer) > 0)
        return std::nullopt;
    return m_auth->authenticate(request);
}

namespace {

ActorRole actorRoleOf(WebRole role)
{
    // Whatever no case returns comes out as Engineer, so a role added to WebRole needs its own
    // case here.
    switch (role) {
    case WebRole::Monitor: return ActorRole::Monitor;
    case WebRole::Operator: return ActorRole::Operator;
    case WebRole::Engineer: break;
    }
    return ActorRole::Engineer;
}

}  // namespace

Actor WebService::actorOf(const Auth& auth, const QHostAddress& peer)
{
    return Actor::webToken(auth.holder.name, actorRoleOf(auth.holder.role), auth.holder.id, peer.toString());
}

WebService::Response WebService::answer(const HttpRequest& request, const QHostAddress& peer)
{
    if (request.method == "HEAD") {
        // HEAD is GET without the body, for every resource that GET serves.
        HttpRequest get = request;
        // The copy has GET as its method, so the call goes just one level deeper.
        get.method = "GET";
        Response r = answer(get, peer);
        r.headOnly = true;
        return r;
    }
    // Pages are served before any token is asked for, since the page has to load before its user
    // can sign in.
    if (!request.path.startsWith(QLatin1String("/api/"))) return page(request);
    // A token or a cookie is a guess until it is found: a peer that guessed
    // wrong too often is not listened to for a while.
    const bool presented = WebAuth::presents(request);
    const bool signingIn = request.path == QLatin1String("/api/v1/signin") && request.method == "POST";
    // Only requests that present something or sign in meet the block; one without a token goes on
    // to the ordinary 401.
    if (presented || signingIn) {
        if (const qint64 ms = m_auth->blockedFor(peer); ms > 0) return WebAuth::tooManyFailures(ms);
    }
    // Sign-in comes before authentication because its caller has no session yet. Other methods on
    // this path go to signIn() as well.
    if (request.path == QLatin1String("/api/v1/signin")) return m_auth->signIn(request, peer, secure());
    const std::optional<Auth> auth = m_auth->authenticate(request);
    if (!auth) {
        // One record for each window of failures, not one a request: the
        // records are pushed to every event stream.
        const QString what =
            QString::fromLatin1(request.method.left(16)) + QLatin1Char(' ') + ShownPath(request.path);
        // A request without a token is always handed to the refusal log, while for a wrong one
        // failedToken() decides by its result whether it is recorded.
        if (!presented)
            refusedRequest(peer, QStringLiteral("401: no token"), what);
        else if (m_auth->failedToken(peer))
            refusedRequest(peer, QStringLiteral("401: no valid token"), what);
        Response r =
            Response::error(401, QStringLiteral("a valid token is needed (Authorization: Bearer TOKEN)"));
        r.addHeader("WWW-Authenticate", "Bearer realm=\"orvtolk\"");
        return r;
    }
    Response r = api(request, *auth, peer);
    // Set whatever status the API gave, so a 403 or 404 for a known token is marked too.
    r.authenticated = true;
    return r;
}

WebService::Response WebService::page(const HttpRequest& request)
{
    if (request.method != "GET") return notAllowed(request, "GET, HEAD");
    // The path is only a key into this table and is never joined to a file name, so a new page
    // needs an entry here. Names starting with ":/" are Qt resources built into the program, which
    // is why a failed open below is answered with 500.
    static const QHash<QString, std::pair<const char*, QByteArray>> files{
        {QStringLiteral("/"), {":/web/index.html", "text/html; charset=utf-8"}},
        {QStringLiteral("/index.html"), {":/web/index.html", "text/html; charset=utf-8"}},
        {QStringLiteral("/app.js"), {":/web/app.js", "text/javascript; charset=utf-8"}},
        {QStringLiteral("/style.css"), {":/web/style.css", "text/css; charset=utf-8"}},
        {QStringLiteral("/openapi.json"), {":/web/openapi.json", "application/json"}},
    };
    const auto it = files.constFind(request.path);
    if (it == files.cend()) return Response::error(404, QStringLiteral("no such page"));
    QFile f(QLatin1String(it->first));
    if (!f.open(QIODevice::ReadOnly))
        return Response::error(500, QStringLiteral("the page is missing from the program"));
    Response r;
    r.contentType = it->second;
    r.body = f.readAll();
    // With 'self' as the default, browsers refuse inline scripts and styles, so the page's code
    // has to stay in app.js and style.css.
    r.addHeader("Content-Security-Policy",
                "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    r.addHeader("X-Frame-Options", "DENY");
    r.addHeader("Referrer-Policy", "no-referrer");
    return r;
}
