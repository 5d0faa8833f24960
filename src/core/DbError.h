#pragma once

#include "core/ErrorText.h"

#include <QString>

// A failure of the storage engine or of a file operation: the platform's
// number and text, as messages show them after "Error # ".
struct DbError {
    long long number = 0;
    QString description;

    bool isSet() const { return number != 0 || !description.isEmpty(); }
};

// "<first>" CR "Error # <number> - <description>": the numbered error text of
// every message about a failed store or file operation.
inline QString errorLines(const QString& first, const DbError& e)
{
    return ErrorText::errorLines(first, e.number, e.description);
}
