/*
 * Translates between BER bytes and the Glow requests and elements that a provider deals with.
 * Decoding is a recursive walk: elements() goes through a collection, element() works out the path
 * of each item and hands values, connections and commands to their own methods, and these append
 * to one shared list of requests. A fault anywhere discards the whole list, so a message is taken
 * completely or not at all. Encoding works from the inside out: the contents functions build sets,
 * numbered() or qualified() wraps them in an element, child() makes that a collection item and
 * root() closes the message.
 */
#include "ember/Glow.h"

#include "ember/Ber.h"

#include <algorithm>
#include <limits>

namespace Glow {

namespace {

using Ber::Element;
using Ber::Reader;

constexpr Ber::Tag app(Type t) { return Ber::application(static_cast<uint32_t>(t)); }

// Walks one payload; the first fault ends the walk.
class RequestWalk {
public:
    // The limit bounds the requests of one message, and also the connections within a single
    // request.
    RequestWalk(const QByteArray& payload, int maxRequests) : m_r(payload), m_max(maxRequests) {}

    Decoded run()
    {
        // The outer element must span the whole payload, so bytes after it are a fault just like a
        // wrong tag.
        const QByteArray& data = m_r.data();
        const auto top = m_r.read(0, data.size());
        if (!top || top->next != data.size() || top->tag != app(Type::Root))
            return fail(QStringLiteral("not a Glow root"));
        const auto collection = m_r.inner(*top);
        if (!collection) return fail(QStringLiteral("a Glow root without one collection"));
        if (collection->tag != app(Type::RootElementCollection)) {
            // Streams and invocation results: nothing a provider is asked.
            m_out.ok = true;
            // The walk succeeds with an empty request list, so the caller sees a valid message
            // that asks for nothing.
            return m_out;
        }
        // The problem was already noted by bad() further down. Passing it to fail() clears the
        // requests gathered before the fault, so three good requests followed by a broken one give
        // none.
        if (!elements(*collection, {}, 1)) return fail(m_out.problem);
        m_out.ok = true;
        return std::move(m_out);
    }

private:
    Decoded fail(const QString& problem)
    {
        m_out.ok = false;
        m_out.problem = problem;
        m_out.requests.clear();
        return m_out;
    }
    bool bad(const QString& problem)
    {
        // The first problem is kept, since it is nearest to the cause. The result is always false,
        // so that callers can note the fault and leave in one statement.
        if (m_out.problem.isEmpty()) m_out.problem = problem;
        m_out.ok = false;
        return false;
    }
    bool add(Request r)
    {
        // The test comes before the append: with a limit of 2 the third request is the one
        // refused.
        if (static_cast<int>(m_out.requests.size()) >= m_max)
            return bad(QStringLiteral("more than %1 requests in one message").arg(m_max));
        m_out.requests.push_back(std::move(r));
        return true;
    }

    // A collection (root or element collection) of [0] { element }.
    bool elements(const Element& collection, const Path& parent, int depth)
    {
        // The depth counts BER levels rather than tree levels. The collection is read at depth,
        // its items at depth + 1 and the element in each at depth + 2; with the two levels of a
        // children field, each tree level costs four. A top element is walked at depth 3, its
        // child at 7.
        const auto items = m_r.children(collection, depth);
        if (!items) return bad(QStringLiteral("a broken element collection"));
        for (const Element& item : *items) {
            if (item.tag != Ber::context(0))
                return bad(QStringLiteral("an element collection item without [0]"));
            const auto e = m_r.inner(item, depth + 1);
            if (!e) return bad(QStringLiteral("an empty element collection item"));
            if (!element(*e, parent, depth + 2)) return false;
        }
        return true;
    }

    std::optional<int> number(const Element& field, int depth)
    {
        const auto v = m_r.inner(field, depth);
        if (!v) return std::nullopt;
        const auto n = m_r.integerOf(*v);
        // Numbers of elements, targets, commands and operations are non-negative and have to fit
        // an int; anything else gives no value, and the caller names the fault.
        if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(*n);
    }

    bool element(const Element& e, const Path& parent, int depth)
    {
        // This bounds the recursion between elements() and element(), so the nesting of a message
        // cannot use up the stack.
        if (depth > Reader::kMaxDepth) return bad(QStringLiteral("elements nested too deep"));
        if (e.tag.cls != Ber::Class::Application || !e.tag.constructed)
            return bad(QStringLiteral("an element that is not a Glow type"));
        const auto type = static_cast<Type>(e.tag.number);
        const auto fields = m_r.children(e, depth);
        if (!fields) return bad(QStringLiteral("a broken element"));
        // Such numbers are skipped before the switch looks at the cast type. Like the other types
        // that are not served, they are passed over without failing the message.
        if (e.tag.number > 255) return true;
        switch (type) {
        case Type::Command: return command(*fields, parent, depth);
        case Type::Node:
        case Type::Parameter:
        case Type::Matrix:
        case Type::QualifiedNode:
        case Type::QualifiedParameter:
        case Type::QualifiedMatrix:
        case Type::Function:
        case Type::QualifiedFunction: break;
        default: return true;  // templates, streams: not served
        }
        const bool isQualified = type == Type::QualifiedNode || type == Type::QualifiedParameter ||
                                 type == Type::QualifiedMatrix || type == Type::QualifiedFunction;
        const bool isParameter = type == Type::Parameter || type == Type::QualifiedParameter;
        const bool isMatrix = type == Type::Matrix || type == Type::QualifiedMatrix;
        // The fields are only collected in the loop below and used after it, because values,
        // connections and children need the path, whatever order the fields came in. The pointers
        // refer to entries of fields, which outlives them.
        std::optional<Path> path;
        const Element* contents = nullptr;
        const Element* children = nullptr;
        const Element* connections = nullptr;
        for (const Element& f : *fields) {
            if (f.tag == Ber::context(0)) {
                if (isQualified) {
                    const auto v = m_r.inner(f, depth + 1);
                    if (v) path = m_r.relativeOidOf(*v);
                    if (!path) return bad(QStringLiteral("a qualified element without a path"));
                } else {
                    const auto n = number(f, depth + 1);
                    if (!n) return bad(QStringLiteral("an element without a number"));
                    // A plain element adds its number to its parent's path: number 4 under 1.3
                    // becomes 1.3.4. A qualified element carries its full path, and the parent's
                    // is not used.
                    path = parent;
                    path->push_back(*n);
                }
            } else if (f.tag == Ber::context(1)) {
                contents = &f;
            } else if (f.tag == Ber::context(2)) {
                children = &f;
            } else if (f.tag == Ber::context(5) && isMatrix) {
                connections = &f;
            }
        }
        if (!path) return bad(QStringLiteral("an element without a number or path"));
        // What a read carries along is the consumer's copy, not a wish.
        const bool read = children != nullptr && carriesCommand(*children, depth + 1);
        // Contents matter for parameters alone, where they can hold a value to set. Those of
        // nodes, matrices and functions are not looked at.
        if (contents != nullptr && isParameter && !read && !parameterValue(*contents, *path, depth + 1))
            return false;
        if (connections != nullptr && !read && !matrixConnections(*connections, *path, depth + 1))
            return false;
        // Children are walked last, so a value or connections set on this element stand before the
        // requests of its children in the list.
        if (children != nullptr) {
            const auto collection = m_r.inner(*children, depth + 1);
            if (!collection || collection->tag != app(Type::ElementCollection))
                return bad(QStringLiteral("children that are not an element collection"));
            if (!elements(*collection, *path, depth + 2)) return false;
        }
        return true;
    }

    // Whether the children field of an element holds a command.
    bool carriesCommand(const Element& childrenField, int depth)
    {
        // Broken children count as "no command" here and raise no fault, because element() walks
        // the same field afterwards and reports it. Only direct items are looked at, so a command
        // deeper down does not make this element a read.
        const auto collection = m_r.inner(childrenField, depth);
        if (!collection || collection->tag != app(Type::ElementCollection)) return false;
        const auto items = m_r.children(*collection, depth + 1);
        if (!items) return false;
        return std::any_of(items->begin(), items->end(), [&](const Element& item) {
            if (item.tag != Ber::context(0)) return false;
            const auto e = m_r.inner(item, depth + 2);
            return e && e->tag == app(Type::Command);
        });
    }

    // A command applies to the element that holds it, so the path is that of the parent. A command
    // directly in the root collection has an empty path.
    bool command(const std::vector<Element>& fields, const Path& path, int depth)
    {
        std::optional<int> n;
        Request r;
        r.path = path;
        for (const Element& f : fields) {
            if (f.tag == Ber::context(0)) n = number(f, depth + 1);
            // The options are decoded before the command number is judged, since the fields may
            // come in either order. A broken invocation therefore fails the message whatever the
            // command is.
            if (f.tag == Ber::context(2) && !invocation(f, &r, depth + 1)) return false;
        }
        if (!n) return bad(QStringLiteral("a command without a number"));
        switch (static_cast<CommandNumber>(*n)) {
        case CommandNumber::GetDirectory: r.kind = Request::Kind::GetDirectory; break;
        case CommandNumber::Subscribe: r.kind = Request::Kind::Subscribe; break;
        case CommandNumber::Unsubscribe: r.kind = Request::Kind::Unsubscribe; break;
        case CommandNumber::Invoke: r.kind = Request::Kind::Invoke; break;
        // A command number that is not served is ignored, and the rest of the message still
        // counts.
        default: return true;
        }
        return add(std::move(r));
    }

    // An Invoke's options: [2] Invocation { [0] id, [1] arguments }. The
    // provider's functions take no arguments; only the id is kept.
    bool invocation(const Element& field, Request* r, int depth)
    {
        const auto inv = m_r.inner(field, depth);
        if (!inv || inv->tag != app(Type::Invocation)) return bad(QStringLiteral("a broken invocation"));
        const auto parts = m_r.children(*inv, depth + 1);
        if (!parts) return bad(QStringLiteral("a broken invocation"));
        for (const Element& p : *parts) {
            if (p.tag != Ber::context(0)) continue;
            const auto v = m_r.inner(p, depth + 2);
            const auto id = v ? m_r.integerOf(*v) : std::nullopt;
            // An id may be negative, so the full int range is accepted here instead of going
            // through number(). An invocation without a [0] field is no fault and leaves the
            // request's id untouched.
            if (!id || *id < std::numeric_limits<int>::min() || *id > std::numeric_limits<int>::max())
                return bad(QStringLiteral("an invocation id that is no 32-bit integer"));
            r->invocationId = static_cast<int>(*id);
        }
        return true;
    }

    // Makes at most one request, from the first value field [2]. Contents without that field, such
    // as a description alone, are valid and ask for nothing.
    bool parameterValue(const Element& contentsField, const Path& path, int depth)
    {
        const auto s = m_r.inner(contentsField, depth);
        if (!s || s->tag != Ber::universal(Ber::Universal::Set, true))
            return bad(QStringLiteral("parameter contents that are not a set"));
        const auto fields = m_r.children(*s, depth + 1);
        if (!fields) return bad(QStringLiteral("broken parameter contents"));
        for (const Element& f : *fields) {
            if (f.tag != Ber::context(2)) continue;
            const auto v = m_r.inner(f, depth + 2);
            if (!v) return bad(QStringLiteral("a parameter value without a value"));
            Request r;
            r.kind = Request::Kind::SetValue;
            r.path = path;
            // Each reader gives a value only for its own type, so the first that succeeds decides
            // which type the request carries. A primitive universal type that none of them reads
            // still makes a request, with its value left unset.
            if (const auto i = m_r.integerOf(*v)) {
                r.value = *i;
            } else if (const auto b = m_r.booleanOf(*v)) {
                r.value = *b;
            } else if (const auto t = m_r.utf8Of(*v)) {
                r.value = *t;
            } else if (const auto d = m_r.realOf(*v)) {
                r.value = *d;
            } else if (v->tag.cls != Ber::Class::Universal || v->tag.constructed) {
                // Values of another tag class and constructed values end up here and fail the
                // message.
                return bad(QStringLiteral("a parameter value of no known type"));
            }
            return add(std::move(r));
        }
        return true;
    }

    // Gathers all connections of one matrix into a single request, so they reach the caller
    // together and in the order sent.
    bool matrixConnections(const Element& field, const Path& path, int depth)
    {
        const auto seq = m_r.inner(field, depth);
        if (!seq || seq->tag != Ber::universal(Ber::Universal::Sequence, true))
            return bad(QStringLiteral("connections that are not a sequence"));
        const auto items = m_r.children(*seq, depth + 1);
        if (!items) return bad(QStringLiteral("broken connections"));
        Request r;
        r.kind = Request::Kind::Connections;
        r.path = path;
        for (const Element& item : *items) {
            if (item.tag != Ber::context(0)) continue;
            const auto c = m_r.inner(item, depth + 2);
            if (!c || c->tag != app(Type::Connection))
                return bad(QStringLiteral("a connection of another type"));
            const auto fields = m_r.children(*c, depth + 3);
            if (!fields) return bad(QStringLiteral("a broken connection"));
            Connection conn;
            // Target 0 is valid, so the number alone cannot tell whether the field was there; the
            // flag does.
            bool hasTarget = false;
            for (const Element& f : *fields) {
                if (f.tag == Ber::context(0)) {
                    const auto n = number(f, depth + 4);
                    if (!n) return bad(QStringLiteral("a connection without a target"));
                    conn.target = *n;
                    hasTarget = true;
                } else if (f.tag == Ber::context(1)) {
                    const auto v = m_r.inner(f, depth + 4);
                    std::optional<std::vector<int>> sources;
                    // The sources are packed as the numbers of a RELATIVE-OID, the same form as a
                    // path. Sources 0 and 3 arrive as "0.3", which is a list here and not a place
                    // in the tree.
                    if (v) sources = m_r.relativeOidOf(*v);
                    if (!sources)
                        return bad(QStringLiteral("connection sources that are not a RELATIVE-OID"));
                    conn.sources = std::move(*sources);
                } else if (f.tag == Ber::context(2)) {
                    const auto n = number(f, depth + 4);
                    // number() has already refused negatives, so this leaves 0, 1 and 2 for the
                    // cast to Operation.
                    if (!n || *n > 2) return bad(QStringLiteral("a connection operation of no known kind"));
                    conn.operation = static_cast<Operation>(*n);
                    // Tells an operation that was sent from one that was left out, which
                    // conn.operation by itself does not show.
                    conn.operationGiven = true;
                }
            }
            if (!hasTarget) return bad(QStringLiteral("a connection without a target"));
            r.connections.push_back(std::move(conn));
            // All these connections count as one request in add(), so their number is held to the
            // limit here. With a limit of 2, the third connection fails the message.
            if (static_cast<int>(r.connections.size()) > m_max)
                return bad(QStringLiteral("more than %1 requests in one message").arg(m_max));
        }
        // An empty list changes nothing, so no request is made for it.
        if (r.connections.empty()) return true;
        return add(std::move(r));
    }

    Reader m_r;
    int m_max;
    Decoded m_out;
};

// Leaves the whole field out when there is nothing to put in it; a plain Ber::field() call would
// be made even for empty bytes.
QByteArray optionalField(uint32_t n, const QByteArray& v)
{
    return v.isEmpty() ? QByteArray() : Ber::field(n, v);
}

// The common frame of numbered and qualified elements, which differ only in the head: a number or
// a path. The fields are written in rising order, so the tail has to hold finished fields numbered
// above 2, such as those of matrixLists().
QByteArray element(Type type, const QByteArray& head, const QByteArray& contents,
                   const std::optional<QByteArray>& children, const QByteArray& tail)
{
    QByteArray body = Ber::field(0, head);
    if (!contents.isEmpty()) body += Ber::field(1, contents);
    // The test is whether children were given, not whether there are any. Empty bytes write an
    // empty collection, which says "no children", while no value leaves the field out and says
    // nothing about them.
    if (children) body += Ber::field(2, Ber::tlv(app(Type::ElementCollection), *children));
    body += tail;
    return Ber::tlv(app(type), body);
}

}  // namespace

Decoded decodeRequests(const QByteArray& payload, int maxRequests)
{
    return RequestWalk(payload, maxRequests).run();
}

// Integers, booleans and strings are encoded; anything else gives empty bytes. parameterContents()
// relies on this to leave the value field out for a parameter that has no value yet.
QByteArray value(const Value& v)
{
    if (const auto* i = std::get_if<int64_t>(&v)) return Ber::integer(*i);
    if (const auto* b = std::get_if<bool>(&v)) return Ber::boolean(*b);
    if (const auto* s = std::get_if<QString>(&v)) return Ber::utf8(*s);
    return {};
}

QByteArray nodeContents(const NodeContents& c)
{
    QByteArray s = Ber::field(0, Ber::utf8(c.identifier));
    if (!c.description.isEmpty()) s += Ber::field(1, Ber::utf8(c.description));
    // These two flags are optional, so false can be sent and differs from a flag that was not set.
    if (c.isRoot) s += Ber::field(2, Ber::boolean(*c.isRoot));
    if (c.isOnline) s += Ber::field(3, Ber::boolean(*c.isOnline));
    return Ber::set(s);
}

// Writes only what is set, so the same function serves a full description and a short update. A
// minimum of 0 is still written, because the test is on the optional and not on the number.
QByteArray parameterContents(const ParameterContents& c)
{
    QByteArray s;
    if (c.withIdentifier) s += Ber::field(0, Ber::utf8(c.identifier));
    if (c.description) s += Ber::field(1, Ber::utf8(*c.description));
    s += optionalField(2, value(c.value));
    if (c.minimum) s += Ber::field(3, Ber::integer(*c.minimum));
    if (c.maximum) s += Ber::field(4, Ber::integer(*c.maximum));
    if (c.access) s += Ber::field(5, Ber::integer(static_cast<int>(*c.access)));
    if (c.type) s += Ber::field(13, Ber::integer(static_cast<int>(*c.type)));
    return Ber::set(s);
}

QByteArray functionContents(const FunctionContents& c)
{
    // Arguments and results have the same form: a sequence of [0] items, each a tuple description
    // with its type and, if there is one, its name.
    const auto tuple = [](const std::vector<std::pair<ParameterType, QString>>& items) {
        QByteArray seq;
        for (const auto& [type, name] : items) {
            QByteArray item = Ber::field(0, Ber::integer(static_cast<int>(type)));
            if (!name.isEmpty()) item += Ber::field(1, Ber::utf8(name));
            seq += Ber::field(0, Ber::tlv(app(Type::TupleItemDescription), item));
        }
        return Ber::sequence(seq);
    };
    QByteArray s = Ber::field(0, Ber::utf8(c.identifier));
    if (!c.description.isEmpty()) s += Ber::field(1, Ber::utf8(c.description));
    // An empty list leaves its field out. A function with no arguments and one string result
    // "outcome" thus has field 3 with one item and no field 2.
    if (!c.arguments.empty()) s += Ber::field(2, tuple(c.arguments));
    if (!c.result.empty()) s += Ber::field(3, tuple(c.result));
    return Ber::set(s);
}

QByteArray matrixContents(const MatrixContents& c)
{
    QByteArray s = Ber::field(0, Ber::utf8(c.identifier));
    if (!c.description.isEmpty()) s += Ber::field(1, Ber::utf8(c.description));
    s += Ber::field(2, Ber::integer(static_cast<int>(c.type)));
    s += Ber::field(3, Ber::integer(static_cast<int>(c.addressing)));
    s += Ber::field(4, Ber::integer(c.targetCount));
    s += Ber::field(5, Ber::integer(c.sourceCount));
    // Each label entry pairs the path under which the label parameters are found with a
    // description. The path is absolute, so {1, 2} is written as 1.2.
    if (!c.labels.empty()) {
        QByteArray labels;
        for (const auto& [path, description] : c.labels)
            labels += Ber::field(0, Ber::tlv(app(Type::Label), Ber::field(0, Ber::relativeOid(path)) +
                                                                   Ber::field(1, Ber::utf8(description))));
        s += Ber::field(10, Ber::sequence(labels));
    }
    return Ber::set(s);
}

// The sources are written even when the list is empty, which is how a consumer learns that a
// target has lost its last source. The operation belongs to requests and is not sent; the
// disposition goes out in field 3.
QByteArray connection(const Connection& c)
{
    return Ber::tlv(app(Type::Connection), Ber::field(0, Ber::integer(c.target)) +
                                               Ber::field(1, Ber::relativeOid(c.sources)) +
                                               Ber::field(3, Ber::integer(static_cast<int>(c.disposition))));
}

// Items of a collection each sit in a [0] field, the same wrapping that elements() requires when
// it decodes. Results can be joined by appending and then passed on as children or to root().
QByteArray child(const QByteArray& e) { return Ber::field(0, e); }

QByteArray numbered(Type type, int number, const QByteArray& contents,
                    const std::optional<QByteArray>& children, const QByteArray& tail)
{
    return element(type, Ber::integer(number), contents, children, tail);
}

QByteArray qualified(Type type, const Path& path, const QByteArray& contents,
                     const std::optional<QByteArray>& children, const QByteArray& tail)
{
    return element(type, Ber::relativeOid(path), contents, children, tail);
}

// Builds the fields that follow the children of a matrix, meant as the tail of numbered() or
// qualified().
QByteArray matrixLists(const std::vector<int>& targets, const std::vector<int>& sources,
                       const std::vector<Connection>& connections, bool withConnections)
{
    // Targets and sources differ only in the type of their items: each number n becomes a [0] item
    // holding a signal whose own field 0 is n.
    const auto signalList = [](Type t, const std::vector<int>& numbers) {
        QByteArray items;
        for (int n : numbers) items += Ber::field(0, Ber::tlv(app(t), Ber::field(0, Ber::integer(n))));
        return Ber::sequence(items);
    };
    QByteArray out;
    if (!targets.empty()) out += Ber::field(3, signalList(Type::Target, targets));
    if (!sources.empty()) out += Ber::field(4, signalList(Type::Source, sources));
    // The connections have a flag of their own, unlike the two lists above, so that an empty list
    // can be sent as an empty sequence and is not mistaken for "not included".
    if (withConnections) {
        QByteArray items;
        for (const Connection& c : connections) items += Ber::field(0, connection(c));
        out += Ber::field(5, Ber::sequence(items));
    }
    return out;
}

// Adds the two outer layers that run() expects when it reads a message. The children have to be
// wrapped by child() already.
QByteArray root(const QByteArray& children)
{
    return Ber::tlv(app(Type::Root), Ber::tlv(app(Type::RootElementCollection), children));
}

// An invocation result sits directly under the root, without an element collection, so root()
// cannot be used for it.
QByteArray invocationResult(const std::optional<int>& invocationId, bool success,
                            const std::vector<Value>& result)
{
    QByteArray body;
    // The id lets the consumer match the answer to its Invoke. When the call carried none, the
    // field is left out and no number is made up.
    if (invocationId) body += Ber::field(0, Ber::integer(*invocationId));
    body += Ber::field(1, Ber::boolean(success));
    if (!result.empty()) {
        QByteArray values;
        // The values go out in the order given and carry no names, so they have to follow the
        // order of the result items in functionContents().
        for (const Value& v : result) values += Ber::field(0, value(v));
        body += Ber::field(2, Ber::sequence(values));
    }
    return Ber::tlv(app(Type::Root), Ber::tlv(app(Type::InvocationResult), body));
}

}  // namespace Glow
