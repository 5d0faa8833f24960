#pragma once

#include <QString>

// A failure of the storage engine or of a file operation: the platform's
// number and text, as messages show them after "Error # ".
struct DbError {
    long long number = 0;
    QString description;

    bool isSet() const { return number != 0 || !description.isEmpty(); }
};

class QSqlError;
DbError toDbError(const QSqlError& e);
