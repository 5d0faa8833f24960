#pragma once

#include "db/DbError.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <vector>

class ConfigDatabase;

// The station labels as a CSV file for spreadsheets: UTF-8, the header
// "Station,Label,Input Label,Hidden,Notes", one line per Stations row,
// Hidden as "Yes" or "No". An import is checked line by line before anything
// is written and is stored as one change, preceded by a backup.
namespace LabelsCsv {

inline constexpr const char* kHeader = "Station,Label,Input Label,Hidden,Notes";
inline constexpr int kLabelLength = 8;
inline constexpr int kNotesLength = 128;

struct Row {
    int station = 0;
    QString label;
    QString inLabel;
    bool hidden = false;
    QString notes;
    bool operator==(const Row&) const = default;
};

struct LineError {
    int line = 0;
    QString reason;
};

struct Checked {
    std::vector<Row> rows;
    std::vector<LineError> errors;  // in line order; rows are to be used only when empty
};

// The rows of the Stations table in station order, as a file.
bool exportFile(const QSqlDatabase& db, QByteArray* bytes, DbError* error);

// Reads and checks a file against a table of `labelCount` rows.
Checked check(const QByteArray& bytes, int labelCount);

struct ImportResult {
    std::vector<LineError> errors;  // the file was refused: nothing changed
    DbError error;                  // reading, the backup or the store failed: nothing changed
    int changedRows = 0;            // rows that now hold what the file says
    QString backup;                 // the backup made before the change
    bool done() const { return errors.empty() && !error.isSet(); }
};

// Checks the file at `path`, keeps the configuration in use as a backup and
// stores every row that differs in one transaction. A file that matches
// what is stored changes nothing and makes no backup.
ImportResult importFile(ConfigDatabase& db, const QString& path, int labelCount);

}  // namespace LabelsCsv
