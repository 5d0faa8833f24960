#pragma once

#include "app/ActivityRecord.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// The records of earlier runs, read back from the log files on disk when the
// operator asks for them ("activity.log" and its rotated predecessors), so
// that nothing of them is held in memory before.
namespace ActivityHistory {

// The record a line of the log file stands for; false for a line that is
// not one (cut off by a killed run, or not of this program).
bool parseLine(const QString& line, ActivityRecord* out);

// Every record in `files` (given newest first, as the rotation numbers
// them), oldest first, numbered from 1.
std::vector<ActivityRecord> read(const QStringList& files);

// The days the records fall on, newest first.
QList<QDate> days(const std::vector<ActivityRecord>& records);

}  // namespace ActivityHistory
