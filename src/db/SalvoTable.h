#pragma once

#include "db/DbError.h"
#include "db/Salvo.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

// The table Salvos of the configuration database: one row per salvo, kept in
// the file with the stations, so backups, restore, Save As and Open carry it.
// Downloads to the switcher never read it.
//
//   Name         the salvo's name (at most 32 characters, unique whatever
//                the case)
//   Notes        its note (at most 128)
//   Outputs      a flag string: character o is "1" when the salvo covers
//                output o
//   Modes        a flag string: character o is "1" when output o carries
//                calls or priority listens
//   Crosspoints  the inputs of every output, row by row: character
//                64 * (o - 1) + i is "1" when output o hears input i
//
// Flag strings are written 64 characters to a row as the program writes
// every flag string; a shorter one reads as "0" beyond its end.
namespace SalvoTable {

inline constexpr const char* kTable = "Salvos";
inline constexpr int kStride = 64;  // characters of one output's row in Crosspoints

const QStringList& fields();
// The most characters a field holds.
int longest(const QString& field);
// Whether a field is a flag string (only "0" and "1").
bool isFlags(const QString& field);

QString createSql();
QString indexSql();

// Makes the table in a database that has none (a configuration made before
// salvos were kept); a database that has it is left as it is.
bool ensure(const QSqlDatabase& db, DbError* error);

// Every salvo, by name (case-insensitive order).
bool readAll(const QSqlDatabase& db, std::vector<Salvo>* out, DbError* error);
// The salvo of that name, whatever its case; `found` false when none.
bool read(const QSqlDatabase& db, const QString& name, Salvo* out, bool* found, DbError* error);
bool names(const QSqlDatabase& db, QStringList* out, DbError* error);
int count(const QSqlDatabase& db, DbError* error);

// Stores each salvo, in place of one of the same name (whatever its case),
// all in one transaction: nothing changes on failure. The salvo named
// `replacing`, when given, goes in the same transaction (an edit that
// renames).
bool write(const QSqlDatabase& db, const std::vector<Salvo>& salvos, DbError* error,
           const QString& replacing = {});
// False with `error` unset when there is no salvo `from`.
bool rename(const QSqlDatabase& db, const QString& from, const QString& to, DbError* error);
bool remove(const QSqlDatabase& db, const QString& name, DbError* error);

// The row's fields of a salvo and back (for copies between databases).
QString outputsFlags(const Salvo& s);
QString modesFlags(const Salvo& s);
QString crosspointFlags(const Salvo& s);
Salvo fromFields(const QString& name, const QString& note, const QString& outputs, const QString& modes,
                 const QString& crosspoints);

}  // namespace SalvoTable
