#pragma once

#include "app/CommandLine.h"

#include <QString>

class ActivityLog;
struct DataFolder;

// What the desktop program and the service both keep of a run, decided in
// one place so that the two never disagree on where a run's records go.
namespace RunRecord {

// The folder of a run's activity log: the per-user data folder whatever
// folder holds the configuration; a run given --data DIR (as the service's
// unit does) keeps it there too and leaves the per-user folder alone.
QString activityFolder(const DataFolder& data);

// The first record of a run: the version, whether the service runs, and the
// folder of the configuration with the reason for it.
void started(ActivityLog& log, Program program, const DataFolder& data);
// The last record of a run that ended in order.
void ended(ActivityLog& log);

}  // namespace RunRecord
