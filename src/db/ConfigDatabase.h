#pragma once

#include "db/DbError.h"
#include "db/SqlConnection.h"
#include "db/TableCursor.h"

#include <QString>

#include <memory>

struct System;

// The open configuration database of a run: the working copy
// "WorkingDb.md$" beside the master "Tolk.mdb", its connection and the two
// shared cursors. The master is never opened; it is replaced from the
// working copy at shutdown.
class ConfigDatabase {
public:
    explicit ConfigDatabase(QString appPath);
    ~ConfigDatabase();
    ConfigDatabase(const ConfigDatabase&) = delete;
    ConfigDatabase& operator=(const ConfigDatabase&) = delete;

    QString masterPath() const;
    QString workingPath() const;

    // Creates the master when missing, replaces any stale working copy by a
    // fresh copy of the master and opens it with both cursors on their first
    // row.
    bool open(DbError* error);
    bool isOpen() const { return m_conn && m_conn->isOpen(); }
    void close();

    QSqlDatabase connection() const;
    TableCursor& stations() { return *m_stations; }
    TableCursor& dbInfo() { return *m_dbInfo; }
    // Another connection to the working copy (the labels grid has its own).
    std::unique_ptr<SqlConnection> openSecondConnection(DbError* error) const;

    struct SaveResult {
        bool saved = false;       // the master now holds the working copy
        QString recoveryPath;     // set when the edits were kept elsewhere instead
        DbError error;
    };
    // Closes everything, then replaces the master atomically from the working
    // copy and deletes the working copy. When the master cannot be replaced,
    // the working copy is kept under a recovery name (beside the master, or
    // in the per-user data folder when the program folder is not writable).
    SaveResult saveBack();

private:
    QString m_appPath;
    std::unique_ptr<SqlConnection> m_conn;
    std::unique_ptr<TableCursor> m_stations;
    std::unique_ptr<TableCursor> m_dbInfo;
};

// Opens the database of `sys` (AppPath) into `db` and sets the model's
// handles; on failure shows "Error Opening Database File" and returns false.
bool OpenConfigDatabase(System& sys, ConfigDatabase& db);

// The copy-back at shutdown: clears the model's handles, saves `db` back and
// tells the operator when the master could not be replaced.
void SaveConfigDatabase(System& sys, ConfigDatabase& db);
