// The routes of /api/v1: what each asks of the token's role and does.
#include "control/CrosspointActions.h"
#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "core/System.h"
#include "platform/SerialPort.h"
#include "serial/FrameCodec.h"
#include "serial/Senders.h"
#include "web/WebActivity.h"
#include "web/WebCommands.h"
#include "web/WebJson.h"
#include "web/WebService.h"
#include "web/WebState.h"

#include <QJsonArray>
#include <QRegularExpression>

// Answers the API's requests. api() finds the route by its path, hands salvos and presets to their
// own handlers, and for the others goes through the same steps: permits() checks method and role,
// the body and the ranges are read, the command is given, and its outcome becomes an HTTP status.
// permits() and crosspointChange() write a complete answer to *refusal when they fail and leave it
// alone when they succeed, so the caller just returns it. The permission check has to stay ahead
// of the body and of every action in a route, or a token without the role could cause effects or
// learn details.
bool WebService::permits(const HttpRequest& request, const Auth& auth, const QHostAddress& peer,
                         const char* wanted, WebRole role, Response* refusal)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    // The method comes before the role, so a wrong method gets the same answer whatever the
    // token's role is, and is not noted in the log here.
    if (method != wanted) {
        *refusal =
            notAllowed(request, qstrcmp(wanted, "GET") == 0 ? QByteArray("GET, HEAD") : QByteArray(wanted));
        return false;
    }
    // This relies on the WebRole values rising with what a role may do: a higher role passes where
    // a lower one is enough. Reordering the enumerators would change who may use each route.
    if (auth.holder.role < role) {
        note(QStringLiteral("%1 token %2 (%3): %4 %5 refused (403): needs the role %6")
                 .arg(peer.toString(), auth.holder.name, WebRoleName(auth.holder.role),
                      QString::fromLatin1(method), path, WebRoleName(role)));
        *refusal = Response::error(403, QStringLiteral("the role %1 may not do this; it needs %2")
                                            .arg(WebRoleName(auth.holder.role), WebRoleName(role)));
        return false;
    }
    return true;
}

// Turns a body into a crosspoint and the mode to take it with, for a direct change and for a
// preset alike. A bad body or an unknown action is a 400, and a crosspoint already as asked is a
// 409. It only reads the live map; acting on the result is left to the caller.
std::optional<std::pair<Crosspoint, TakeMode>> WebService::crosspointChange(const QByteArray& body,
                                                                            Response* refusal) const
{
    QJsonObject o;
    QString bad;
    if (!WebJson::object(body,
                         {{QStringLiteral("output"), WebJson::Type::Integer},
                          {QStringLiteral("input"), WebJson::Type::Integer},
                          {QStringLiteral("action"), WebJson::Type::String}},
                         {QStringLiteral("output"), QStringLiteral("input"), QStringLiteral("action")}, &o,
                         &bad)) {
        *refusal = Response::error(400, bad);
        return std::nullopt;
    }
    const int output = o.value(QStringLiteral("output")).toInt();
    const int input = o.value(QStringLiteral("input")).toInt();
    const QString action = o.value(QStringLiteral("action")).toString();
    const int channels = WebState::channels(m_sys);
    // Outputs and inputs count from 1. This also guards the map lookup below: the && stops before
    // at() is called with a position outside the map.
    const bool inRange = output >= 1 && output <= channels && input >= 1 && input <= channels;
    // Out of range, the gate refuses it with its own words.
    const int mode = CrosspointActionMode(action, inRange && m_sys.m.XpointMap.at(output, input) == 1);
    // An unknown action is a 400 even when the crosspoint is out of range, as this is tested
    // without regard to inRange.
    if (mode == -2) {
        *refusal = Response::error(400, QStringLiteral("unknown action \"%1\"").arg(action));
        return std::nullopt;
    }
    // -1 means that there is nothing to change. It counts only in range, since out of range the
    // crosspoint was passed as not made without looking at the map.
    if (mode == -1 && inRange) {
        *refusal = Response::error(409, QStringLiteral("output %1 input %2 is already as \"%3\" asks")
                                            .arg(output)
                                            .arg(input)
                                            .arg(action));
        return std::nullopt;
    }
    // Out of range the mode may still be -1, which is raised to 0 so that TakeMode gets a usable
    // value. The crosspoint itself goes on unchanged, for the gate to refuse.
    return std::pair{Crosspoint{output, input}, TakeMode::of(std::max(mode, 0))};
}

// Routes are tried from top to bottom and each one returns, so a path that matches none reaches
// the 404 at the end. The locals declared ahead of the routes are shared by them; at most one
// route uses them per request.
WebService::Response WebService::api(const HttpRequest& request, const Auth& auth, const QHostAddress& peer)
{
    static const QRegularExpression commandPath(QStringLiteral("^/api/v1/commands/([A-Za-z0-9_-]{1,32})$"));
    // At most four digits, so toInt() on the capture cannot overflow: "/api/v1/inputs/12/gain"
    // gives 12, and a five-digit number matches no route and ends as "no such resource".
    static const QRegularExpression gainPath(QStringLiteral("^/api/v1/inputs/(\\d{1,4})/gain$"));
    static const QRegularExpression lockPath(QStringLiteral("^/api/v1/outputs/(\\d{1,4})/lock$"));
    const QString& path = request.path;
    const Actor actor = actorOf(auth, peer);
    // A reference into actor, which lives until the method returns.
    const QString& origin = actor.origin;

    // Each route: its method and the lowest role that may use it.
    const auto allowed = [&](const char* wanted, WebRole role, Response* refusal) {
        return permits(request, auth, peer, wanted, role, refusal);
    };
    Response refusal;
    QJsonObject body;
    QString bad;
    const int channels = WebState::channels(m_sys);

    // The slash in the prefix keeps a path such as "/api/v1/salvosx" from being taken for a salvo
    // route.
    if (path == QLatin1String("/api/v1/salvos") || path.startsWith(QLatin1String("/api/v1/salvos/")))
        return salvosApi(request, auth, peer);
    // Just these two paths may be passed on: presetApi() treats whatever is not the take path as
    // the preset itself.
    if (path == QLatin1String("/api/v1/preset") || path == QLatin1String("/api/v1/preset/take"))
        return presetApi(request, auth, peer);
    if (path == QLatin1String("/api/v1/me")) {
        if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
        return Response::json(200, QJsonObject{{QStringLiteral("name"), auth.holder.name},
                                               {QStringLiteral("role"), WebRoleName(auth.holder.role)}});
    }
    if (path == QLatin1String("/api/v1/state")) {
        if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
        return Response::json(200, WebState::state(m_sys, m_operatorCommands));
    }
    if (path == QLatin1String("/api/v1/crosspoints")) {
        if (!allowed("POST", WebRole::Operator, &refusal)) return refusal;
        const auto change = crosspointChange(request.body, &refusal);
        if (!change) return refusal;
        const WebCommands::Command& c = m_commands->take(change->first, change->second, actor);
        // A command refused at once is a 409 but still carries its JSON and its Location;
        // otherwise 202 says that it was accepted and can be followed under that address.
        Response r = Response::json(c.state == WebCommands::State::Refused ? 409 : 202, WebCommands::json(c));
        r.addHeader("Location", "/api/v1/commands/" + c.id.toLatin1());
        return r;
    }
    if (const auto m = commandPath.match(path); m.hasMatch()) {
        if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
        const WebCommands::Command* c = m_commands->find(m.captured(1));
        if (c == nullptr) return Response::error(404, QStringLiteral("no such command"));
        return Response::json(200, WebCommands::json(*c));
    }
    if (const auto m = gainPath.match(path); m.hasMatch()) {
        if (!allowed("PUT", WebRole::Operator, &refusal)) return refusal;
        const int input = m.captured(1).toInt();
        // The path counts inputs from 1 and GainMap from 0, so input 1 is handed to setGain() as
        // 0. The smaller of the channel count and the map's size is the limit, which keeps input -
        // 1 inside the map.
        if (input < 1 || input > std::min<int>(channels, static_cast<int>(m_sys.m.GainMap.size())))
            return Response::error(404, QStringLiteral("no input %1").arg(input));
        if (!WebJson::object(request.body, {{QStringLiteral("gain"), WebJson::Type::Integer}},
                             {QStringLiteral("gain")}, &body, &bad))
            return Response::error(400, bad);
        const int gain = body.value(QStringLiteral("gain")).toInt();
        if (gain < 0 || gain > 127)
            return Response::error(400, QStringLiteral("\"gain\" must lie between 0 and 127"));
        // In demo mode no port is needed. Otherwise a missing or closed port is answered here,
        // before the gate is asked to set anything.
        if (m_sys.m.DemoMode != 1 && (m_sys.port == nullptr || !m_sys.port->isOpen()))
            return Response::error(409, QStringLiteral("not connected: the switcher's port is closed"));
        const CommandOutcome out = m_operatorCommands.setGain(input - 1, gain, actor);
        // Both failures are a 409 and differ only in their text; any other outcome goes on to the
        // 200 below.
        if (out.kind == CommandOutcome::Kind::NotConnected)
            return Response::error(409, QStringLiteral("not connected: ") + out.text);
        if (out.kind == CommandOutcome::Kind::Refused) return Response::error(409, out.text);
        return Response::json(200,
                              QJsonObject{{QStringLiteral("input"), input}, {QStringLiteral("gain"), gain}});
    }
    if (path == QLatin1String("/api/v1/activity")) {
        if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
        // ok starts as true because toLongLong() is skipped when "since" is absent or empty; the
        // reading then starts after record 0. Text that is not a number and a negative number are
        // both a 400.
        bool ok = true;
        const QString since = request.queryValue(QStringLiteral("since"));
        const qint64 after = since.isEmpty() ? 0 : since.toLongLong(&ok);
        if (!ok || after < 0)
            return Response::error(400, QStringLiteral("\"since\" must be a record number"));
        return Response::json(200, QJsonObject{{QStringLiteral("records"), m_activity->since(after, 500)},
                                               {QStringLiteral("last"), m_activity->lastSeq()}});
    }
    if (path == QLatin1String("/api/v1/locks/confirm")) {
        if (!allowed("POST", WebRole::Engineer, &refusal)) return refusal;
        const CommandOutcome out = m_operatorCommands.confirmLocks(actor);
        if (!out.sent()) return Response::error(500, out.text);
        // unknown() is read after the confirmation, so the reply shows what it left.
        return Response::json(200, QJsonObject{{QStringLiteral("unknown"), m_locks.unknown()}});
    }
    if (const auto m = lockPath.match(path); m.hasMatch()) {
        if (!allowed("PUT", WebRole::Engineer, &refusal)) return refusal;
        const int output = m.captured(1).toInt();
        // The range is checked before the body is read, so an output that does not exist is a 404
        // whatever the body holds.
        if (output < 1 || output > channels)
            return Response::error(404, QStringLiteral("no output %1").arg(output));
        if (!WebJson::object(request.body, {{QStringLiteral("locked"), WebJson::Type::Boolean}},
                             {QStringLiteral("locked")}, &body, &bad))
            return Response::error(400, bad);
        const bool locked = body.value(QStringLiteral("locked")).toBool();
        const CommandOutcome out = m_operatorCommands.setLock(output, locked, actor);
        // The gate checks the range for itself as well, and its refusal for that is a 404 like the
        // one above; other failures are a 500.
        if (!out.sent()) return Response::error(out.refusal == Refusal::OutOfRange ? 404 : 500, out.text);
        QJsonObject o{{QStringLiteral("output"), output}, {QStringLiteral("locked"), locked}};
        // The lock is read back from the lock table, not taken from the request. When lockOf() has
        // none, as after an unlock, "by", "face" and "at" are left out.
        if (const auto lock = m_locks.lockOf(output)) {
            o.insert(QStringLiteral("by"), lock->by.name);
            o.insert(QStringLiteral("face"), FaceName(lock->by.face));
            o.insert(QStringLiteral("at"), lock->at.toString(Qt::ISODate));
        }
        return Response::json(200, o);
    }
    if (path == QLatin1String("/api/v1/sends")) {
        if (!allowed("POST", WebRole::Engineer, &refusal)) return refusal;
        if (!WebJson::object(request.body,
                             {{QStringLiteral("table"), WebJson::Type::String},
                              {QStringLiteral("station"), WebJson::Type::Integer}},
                             {QStringLiteral("table")}, &body, &bad))
            return Response::error(400, bad);
        // Not const, because the station's number is added to it further down.
        QString table = body.value(QStringLiteral("table")).toString();
        static const QStringList kTables{QStringLiteral("inhibits"), QStringLiteral("alphas"),
                                         QStringLiteral("optos"), QStringLiteral("station")};
        if (!kTables.contains(table))
            return Response::error(
                400, QStringLiteral("unknown table \"%1\": inhibits, alphas, optos or station").arg(table));
        // The two sides must agree. Table "alphas" with a station is false against true, and table
        // "station" without one is true against false; both are a 400.
        if ((table == QLatin1String("station")) != body.contains(QStringLiteral("station")))
            return Response::error(400,
                                   QStringLiteral("\"station\" goes with the table station, and only there"));
        if (!m_engineer.send)
            return Response::error(503, QStringLiteral("sends are not available in this run"));
        // Table "station" with station 3 becomes "station 3". That one text goes to the sender,
        // into the note and into the reply.
        if (body.contains(QStringLiteral("station")))
            table += QLatin1Char(' ') + QString::number(body.value(QStringLiteral("station")).toInt());
        // An empty text means that the send was started; anything else is the reason why not. The
        // note comes after this test, so only started sends are noted.
        const QString why = m_engineer.send(table, actor);
        if (!why.isEmpty()) return Response::error(409, why);
        emit m_sys.live.noted(QStringLiteral("Send"), origin + QStringLiteral(": send ") + table);
        return Response::json(202, QJsonObject{{QStringLiteral("table"), table},
                                               {QStringLiteral("state"), QStringLiteral("sending")}});
    }
    if (path == QLatin1String("/api/v1/sessions")) {
        if (!allowed("POST", WebRole::Engineer, &refusal)) return refusal;
        if (!WebJson::object(request.body, {{QStringLiteral("kind"), WebJson::Type::String}},
                             {QStringLiteral("kind")}, &body, &bad))
            return Response::error(400, bad);
        const QString kind = body.value(QStringLiteral("kind")).toString();
        // The last branch is a temporary, so the whole expression yields a std::function of its
        // own, which the const reference keeps alive until the end of the block. For an unknown
        // kind it is empty.
        const auto& start = kind == QLatin1String("retrieve")   ? m_engineer.retrieve
                            : kind == QLatin1String("download") ? m_engineer.download
                                                                : std::function<QString(const Actor&)>();
        // This must come before the test of start: an unknown kind also leaves start empty and
        // would be answered with 503 instead of 400.
        if (kind != QLatin1String("retrieve") && kind != QLatin1String("download"))
            return Response::error(400, QStringLiteral("\"kind\" is \"retrieve\" or \"download\""));
        if (!start) return Response::error(503, QStringLiteral("sessions are not available in this run"));
        const QString why = start(actor);
        if (!why.isEmpty()) return Response::error(409, why);
        emit m_sys.live.noted(
            kind == QLatin1String("retrieve") ? QStringLiteral("Retrieve") : QStringLiteral("Download"),
            origin + QStringLiteral(": ") + kind + QStringLiteral(" started"));
        return Response::json(202, QJsonObject{{QStringLiteral("kind"), kind},
                                               {QStringLiteral("state"), QStringLiteral("started")}});
    }
    // A plain GET is told how to ask. The path is listed so that it does not end in the 404 below,
    // as if there were no event stream.
    if (path == QLatin1String("/api/v1/events")) {
        if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
        return Response::error(400,
                               QStringLiteral("/api/v1/events is a WebSocket: ask with Upgrade: websocket"));
    }
    return Response::error(404, QStringLiteral("no such resource"));
}
