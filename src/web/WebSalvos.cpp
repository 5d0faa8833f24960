// The salvos of /api/v1: the list, saving the live map as a salvo, and a
// recall, whose progress and outcome are pushed to the event stream; with
// each salvo whether the live map matches it, pushed as it changes.
#include "control/Salvos.h"
#include "core/System.h"
#include "web/WebJson.h"
#include "web/WebOutcome.h"
#include "web/WebService.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

namespace {

// Any mode other than 1 comes out as "listen", so the API shows one of two words whatever the
// number is.
QString salvoModeName(int mode) { return mode == 1 ? QStringLiteral("priority") : QStringLiteral("listen"); }

// `live` and `differs` of a salvo; `differs` null while the switcher's
// whole map is not known (no salvo is live then).
void addLiveness(QJsonObject& o, const SalvoLiveness::State& state)
{
    o.insert(QStringLiteral("live"), state.live);
    // A default QJsonValue is JSON null, and inserting null keeps the key, so a client finds
    // "differs" in the object even when there is no answer to give.
    o.insert(QStringLiteral("differs"), state.known ? QJsonValue(state.differs) : QJsonValue());
}

QJsonObject salvoJson(const Salvo& s, const SalvoLiveness& liveness)
{
    QJsonArray outputs;
    for (const auto& [output, o] : s.outputs) {
        QJsonArray inputs;
        for (int i : o.inputs) inputs.append(i);
        outputs.append(QJsonObject{{QStringLiteral("output"), output},
                                   {QStringLiteral("mode"), salvoModeName(o.mode)},
                                   {QStringLiteral("inputs"), inputs}});
    }
    QJsonObject o{{QStringLiteral("name"), s.name},
                  {QStringLiteral("note"), s.note},
                  {QStringLiteral("outputs"), outputs}};
    // When the liveness holds no state for this name, a default State stands in, so the salvo
    // still carries both keys. pushLiveness() does the opposite and leaves such a name out.
    addLiveness(o, liveness.state(s.name).value_or(SalvoLiveness::State{}));
    return o;
}

// The code is made from the readable text by turning spaces into hyphens: a text of "not sent"
// would become "not-sent". Rewording whyText() therefore changes the "why" values that API clients
// compare against.
QString salvoWhyName(SalvoRecall::Why why)
{
    return SalvoRecall::whyText(why).replace(QLatin1Char(' '), QLatin1Char('-'));
}

}  // namespace

// Builds the one shape used both for the "salvo-outcome" event and for "last" in the list's
// answer. It sets no "type" key; the event's handler adds that, so a key named "type" must not be
// used here.
QJsonObject RecallOutcomeJson(const SalvoRecall::Outcome& o)
{
    QJsonArray reached;
    for (int output : o.reached) reached.append(output);
    QJsonArray missed;
    for (const SalvoRecall::Missed& m : o.missed) {
        missed.append(QJsonObject{{QStringLiteral("output"), m.output},
                                  {QStringLiteral("why"), salvoWhyName(m.why)},
                                  {QStringLiteral("text"), m.text}});
    }
    return QJsonObject{
        {QStringLiteral("salvo"), o.salvo},         {QStringLiteral("origin"), o.origin},
        {QStringLiteral("outputs"), o.outputs},     {QStringLiteral("reached"), reached},
        {QStringLiteral("missed"), missed},         {QStringLiteral("takesPlanned"), o.takesPlanned},
        {QStringLiteral("takesSent"), o.takesSent}, {QStringLiteral("cancelled"), o.cancelled},
        {QStringLiteral("summary"), o.summary()}};
}

void WebService::setSalvos(Salvos* salvos)
{
    if (m_salvos != nullptr) {
        // With null for signal and slot this drops every connection from the old salvos to this
        // service, whichever they are, so a connection added below needs no line of its own here.
        disconnect(m_salvos, nullptr, this, nullptr);
        disconnect(&m_salvos->liveness(), nullptr, this, nullptr);
    }
    // Names still waiting belong to the old salvos. A timer already set may still fire after this;
    // pushLiveness() then finds no names and sends nothing.
    m_liveChanged.clear();
    m_salvos = salvos;
    if (salvos == nullptr) return;
    SalvoRecall& r = salvos->recaller();
    // The recaller is cleared just before it is connected, so setting the same salvos twice does
    // not leave two sets of handlers, which would push each recall event twice.
    disconnect(&r, nullptr, this, nullptr);
    // A preset's take is told to its token's own streams (WebPresets).
    connect(&r, &SalvoRecall::started, this, [this](const QString& salvo, int takes) {
        if (m_salvos != nullptr && m_salvos->recaller().preset()) return;
        push(QJsonObject{{QStringLiteral("type"), QStringLiteral("salvo-recall")},
                         {QStringLiteral("salvo"), salvo},
                         {QStringLiteral("takesPlanned"), takes}});
    });
    connect(&r, &SalvoRecall::progress, this, [this](int done, int planned, int output) {
        // The pointer is checked because setSalvos(nullptr) returns before it reaches the
        // recaller's connections, and the salvo's name is read through m_salvos below.
        if (m_salvos == nullptr || m_salvos->recaller().preset()) return;
        push(QJsonObject{{QStringLiteral("type"), QStringLiteral("salvo-progress")},
                         {QStringLiteral("salvo"), m_salvos->recaller().salvoName()},
                         {QStringLiteral("done"), done},
                         {QStringLiteral("planned"), planned},
                         {QStringLiteral("output"), output}});
    });
    connect(&r, &SalvoRecall::finished, this, [this](const SalvoRecall::Outcome& o) {
        // The outcome carries its own preset flag, so this handler asks nothing of the recaller or
        // of m_salvos.
        if (o.preset) return;
        QJsonObject message = RecallOutcomeJson(o);
        message.insert(QStringLiteral("type"), QStringLiteral("salvo-outcome"));
        push(message);
    });
    // The salvos whose state changed in one turn of the event loop go out as
    // one event (the link going down changes every salvo at once).
    connect(&salvos->liveness(), &SalvoLiveness::changed, this, [this](const QString& name) {
        // A salvo that flips several times before the event goes out is listed once; its state is
        // not kept here but read when the event is built.
        if (!m_liveChanged.contains(name)) m_liveChanged << name;
        // The first name sets the timer and later names just join the list: with 40 salvos
        // changing at once, 39 find the size above 1. The same name reported again while it is
        // alone sets a second timer, whose call finds the list empty and pushes nothing.
        if (m_liveChanged.size() == 1) QTimer::singleShot(0, this, &WebService::pushLiveness);
    });
    // The event carries the full list of names, not what was added or removed, so a client can
    // replace its own list and drop the salvos that are gone.
    connect(salvos, &Salvos::changed, this, [this] {
        if (m_salvos == nullptr) return;
        QJsonArray names;
        for (const Salvo& s : m_salvos->list()) names.append(s.name);
        push(QJsonObject{{QStringLiteral("type"), QStringLiteral("salvos")},
                         {QStringLiteral("names"), names}});
    });
}

void WebService::pushLiveness()
{
    // The list is emptied before anything else, also when there are no salvos. If names stayed in
    // it, its size would not come back to 1 and no further timer would be set.
    const QStringList names = std::exchange(m_liveChanged, {});
    if (m_salvos == nullptr) return;
    const SalvoLiveness& liveness = m_salvos->liveness();
    QJsonArray states;
    for (const QString& name : names) {
        // The state is taken now rather than at the signal, so a salvo that changed and changed
        // back within the turn is reported as it stands at the end.
        const std::optional<SalvoLiveness::State> state = liveness.state(name);
        if (!state) continue;  // deleted since; the "salvos" event tells
        QJsonObject o{{QStringLiteral("name"), name}};
        addLiveness(o, *state);
        states.append(o);
    }
    // Every name may have been skipped, or the list was already empty; an event without salvos
    // would tell clients nothing.
    if (states.isEmpty()) return;
    push(QJsonObject{{QStringLiteral("type"), QStringLiteral("salvo-live")},
                     {QStringLiteral("mapKnown"), liveness.mapKnown()},
                     {QStringLiteral("salvos"), states}});
}

// Both resources check in the same order: method (405), role, whether there are salvos at all
// (503), then what was asked for. A caller without the role is thus refused before learning
// anything about the salvos.
WebService::Response WebService::salvosApi(const HttpRequest& request, const Auth& auth,
                                           const QHostAddress& peer)
{
    // The name is a single path segment of 1 to 64 characters without a slash. The expression is
    // static so that it is compiled once, not for each request.
    static const QRegularExpression recallPath(QStringLiteral("^/api/v1/salvos/([^/]{1,64})/recall$"));
    const QString& path = request.path;
    const QByteArray& method = request.method;
    // Binds what stays the same for this request, leaving the method and the lowest role to each
    // route. On false the answer to send is already in the refusal.
    const auto allowed = [&](const char* wanted, WebRole role, Response* refusal) {
        return permits(request, auth, peer, wanted, role, refusal);
    };
    Response refusal;
    if (path == QLatin1String("/api/v1/salvos")) {
        // HEAD is offered in Allow but not tested for, because answer() has turned it into GET
        // before the request gets here.
        if (method != "GET" && method != "POST") return notAllowed(request, "GET, HEAD, POST");
        if (method == "GET") {
            if (!allowed("GET", WebRole::Monitor, &refusal)) return refusal;
            if (m_salvos == nullptr)
                return Response::error(503, QStringLiteral("salvos are not available in this run"));
            DbError err;
            QJsonArray list;
            for (const Salvo& s : m_salvos->list(&err)) list.append(salvoJson(s, m_salvos->liveness()));
            // The error is looked at only after the loop, since list() reports it while returning
            // its rows; whatever was gathered by then is dropped in favour of the 503.
            if (err.isSet()) return Response::error(503, err.description);
            const SalvoRecall& r = m_salvos->recaller();
            QJsonObject recall{{QStringLiteral("running"), r.running()}};
            // Four cases follow: a preset under way shows only that it is one, without name or
            // counts; a salvo under way shows its name and progress; an idle recaller shows its
            // last outcome if that names a salvo; otherwise "running" stands alone as false.
            if (r.running() && r.preset()) {
                recall.insert(QStringLiteral("preset"), true);  // a token's preset being taken
            } else if (r.running()) {
                recall.insert(QStringLiteral("salvo"), r.salvoName());
                recall.insert(QStringLiteral("done"), r.takesDone());
                recall.insert(QStringLiteral("planned"), r.takesPlanned());
            } else if (!r.lastOutcome().salvo.isEmpty()) {
                recall.insert(QStringLiteral("last"), RecallOutcomeJson(r.lastOutcome()));
            }
            return Response::json(200,
                                  QJsonObject{{QStringLiteral("salvos"), list},
                                              {QStringLiteral("mapKnown"), m_salvos->liveness().mapKnown()},
                                              {QStringLiteral("recall"), recall}});
        }
        if (!allowed("POST", WebRole::Operator, &refusal)) return refusal;
        if (m_salvos == nullptr)
            return Response::error(503, QStringLiteral("salvos are not available in this run"));
        QJsonObject body;
        QString bad;
        // Only "name" is in the list of required fields. The others may be absent and then read as
        // Qt's defaults: an empty note, an empty array of outputs, and false for "replace".
        if (!WebJson::object(request.body,
                             {{QStringLiteral("name"), WebJson::Type::String},
                              {QStringLiteral("note"), WebJson::Type::String},
                              {QStringLiteral("outputs"), WebJson::Type::IntegerList},
                              {QStringLiteral("replace"), WebJson::Type::Boolean}},
                             {QStringLiteral("name")}, &body, &bad))
            return Response::error(400, bad);
        const QString name = body.value(QStringLiteral("name")).toString();
        const QString noteText = body.value(QStringLiteral("note")).toString();
        if (const QString p = SalvoRules::nameProblem(name); !p.isEmpty()) return Response::error(400, p);
        if (const QString p = SalvoRules::noteProblem(noteText); !p.isEmpty()) return Response::error(400, p);
        QList<int> outputs;
        // The live map's size sets the range, so outputs count from 1: with 64 entries, 0 and 65
        // are both answered with 400.
        const int channels = m_sys.m.XpointMap.size();
        for (const QJsonValue& v : body.value(QStringLiteral("outputs")).toArray()) {
            const int o = v.toInt();
            if (o < 1 || o > channels)
                return Response::error(
                    400, QStringLiteral("output %1 is not a number from 1 to %2").arg(o).arg(channels));
            if (!outputs.contains(o)) outputs << o;
        }
        // An absent list and an empty one both leave `outputs` empty, which stands for every
        // output. Without this check a body with "outputs": [] would save the whole map.
        if (body.contains(QStringLiteral("outputs")) && outputs.isEmpty())
            return Response::error(
                400, QStringLiteral("\"outputs\" names no output; leave it out for every output"));
        // Together with the duplicate check this brings the list to one form: [5, 2, 5] is passed
        // on as [2, 5].
        std::sort(outputs.begin(), outputs.end());
        const Salvos::Result r =
            m_salvos->saveLive(name, noteText, outputs, body.value(QStringLiteral("replace")).toBool(),
                               actorOf(auth, peer).origin);
        // The error is tested before `done`, so a save that failed answers 500 and one that was
        // refused answers 409 with its reason.
        if (r.error.isSet()) return Response::error(500, r.problem());
        if (!r.done) return Response::error(409, r.refusal);
        Salvo saved;
        (void)m_salvos->find(name, &saved);  // just stored; an empty body would only mean it went since
        return Response::json(201,
                              QJsonObject{{QStringLiteral("salvo"), salvoJson(saved, m_salvos->liveness())}});
    }
    if (const auto m = recallPath.match(path); m.hasMatch()) {
        if (method != "POST" && method != "DELETE") return notAllowed(request, "POST, DELETE");
        // One path serves both directions: POST starts the recall and DELETE cancels it, each for
        // an operator or above.
        const bool cancel = method == "DELETE";
        if (!allowed(cancel ? "DELETE" : "POST", WebRole::Operator, &refusal)) return refusal;
        if (m_salvos == nullptr)
            return Response::error(503, QStringLiteral("salvos are not available in this run"));
        Salvo s;
        // The lookup comes before either action, so cancelling an unknown salvo gives 404 rather
        // than 409. From here on the stored name is used, not the text from the path.
        if (!m_salvos->find(m.captured(1), &s))
            return Response::error(404, QStringLiteral("there is no salvo \"%1\"").arg(m.captured(1)));
        QString why;
        if (cancel) {
            // The take on its way is still followed; the outcome event comes after it.
            if (!m_salvos->cancelRecall(s.name, actorOf(auth, peer).origin, &why))
                return Response::error(409, why);
            // 202 because cancelling has been accepted but not completed; the two counts show how
            // far the recall had come.
            return Response::json(
                202, QJsonObject{{QStringLiteral("salvo"), s.name},
                                 {QStringLiteral("state"), QStringLiteral("cancelling")},
                                 {QStringLiteral("takesDone"), m_salvos->recaller().takesDone()},
                                 {QStringLiteral("takesPlanned"), m_salvos->recaller().takesPlanned()}});
        }
        // The answer confirms only that the recall began. How it goes on reaches clients through
        // the events wired in setSalvos(), not through this response.
        if (!m_salvos->recaller().start(s, actorOf(auth, peer), &why)) return Response::error(409, why);
        return Response::json(
            202, QJsonObject{{QStringLiteral("salvo"), s.name},
                             {QStringLiteral("state"), QStringLiteral("recalling")},
                             {QStringLiteral("takesPlanned"), m_salvos->recaller().takesPlanned()}});
    }
    // Paths that fit neither form end here, such as a recall whose name segment is longer than 64
    // characters.
    return Response::error(404, QStringLiteral("no such resource"));
}
