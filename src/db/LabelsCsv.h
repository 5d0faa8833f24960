#pragma once

#include "core/Csv.h"
#include "db/DbError.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

class ConfigDatabase;

// The station labels as a CSV file for spreadsheets: UTF-8, the header
// "Station,Label,Input Label,Hidden,Notes", one line per Stations row,
// Hidden as "Yes" or "No". An import is checked line by line before anything
// is written and is stored as one change, preceded by a backup.
//
// A text cell that a spreadsheet would take for a formula (it starts with
// =, +, -, @, a tab or a CR) is written with a ' in front, which the
// spreadsheet shows as text; a cell that starts with ' is written with one
// more when what follows its 's would be taken for a formula. Reading
// removes exactly that one ', so every text goes out and comes back as it
// was.
namespace LabelsCsv {

inline constexpr const char* kHeader = "Station,Label,Input Label,Hidden,Notes";
inline constexpr int kLabelLength = 8;
inline constexpr int kNotesLength = 128;
// Far above any label file (every station's labels and notes take some
// 40 KB): a larger file is refused before it is read.
inline constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Wrong lines listed in a refusal; the rest are counted.
inline constexpr int kListedProblems = Csv::kListedProblems;

// A text as a cell a spreadsheet shows as text, and back.
QString inertCell(const QString& text);
QString cellText(const QString& cell);

struct Row {
    int station = 0;
    QString label;
    QString inLabel;
    bool hidden = false;
    QString notes;
    bool operator==(const Row&) const = default;
};

using Csv::LineError;

struct Checked {
    std::vector<Row> rows;
    std::vector<LineError> errors;  // the first kListedProblems, in line order
    qint64 unlisted = 0;            // wrong lines beyond those listed
    // Rows are to be used only when there is no wrong line.
    bool refused() const { return !errors.empty(); }
    qint64 wrongLines() const { return static_cast<qint64>(errors.size()) + unlisted; }
};

// The rows of the Stations table in station order, as a file.
bool exportFile(const QSqlDatabase& db, QByteArray* bytes, DbError* error);

// Checks file content against a table of `labelCount` rows. `canceled`,
// when given, is asked now and then; true ends the check early.
Checked check(const QByteArray& bytes, int labelCount, const std::function<bool()>& canceled = {});

// A file read and checked: touches no database, so it may run on any thread.
struct FileCheck {
    Checked checked;
    DbError error;         // the file could not be read
    qint64 tooLarge = -1;  // the size of a file over kMaxFileBytes (then nothing was read)
};
FileCheck checkFile(const QString& path, int labelCount, const std::function<bool()>& canceled = {});

struct ImportResult {
    std::vector<LineError> errors;  // the file was refused: nothing changed
    qint64 unlisted = 0;            // wrong lines beyond those in `errors`
    qint64 tooLarge = -1;           // the file was too large: nothing read, nothing changed
    DbError error;                  // reading, the backup or the store failed: nothing changed
    int changedRows = 0;            // rows that now hold what the file says
    QString backup;                 // the backup made before the change
    bool done() const { return errors.empty() && tooLarge < 0 && !error.isSet(); }
};

// Keeps the configuration in use as a backup and stores every row of a
// checked file that differs, in one transaction. A file that matches what
// is stored changes nothing and makes no backup. On the database's thread.
ImportResult store(ConfigDatabase& db, const FileCheck& file);

// checkFile, then store.
ImportResult importFile(ConfigDatabase& db, const QString& path, int labelCount);

}  // namespace LabelsCsv
