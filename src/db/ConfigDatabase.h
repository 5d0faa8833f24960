#pragma once

#include "core/ConfigStore.h"
#include "db/Backups.h"
#include "db/DbError.h"
#include "db/LeftWorkingCopy.h"
#include "db/SqlConnection.h"
#include "db/SqlTableCursor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

struct System;
struct SystemModel;

// The open configuration database of a run: the working copy
// "WorkingDb.md$" beside the master "Tolk.mdb", its connection and the two
// shared cursors. The master is never opened; it is replaced from the
// working copy at shutdown, and only from the very file this run made: the
// run holds that file open from the start, knows its device and inode and
// has put a mark of its own into its header (the application id, put back
// to the master's value in the copy that becomes the master).
class ConfigDatabase final : public ConfigStore {
public:
    // Gives the file a missing master starts as (the bytes
    // CreateConfigDatabase writes, made at build time); asked for only on a
    // first run. Without it a missing master is built table by table.
    using ImageSource = std::function<QByteArray()>;
    explicit ConfigDatabase(QString appPath, ImageSource defaultImage = {});
    ~ConfigDatabase() override;
    ConfigDatabase(const ConfigDatabase&) = delete;
    ConfigDatabase& operator=(const ConfigDatabase&) = delete;

    QString masterPath() const override;
    QString workingPath() const override;

    // Creates the master when missing, settles a working copy left by a run
    // that ended abnormally (LeftWorkingCopy: kept among the backups when
    // it differs from the master), makes a fresh copy of the master and
    // opens it with both cursors on their first row. With a default image the working copy of a first run is
    // written from it and the master from the same bytes on a thread of its own: syncing it to the disk would
    // hold start-up for tens of milliseconds.
    bool open(DbError* error);
    bool isOpen() const override { return m_conn && m_conn->isOpen(); }
    // Also waits for a master still being written. The run still knows its
    // working copy afterwards, for the copy-back.
    void close();

    // What open() found and did with a working copy left behind.
    const LeftWorkingCopy::Outcome& leftWorkingCopy() const { return m_left; }

    // Why the file now at workingPath() is not the working copy this run
    // made (gone, another file in its place, not marked by this run); empty
    // when it is, or when the run has none.
    QString workingCopyProblem() const;

    QSqlDatabase connection() const override;
    SqlTableCursor& stations() { return *m_stations; }
    SqlTableCursor& dbInfo() { return *m_dbInfo; }
    // Another connection to the working copy (the labels grid has its own).
    // Never makes a file: with the working copy gone or replaced it fails.
    std::unique_ptr<SqlConnection> openSecondConnection(DbError* error) const;

    struct SaveResult {
        bool saved = false;    // the master now holds the working copy
        QString recoveryPath;  // set when the edits were kept elsewhere instead
        DbError error;
        // Why the file at the working copy's name was not copied back (it is
        // not this run's working copy, or not a sound configuration); the
        // master was left as it was.
        QString refusal;
    };
    // Closes everything, then replaces the master atomically from the working
    // copy and deletes the working copy. Only the run's own working copy,
    // found sound (quick_check, both tables with the rows the run opened),
    // is copied back, and only when it differs from the master. A working
    // copy that is gone or replaced is never copied back nor touched: the
    // run's changes are copied from its open connection into the backups
    // instead. When the master cannot be replaced, the working copy is kept
    // under a recovery name (beside the master, or in the per-user data
    // folder when the program folder is not writable).
    SaveResult saveBack();

    // For tests: runs on the writer thread just before it writes a new master.
    void setBeforeMasterWrite(std::function<void()> hook) { m_beforeMasterWrite = std::move(hook); }

private:
    void startMasterWrite(QByteArray image);
    void finishMasterWrite();
    // Marks the fresh working copy and takes hold of it.
    bool takeWorkingCopy(DbError* error);
    void releaseWorkingCopy();
    // Why the closed working copy is not a sound configuration with the rows
    // the run opened; empty when it is.
    QString soundnessProblem() const;
    // The run's changes into the backups when its working copy cannot be
    // copied back: from the open connection, else from the file held open.
    QString keepRunChanges(DbError* error) const;
    // Writes the run's changes as Tolk-unsaved-*.mdb beside the master or in
    // the per-user data folder; the path written, or empty.
    QString keepUnsaved(const Backups::Writer& write) const;

    // The working copy this run made. The descriptor is held from open to
    // the end of the copy-back, so that the file is known by its inode.
    struct Identity {
        int fd = -1;
        quint64 device = 0;
        quint64 inode = 0;
        QByteArray mark;        // the header bytes this run wrote
        QByteArray masterMark;  // the master's own bytes there
        int stationRows = -1;   // as opened
        int dbInfoRows = -1;
    };
    Identity m_identity;
    LeftWorkingCopy::Outcome m_left;

    QString m_appPath;
    ImageSource m_defaultImage;
    // Writes a first run's master from the image; joined before anything
    // else touches the master. A failure needs no handling of its own: the
    // master is written again from the working copy at shutdown.
    std::thread m_masterWriter;
    std::function<void()> m_beforeMasterWrite;
    std::unique_ptr<SqlConnection> m_conn;
    std::unique_ptr<SqlTableCursor> m_stations;
    std::unique_ptr<SqlTableCursor> m_dbInfo;
};

// Opens the database of `sys` (AppPath) into `db` and sets the model's
// handles; on failure shows "Error Opening Database File" and returns false.
bool OpenConfigDatabase(System& sys, ConfigDatabase& db);

// The configuration database in use (the model's ConfigDb, which only
// OpenConfigDatabase sets), or null: for what works on the whole database
// (a configuration opened, restored or saved, the labels grid's connection).
ConfigDatabase* ConfigDatabaseInUse(const SystemModel& m);

// The copy-back at shutdown: clears the model's handles, saves `db` back and
// tells the operator when the master could not be replaced.
void SaveConfigDatabase(System& sys, ConfigDatabase& db);
