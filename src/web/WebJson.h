#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The strict reading of a request body: one JSON object whose fields are
// the ones named, each of its type; an unknown field, a wrong type or a
// missing required field is refused with the reason.
namespace WebJson {

enum class Type : uint8_t {
    String,
    Integer,
    Boolean,
    IntegerList,  // an array of at most kMaxListItems integers
};
inline constexpr int kMaxListItems = 1024;
using Fields = QList<QPair<QString, Type>>;

bool object(const QByteArray& body, const Fields& fields, const QStringList& required, QJsonObject* out,
            QString* problem);

}  // namespace WebJson
