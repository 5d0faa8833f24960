// Backups of the configuration: before a retrieve and at every copy-back at
// exit, written whole, the newest 30 kept, one identical to the newest not
// made again.
#include "core/AtomicFile.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"
#include "support/StoredLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

void setLabel(TableCursor& rs, int station, const QString& label)
{
    ASSERT_TRUE(rs.seek(station));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("Label"), label);
    ASSERT_TRUE(rs.update());
}

TEST(Backups, KeepsTheNewestThirtySkipsAnIdenticalOneAndLeavesNoScraps)
{
    TestFolder dir;
    Backups backups(dir.file(QStringLiteral("backups")));
    const QString source = dir.file(QStringLiteral("source.mdb"));
    QStringList made;
    for (int i = 1; i <= 33; ++i) {
        ASSERT_TRUE(writeBytes(source, QByteArray("configuration ") + QByteArray::number(i)));
        DbError err;
        QString path;
        ASSERT_TRUE(backups.keep(source, Backups::Reason::Retrieve, &err, &path))
            << err.description.toStdString();
        ASSERT_FALSE(path.isEmpty());
        made << path;
    }
    // The same bytes once more: nothing new.
    DbError err;
    QString again;
    ASSERT_TRUE(backups.keep(source, Backups::Reason::Exit, &err, &again));
    EXPECT_TRUE(again.isEmpty());

    const std::vector<Backups::Entry> list = backups.list();
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list.front().path, made.last());  // newest first
    EXPECT_EQ(readBytes(list.front().path), QByteArray("configuration 33"));
    EXPECT_EQ(readBytes(list.back().path), QByteArray("configuration 4"));  // 1..3 pruned
    EXPECT_EQ(list.front().reason, Backups::Reason::Retrieve);
    EXPECT_EQ(list.front().size, QByteArray("configuration 33").size());
    EXPECT_FALSE(QFile::exists(made[0]));
    static const QRegularExpression name(QStringLiteral("^Tolk-\\d{8}-\\d{6}(-\\d+)?\\.mdb$"));
    for (const Backups::Entry& e : list) {
        EXPECT_TRUE(name.match(e.fileName).hasMatch()) << e.fileName.toStdString();
        EXPECT_LE(qAbs(e.made.secsTo(QDateTime::currentDateTime())), 60);
    }
    // Only the backups and their index: no temporary files left behind.
    const QStringList files = QDir(backups.folder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.size(), 31) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Backups.ini")));
}

TEST(Backups, TheCopyBackAtExitKeepsTheMasterItReplaces)
{
    ProgramFolder f;
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        setLabel(*f.sys.m.StationsRs, 3, QStringLiteral("FIRST"));
        SaveConfigDatabase(f.sys, db);
    }
    const QByteArray firstMaster = readBytes(f.master());
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        setLabel(*f.sys.m.StationsRs, 3, QStringLiteral("SECOND"));
        SaveConfigDatabase(f.sys, db);
    }
    const Backups backups = Backups::besideMaster(f.master());
    std::vector<Backups::Entry> list = backups.list();
    ASSERT_EQ(list.size(), 2u);  // the new default master, then the first run's
    EXPECT_EQ(list[0].reason, Backups::Reason::Exit);
    EXPECT_EQ(readBytes(list[0].path), firstMaster);
    EXPECT_EQ(storedLabel(list[0].path, 3), QStringLiteral("FIRST"));
    EXPECT_EQ(storedLabel(f.master(), 3), QStringLiteral("SECOND"));

    // A run that changes nothing replaces nothing and keeps nothing.
    {
        ConfigDatabase db(f.sys.m.AppPath);
        ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
        SaveConfigDatabase(f.sys, db);
    }
    EXPECT_EQ(backups.list().size(), 2u);
    EXPECT_TRUE(f.ui.messages.empty());
}

}  // namespace

namespace {

// Old backups' names, older than anything keep() makes now.
QString oldName(int i) { return QStringLiteral("Tolk-20000101-0000%1.mdb").arg(i, 2, 10, QLatin1Char('0')); }

TEST(Backups, PruningDeletesOnlyItsOwnRegularFilesInsideTheRealFolder)
{
    TestFolder dir;
    const QString source = dir.file(QStringLiteral("source.mdb"));
    ASSERT_TRUE(writeBytes(source, "the configuration now"));

    // "backups" is a link to a folder of someone else's files that happen
    // to have backup names: nothing there is pruned.
    const QString elsewhere = dir.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    for (int i = 0; i < Backups::kKept + 5; ++i)
        ASSERT_TRUE(writeBytes(elsewhere + QLatin1Char('/') + oldName(i), QByteArray::number(i)));
    ASSERT_TRUE(QFile::link(elsewhere, dir.file(QStringLiteral("backups"))));
    {
        Backups linked(dir.file(QStringLiteral("backups")));
        DbError err;
        ASSERT_TRUE(linked.keep(source, Backups::Reason::Exit, &err)) << err.description.toStdString();
    }
    for (int i = 0; i < Backups::kKept + 5; ++i)
        EXPECT_TRUE(QFile::exists(elsewhere + QLatin1Char('/') + oldName(i))) << oldName(i).toStdString();

    // In a real backups folder, the oldest "backups" are a link to a file
    // outside and a folder: neither is listed, and neither is deleted.
    TestFolder other;
    Backups backups(other.file(QStringLiteral("backups")));
    ASSERT_TRUE(QDir().mkpath(backups.folder()));
    const QString outside = other.file(QStringLiteral("precious.mdb"));
    ASSERT_TRUE(writeBytes(outside, "not a backup"));
    ASSERT_TRUE(QFile::link(outside, backups.folder() + oldName(0)));
    ASSERT_TRUE(QDir().mkpath(backups.folder() + oldName(1)));
    for (int i = 2; i < Backups::kKept + 5; ++i)
        ASSERT_TRUE(writeBytes(backups.folder() + oldName(i), QByteArray::number(i)));
    DbError err;
    ASSERT_TRUE(backups.keep(source, Backups::Reason::Exit, &err)) << err.description.toStdString();
    const std::vector<Backups::Entry> list = backups.list();
    EXPECT_EQ(list.size(), static_cast<size_t>(Backups::kKept));
    for (const Backups::Entry& e : list) {
        EXPECT_NE(e.fileName, oldName(0));
        EXPECT_NE(e.fileName, oldName(1));
    }
    EXPECT_EQ(readBytes(outside), QByteArray("not a backup"));
    EXPECT_TRUE(QFileInfo(backups.folder() + oldName(0)).isSymLink());
    EXPECT_TRUE(QFileInfo(backups.folder() + oldName(1)).isDir());
    EXPECT_FALSE(QFile::exists(backups.folder() + oldName(2)));  // the oldest of its own went
}

TEST(Backups, AConfigurationLargerThanAPieceIsCopiedAndComparedWhole)
{
    TestFolder dir;
    Backups backups(dir.file(QStringLiteral("backups")));
    const QString source = dir.file(QStringLiteral("large.mdb"));
    QByteArray bytes;
    for (int i = 0; bytes.size() < 5 * AtomicFile::kChunk / 2; ++i) bytes += QByteArray::number(i) + ' ';
    ASSERT_TRUE(writeBytes(source, bytes));
    DbError err;
    QString made;
    ASSERT_TRUE(backups.keep(source, Backups::Reason::Retrieve, &err, &made));
    EXPECT_EQ(readBytes(made), bytes);
    // One byte changed in the last piece makes a new backup; the same bytes do not.
    QString again;
    ASSERT_TRUE(backups.keep(source, Backups::Reason::Retrieve, &err, &again));
    EXPECT_TRUE(again.isEmpty());
    bytes[bytes.size() - 2] = 'x';
    ASSERT_TRUE(writeBytes(source, bytes));
    ASSERT_TRUE(backups.keep(source, Backups::Reason::Retrieve, &err, &again));
    EXPECT_FALSE(again.isEmpty());
    EXPECT_EQ(readBytes(again), bytes);
}

}  // namespace
