#pragma once

#include "db/DbError.h"

#include <QSqlDatabase>
#include <QString>

// One named SQLite connection to a file, removed again when it goes out of
// scope. Several may be open on the same file at once (the labels grid has a
// connection of its own); each sees what the others have stored.
class SqlConnection {
public:
    // ExistingOnly never makes a file: a connection to a database that has
    // gone fails instead of leaving an empty one in its place.
    enum class Mode { OpenOrCreate, ExistingOnly };
    explicit SqlConnection(QString path, Mode mode = Mode::OpenOrCreate);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Opens the file and checks that it is a database.
    bool open(DbError* error);
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;
    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QString m_name;
};
