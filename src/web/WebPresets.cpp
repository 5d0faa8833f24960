// The preset of /api/v1: each token's selected crosspoint changes, added
// with the body of POST /api/v1/crosspoints, cleared, and taken as one
// recall, whose progress and outcome go to the token's own event streams.
#include "control/CrosspointActions.h"
#include "control/Presets.h"
#include "control/Salvos.h"
#include "core/System.h"
#include "web/WebCommands.h"
#include "web/WebEvents.h"
#include "web/WebJson.h"
#include "web/WebOutcome.h"
#include "web/WebService.h"
#include "web/WebState.h"

#include <QJsonArray>

namespace {

// Joins the preset store to the web. presetJson() makes the one form of a token's preset that HTTP
// replies and pushed "preset" messages share. setPresets() connects the store's signals, and what
// they report is passed on only to streams whose identity maps to the same key. presetApi()
// changes the store in the caller's name; what follows from a take reaches the client through
// those signals, not through the reply. The key is made of the holder's name and id, not of the
// page session, so two pages signed in with one token share one preset.
PresetKey keyOf(const WebIdentity& who) { return {Face::Web, who.holder.name, who.holder.id}; }

}  // namespace

QJsonObject WebService::presetJson(const PresetKey& whose) const
{
    QJsonArray changes;
    int marked = 0;
    // Without a store the answer keeps its shape: no changes, count 0, marked 0 and taking false.
    if (m_presets != nullptr) {
        for (const Presets::Selected& s : m_presets->selected(whose)) {
            QJsonObject c{{QStringLiteral("output"), s.xp.output},
                          {QStringLiteral("input"), s.xp.input},
                          {QStringLiteral("action"), CrosspointActionName(s.mode)},
                          {QStringLiteral("mode"), s.mode.byte}};
            // Only a change that carries a refusal has "refused" and "why". With three changes of
            // which one was refused, count is 3 and marked is 1.
            if (s.refused) {
                c.insert(QStringLiteral("refused"), *s.refused);
                c.insert(QStringLiteral("why"), RefusalReason(s.refusal));
                ++marked;
            }
            changes.append(c);
        }
    }
    // The store reports one take at a time, so its key is compared with this one: while another
    // token's preset is being taken, "taking" stays false here.
    const std::optional<PresetKey> taking = m_presets != nullptr ? m_presets->takingFor() : std::nullopt;
    return QJsonObject{{QStringLiteral("changes"), changes},
                       {QStringLiteral("count"), changes.size()},
                       {QStringLiteral("marked"), marked},
                       {QStringLiteral("taking"), taking.has_value() && *taking == whose}};
}

void WebService::setPresets(Presets* presets)
{
    // The old store's signals are cut first. Without this, setting the same store twice would push
    // each message twice.
    if (m_presets != nullptr) disconnect(m_presets, nullptr, this, nullptr);
    m_presets = presets;
    if (presets == nullptr) {
        // The empty function replaces the callback set for an earlier store.
        m_events->setOwnState({});
        return;
    }
    // A stream is told its token's preset after the whole state when there
    // is one, and always when it catches up (it may have missed a change).
    m_events->setOwnState([this](const WebIdentity& who, bool always) {
        const PresetKey k = keyOf(who);
        // An empty object means that nothing is sent. A stream that opens on an empty preset gets
        // no message, while one that has caught up gets count 0, which clears changes it may still
        // be showing. The member is read at call time, so the callback follows a later
        // setPresets().
        if (!always && (m_presets == nullptr || m_presets->selected(k).empty())) return QJsonObject{};
        QJsonObject o = presetJson(k);
        o.insert(QStringLiteral("type"), QStringLiteral("preset"));
        return o;
    });
    // Makes the filter for pushTo(). It holds its own copy of the key and picks a stream when
    // keyOf() of its identity equals that key.
    const auto owner = [](const PresetKey& k) {
        return [k](const WebIdentity& who) { return keyOf(who) == k; };
    };
    connect(presets, &Presets::changed, this, [this, owner](const PresetKey& k) {
        // keyOf() makes only Face::Web keys, so a key of another face could match no stream; here
        // and in the handlers below it is dropped before any JSON is made.
        if (k.face != Face::Web) return;
        QJsonObject o = presetJson(k);
        o.insert(QStringLiteral("type"), QStringLiteral("preset"));
        m_events->pushTo(owner(k), o);
    });
    connect(presets, &Presets::takeStarted, this, [this, owner](const PresetKey& k, int takes) {
        if (k.face != Face::Web) return;
        m_events->pushTo(owner(k), QJsonObject{{QStringLiteral("type"), QStringLiteral("preset-take")},
                                               {QStringLiteral("takesPlanned"), takes}});
    });
    connect(presets, &Presets::takeProgress, this,
            [this, owner](const PresetKey& k, int done, int planned, int output) {
                if (k.face != Face::Web) return;
                m_events->pushTo(owner(k),
                                 QJsonObject{{QStringLiteral("type"), QStringLiteral("preset-progress")},
                                             {QStringLiteral("done"), done},
                                             {QStringLiteral("planned"), planned},
                                             {QStringLiteral("output"), output}});
            });
    connect(presets, &Presets::taken, this, [this, owner](const PresetKey& k, const SalvoRecall::Outcome& o) {
        if (k.face != Face::Web) return;
        // Salvos and presets share this JSON; the type set here tells the client which of the two
        // has ended.
        QJsonObject message = RecallOutcomeJson(o);
        message.insert(QStringLiteral("type"), QStringLiteral("preset-outcome"));
        m_events->pushTo(owner(k), message);
        // The changes the gate refused stay, and the preset is no longer taking.
        QJsonObject now = presetJson(k);
        now.insert(QStringLiteral("type"), QStringLiteral("preset"));
        // Pushed after the outcome, so that the last preset a client holds is the one left by the
        // take.
        m_events->pushTo(owner(k), now);
    });
}

WebService::Response WebService::presetApi(const HttpRequest& request, const Auth& auth,
                                           const QHostAddress& peer)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    const auto allowed = [&](const char* wanted, WebRole role, Response* refusal) {
        return permits(request, auth, peer, wanted, role, refusal);
    };
    Response refusal;
    const Actor actor = actorOf(auth, peer);
    const PresetKey key = PresetKey::of(actor);
    if (path == QLatin1String("/api/v1/preset/take")) {
        // The role is checked before the store: a token below Operator gets its 403 even in a run
        // without presets.
        if (!allowed("POST", WebRole::Operator, &refusal)) return refusal;
        if (m_presets == nullptr)
            return Response::error(503, QStringLiteral("presets are not available in this run"));
        const CommandOutcome out = m_presets->take(actor);
        if (out.kind == CommandOutcome::Kind::NotConnected)
            return Response::error(409, QStringLiteral("not connected: ") + out.text);
        if (!out.sent()) return Response::error(409, out.text);
        // The answer is 202 because the recall goes on after it. "kept" is counted once take() has
        // returned, and takesPlanned falls back to 0 without salvos.
        QJsonObject o{
            {QStringLiteral("state"), QStringLiteral("taking")},
            {QStringLiteral("takesPlanned"), m_salvos != nullptr ? m_salvos->recaller().takesPlanned() : 0},
            {QStringLiteral("kept"), m_presets->count(actor)}};
        return Response::json(202, o);
    }
    // Checked up front because allowed() knows one method at a time: a PUT would otherwise reach
    // the POST check at the end and be told of POST alone.
    if (method != "GET" && method != "POST" && method != "DELETE")
        return notAllowed(request, "GET, HEAD, POST, DELETE");
    if (method == "GET") {
        if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
        if (m_presets == nullptr)
            return Response::error(503, QStringLiteral("presets are not available in this run"));
        return Response::json(200, presetJson(key));
    }
    if (method == "DELETE") {
        if (!allowed("DELETE", WebRole::Operator, &refusal)) return refusal;
        if (m_presets == nullptr)
            return Response::error(503, QStringLiteral("presets are not available in this run"));
        const QString outputText = request.queryValue(QStringLiteral("output"));
        const QString inputText = request.queryValue(QStringLiteral("input"));
        // With neither value the whole preset is cleared. With only output=5, the empty input text
        // fails toInt() and the answer is 400, so half an address does not clear everything.
        if (outputText.isEmpty() && inputText.isEmpty()) {
            m_presets->clear(actor);
            return Response::json(200, presetJson(key));
        }
        bool okOutput = false;
        bool okInput = false;
        const int output = outputText.toInt(&okOutput);
        const int input = inputText.toInt(&okInput);
        if (!okOutput || !okInput)
            return Response::error(400,
                                   QStringLiteral("\"output\" and \"input\" go together, each a number"));
        // No range check is needed before this: a pair that unselect() does not find is answered
        // with 404.
        if (!m_presets->unselect(actor, {output, input}))
            return Response::error(
                404, QStringLiteral("the preset has no change on output %1 input %2").arg(output).arg(input));
        return Response::json(200, presetJson(key));
    }
    // Only POST gets this far; GET and DELETE have returned above.
    if (!allowed("POST", WebRole::Operator, &refusal)) return refusal;
    if (m_presets == nullptr)
        return Response::error(503, QStringLiteral("presets are not available in this run"));
    // The action's mode for the crosspoint as the live map shows it now, as
    // a direct change would have it.
    const auto change = crosspointChange(request.body, &refusal);
    // crosspointChange() has already filled in the refusal with its status and reason.
    if (!change) return refusal;
    const CommandOutcome out = m_presets->select(actor, change->first, change->second);
    if (!out.sent()) return Response::error(409, out.text);
    return Response::json(200, presetJson(key));
}
