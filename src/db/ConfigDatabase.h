#pragma once

#include "db/DbError.h"
#include "db/SqlConnection.h"
#include "db/TableCursor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

struct System;

// The open configuration database of a run: the working copy
// "WorkingDb.md$" beside the master "Tolk.mdb", its connection and the two
// shared cursors. The master is never opened; it is replaced from the
// working copy at shutdown.
class ConfigDatabase {
public:
    // Gives the file a missing master starts as (the bytes
    // CreateConfigDatabase writes, made at build time); asked for only on a
    // first run. Without it a missing master is built table by table.
    using ImageSource = std::function<QByteArray()>;
    explicit ConfigDatabase(QString appPath, ImageSource defaultImage = {});
    ~ConfigDatabase();
    ConfigDatabase(const ConfigDatabase&) = delete;
    ConfigDatabase& operator=(const ConfigDatabase&) = delete;

    QString masterPath() const;
    QString workingPath() const;

    // Creates the master when missing, replaces any stale working copy by a
    // fresh copy of the master and opens it with both cursors on their first
    // row. With a default image the working copy of a first run is written
    // from it and the master from the same bytes on a thread of its own:
    // syncing it to the disk would hold start-up for tens of milliseconds.
    bool open(DbError* error);
    bool isOpen() const { return m_conn && m_conn->isOpen(); }
    // Also waits for a master still being written.
    void close();

    QSqlDatabase connection() const;
    TableCursor& stations() { return *m_stations; }
    TableCursor& dbInfo() { return *m_dbInfo; }
    // Another connection to the working copy (the labels grid has its own).
    std::unique_ptr<SqlConnection> openSecondConnection(DbError* error) const;

    struct SaveResult {
        bool saved = false;    // the master now holds the working copy
        QString recoveryPath;  // set when the edits were kept elsewhere instead
        DbError error;
    };
    // Closes everything, then replaces the master atomically from the working
    // copy and deletes the working copy. When the master cannot be replaced,
    // the working copy is kept under a recovery name (beside the master, or
    // in the per-user data folder when the program folder is not writable).
    SaveResult saveBack();

    // For tests: runs on the writer thread just before it writes a new master.
    void setBeforeMasterWrite(std::function<void()> hook) { m_beforeMasterWrite = std::move(hook); }

private:
    void startMasterWrite(QByteArray image);
    void finishMasterWrite();

    QString m_appPath;
    ImageSource m_defaultImage;
    // Writes a first run's master from the image; joined before anything
    // else touches the master. A failure needs no handling of its own: the
    // master is written again from the working copy at shutdown.
    std::thread m_masterWriter;
    std::function<void()> m_beforeMasterWrite;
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
