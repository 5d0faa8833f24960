/*
 * Settles which folder holds a run's activity log and writes the run's first and last records into
 * the log it is handed.
 */
#include "app/RunRecord.h"

#include "app/ActivityLog.h"
#include "app/DataFolder.h"
#include "app/Version.h"

namespace RunRecord {

QString activityFolder(const DataFolder& data)
{
    return data.kind == DataFolder::Kind::Explicit ? data.path : ActivityLog::userFolder();
}

void started(ActivityLog& log, Program program, const DataFolder& data)
{
    const QString service =
        program == Program::Service ? QStringLiteral(" (the service orvtolkd)") : QString();
    // All four texts go into one arg call, so a "%1" within the path is not taken for a
    // placeholder.
    log.append(QStringLiteral("Program"),
               QStringLiteral("Started, version %1%2, configuration in %3 (%4)")
                   .arg(QString::fromLatin1(kOrvVersion), service, data.path, data.reason()));
}

void ended(ActivityLog& log) { log.append(QStringLiteral("Program"), QStringLiteral("Ended")); }

}  // namespace RunRecord
