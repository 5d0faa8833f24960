#pragma once

#include "db/DbError.h"

#include <QString>
#include <QStringList>

// The tables of the configuration database (Stations and DbInfo; Salvos is
// SalvoTable's), their fields and the content of a new database.
namespace Schema {

inline constexpr const char* kMasterName = "Tolk.mdb";
inline constexpr const char* kWorkingName = "WorkingDb.md$";
inline constexpr const char* kVersionText = "Version 2.12 - 04/17/2002";

inline constexpr int kButtons = 32;
inline constexpr int kDefaultRows = 128;
inline constexpr int kFlagLength = 64;

// "B<n> Type", "B<n> First", "B<n> Prog".
QString buttonType(int n);
QString buttonFirst(int n);
QString buttonProg(int n);

// Field names of Stations (109) and DbInfo (10), in table order.
const QStringList& stationFields();
const QStringList& dbInfoFields();

// The most characters a Text(n) field holds, n; 0 for the other fields.
int textSize(const QString& field);
// Whether a field is a Memo (a flag string in this schema).
bool isMemo(const QString& field);

// A flag string of `length` "0" characters with "1" at 1-based `position`
// (none when position is out of range).
QString flagString(int length, int position);

// Double-quoted SQL identifier for a field name (names contain spaces).
QString quoted(const QString& name);

}  // namespace Schema

// Creates a new database file at `path` with its tables, their indexes and
// the 128 default rows, replacing any file there. False with `error` set on
// failure (whatever was written stays).
bool CreateConfigDatabase(const QString& path, DbError* error);
