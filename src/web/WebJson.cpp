/*
 * Checks a body in three passes: it must parse to an object, each field must be known and fit its
 * type, and each required name must be there. The first problem found ends the reading.
 */
#include "web/WebJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace WebJson {

namespace {

QString typeName(Type t)
{
    switch (t) {
    case Type::String: return QStringLiteral("a string");
    case Type::Integer: return QStringLiteral("an integer");
    case Type::Boolean: return QStringLiteral("true or false");
    case Type::IntegerList: return QStringLiteral("a list of at most %1 integers").arg(kMaxListItems);
    }
    return {};
}

bool fits(const QJsonValue& v, Type t)
{
    switch (t) {
    case Type::String: return v.isString();
    case Type::Boolean: return v.isBool();
    case Type::Integer: {
        if (!v.isDouble()) return false;
        const double d = v.toDouble();
        // JSON numbers arrive as doubles: 5.0 passes, 5.5 does not. The bound of 1e9 keeps
        // accepted values within an int, so callers can use toInt() without loss.
        return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e9;
    }
    case Type::IntegerList: {
        if (!v.isArray() || v.toArray().size() > kMaxListItems) return false;
        const QJsonArray a = v.toArray();
        // An empty list passes.
        return std::all_of(a.begin(), a.end(),
                           [](const QJsonValue& item) { return fits(item, Type::Integer); });
    }
    }
    return false;
}

}  // namespace

// Writes `*out` only on success and `*problem` only on failure. A name in `fields` but not in
// `required` is optional; a required name must be in `fields` too, or no body could pass.
bool object(const QByteArray& body, const Fields& fields, const QStringList& required, QJsonObject* out,
            QString* problem)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("the body is not JSON: ") + error.errorString();
        return false;
    }
    if (!doc.isObject()) {
        *problem = QStringLiteral("the body must be a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto f = std::find_if(fields.cbegin(), fields.cend(),
                                    [&](const QPair<QString, Type>& p) { return p.first == it.key(); });
        if (f == fields.cend()) {
            *problem = QStringLiteral("unknown field \"%1\"").arg(it.key());
            return false;
        }
        if (!fits(it.value(), f->second)) {
            *problem = QStringLiteral("\"%1\" must be %2").arg(it.key(), typeName(f->second));
            return false;
        }
    }
    // A null value counts as present here, but the loop above has already refused it, since it
    // fits no type.
    for (const QString& name : required) {
        if (!o.contains(name)) {
            *problem = QStringLiteral("\"%1\" is missing").arg(name);
            return false;
        }
    }
    *out = o;
    return true;
}

}  // namespace WebJson
