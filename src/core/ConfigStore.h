#pragma once

#include <QSqlDatabase>
#include <QString>

// The configuration database in use, as the model holds it
// (SystemModel::ConfigDb): its files and its connection, for a transaction
// over many rows, a query of its own, the salvos' table and the backups. The
// db layer implements it (db/ConfigDatabase.h, which also hands the whole
// database to the views that replace or save the configuration).
class ConfigStore {
public:
    virtual ~ConfigStore() = default;

    // The master "Tolk.mdb" and the run's working copy beside it.
    virtual QString masterPath() const = 0;
    virtual QString workingPath() const = 0;
    virtual bool isOpen() const = 0;
    // The working copy's connection, the one the shared cursors read.
    virtual QSqlDatabase connection() const = 0;
};
