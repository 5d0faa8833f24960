// Backups made while the clock ran ahead: pruning keeps what was just made
// and named, whatever its name says, and the ones named later than the
// clock are told once.
#include "core/System.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"
#include "support/StationStore.h"
#include "support/StoredLabel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// `count` backups named from a time a year ahead of the clock, each with
// content of its own.
QStringList aheadBackups(const QString& folder, int count)
{
    QStringList names;
    EXPECT_TRUE(QDir().mkpath(folder));
    const QDateTime ahead = QDateTime::currentDateTime().addYears(1);
    for (int i = 0; i < count; ++i) {
        const QString name =
            QStringLiteral("Tolk-%1.mdb").arg(ahead.addSecs(i).toString(QStringLiteral("yyyyMMdd-HHmmss")));
        EXPECT_TRUE(writeBytes(folder + QLatin1Char('/') + name, "ahead " + QByteArray::number(i)));
        names << name;
    }
    return names;
}

TEST(BackupsClock, TheKilledRunsEditsKeptAtStartOutliveBackupsNamedAhead)
{
    ProgramFolder f;
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        storeStationField(*f.sys.m.StationsRs, 1, QStringLiteral("Label"), QStringLiteral("KILLED"));
        db.close();  // the run ends without the copy-back
    }
    const Backups backups = Backups::besideMaster(f.master());
    const QStringList ahead = aheadBackups(backups.folder(), Backups::kKept);

    ConfigDatabase again(f.sys.m.AppPath);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, again));
    const LeftWorkingCopy::Outcome& left = again.leftWorkingCopy();
    ASSERT_EQ(left.kind, LeftWorkingCopy::Outcome::Kind::Kept);
    EXPECT_TRUE(LeftWorkingCopy::noticeText(left).contains(QFileInfo(left.backup).fileName()));
    ASSERT_TRUE(QFile::exists(left.backup));
    EXPECT_EQ(storedLabel(left.backup, 1), QStringLiteral("KILLED"));
    EXPECT_EQ(backups.list().size(), static_cast<size_t>(Backups::kKept));
    EXPECT_FALSE(QFile::exists(backups.folder() + ahead.first()));  // the oldest of those went

    // The ones named ahead: told once.
    const QStringList told = backups.takeAheadOfClock();
    EXPECT_EQ(told.size(), Backups::kKept - 1);
    EXPECT_TRUE(told.contains(ahead.last()));
    EXPECT_FALSE(told.contains(QFileInfo(left.backup).fileName()));
    EXPECT_TRUE(backups.takeAheadOfClock().isEmpty());
}

TEST(BackupsClock, BackupsMadeInARunAreTheNewestWhateverTheirNames)
{
    TestFolder dir;
    const Backups backups(dir.file(QStringLiteral("backups")));
    const QStringList ahead = aheadBackups(backups.folder(), Backups::kKept);
    const QString source = dir.file(QStringLiteral("source.mdb"));
    QStringList made;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writeBytes(source, "made now " + QByteArray::number(i)));
        DbError error;
        QString path;
        ASSERT_TRUE(backups.keep(source, Backups::Reason::Retrieve, &error, &path))
            << error.description.toStdString();
        made << path;
    }
    for (const QString& path : made) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(backups.list().size(), static_cast<size_t>(Backups::kKept));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(QFile::exists(backups.folder() + ahead[i])) << i;
    EXPECT_TRUE(QFile::exists(backups.folder() + ahead[5]));
}

}  // namespace
