#pragma once

#include "db/DbError.h"
#include "db/LabelsCsv.h"
#include "db/Salvo.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

class ConfigDatabase;

// The salvos as a CSV file for spreadsheets, in the manner of the label
// file (UTF-8, a byte order mark, text cells a spreadsheet would take for a
// formula written with a ' in front): the header
// "Salvo,Note,Output,Mode,Inputs", one line per output of each salvo, Mode
// "Listen" or "Priority" (the switcher's talk and listen connections, or
// its calls and priority listens), Inputs the numbers of the inputs the
// output hears separated by blanks (empty: the output is silent).
//
// An import is checked line by line before anything is written: a file with
// one wrong line changes nothing and names every wrong line. A good file is
// stored as one change, preceded by a backup: its salvos take the place of
// those of the same name, the others stay.
namespace SalvosCsv {

inline constexpr const char* kHeader = "Salvo,Note,Output,Mode,Inputs";
inline constexpr const char* kListen = "Listen";
inline constexpr const char* kPriority = "Priority";
// Every salvo the table keeps, each covering every output, takes some 4 MB.
inline constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

using LabelsCsv::LineError;

struct Checked {
    std::vector<Salvo> salvos;      // in the order the file names them first
    std::vector<LineError> errors;  // the first LabelsCsv::kListedProblems, in line order
    qint64 unlisted = 0;
    bool refused() const { return !errors.empty(); }
    qint64 wrongLines() const { return static_cast<qint64>(errors.size()) + unlisted; }
};

// Every salvo of the table, by name, as a file.
bool exportFile(const QSqlDatabase& db, QByteArray* bytes, DbError* error);
QByteArray fileOf(const std::vector<Salvo>& salvos);

// Checks file content for a switcher of `channels` outputs and inputs.
Checked check(const QByteArray& bytes, int channels, const std::function<bool()>& canceled = {});

struct FileCheck {
    Checked checked;
    DbError error;         // the file could not be read
    qint64 tooLarge = -1;  // the size of a file over kMaxFileBytes (nothing was read)
};
FileCheck checkFile(const QString& path, int channels, const std::function<bool()>& canceled = {});

struct ImportResult {
    std::vector<LineError> errors;  // the file was refused: nothing changed
    qint64 unlisted = 0;
    qint64 tooLarge = -1;
    QString refusal;  // the table would hold more salvos than are kept: nothing changed
    DbError error;    // reading, the backup or the store failed: nothing changed
    int changedSalvos = 0;
    QString backup;
    bool done() const { return errors.empty() && tooLarge < 0 && refusal.isEmpty() && !error.isSet(); }
};

// Keeps the configuration in use as a backup and stores every salvo of a
// checked file that differs from the one of its name, in one transaction.
// A file that matches what is stored changes nothing and makes no backup.
ImportResult store(ConfigDatabase& db, const FileCheck& file);
ImportResult importFile(ConfigDatabase& db, const QString& path, int channels);

}  // namespace SalvosCsv
