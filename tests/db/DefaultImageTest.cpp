#include "core/System.h"
#include "db-image/DefaultImage.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "support/ProgramFolder.h"
#include "support/StoredLabel.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Everything a database holds, one line per schema object and per row, each
// value with its storage type so that 1, 1.0 and "1" differ.
QStringList contentOf(const QString& file)
{
    SqlConnection conn(file);
    DbError err;
    if (!conn.open(&err)) return {QStringLiteral("<unreadable: %1>").arg(err.description)};
    QStringList lines;
    QSqlQuery q(conn.database());
    q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    while (q.next())
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toString());
    for (const char* table : {"DbInfo", "Stations"}) {
        const QStringList fields = QLatin1String(table) == QLatin1String("DbInfo") ? Schema::dbInfoFields()
                                                                                   : Schema::stationFields();
        QStringList typed;
        for (const QString& f : fields)
            typed << Schema::quoted(f) << QStringLiteral("typeof(%1)").arg(Schema::quoted(f));
        q.exec(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                   .arg(typed.join(QLatin1Char(',')), QLatin1String(table)));
        while (q.next()) {
            QStringList row{QLatin1String(table), q.value(0).toString()};
            for (int i = 1; i < q.record().count(); i += 2)
                row << q.value(i + 1).toString() + QLatin1Char(':') + q.value(i).toString();
            lines << row.join(QLatin1Char('|'));
        }
    }
    return lines;
}

QStringList referenceContent()
{
    TestFolder dir;
    DbError err;
    if (!CreateConfigDatabase(dir.file(QStringLiteral("ref.mdb")), &err)) return {err.description};
    return contentOf(dir.file(QStringLiteral("ref.mdb")));
}

struct FirstRun : ProgramFolder {
    void setLabel(int station, const QString& label)
    {
        TableCursor& rs = *sys.m.StationsRs;
        ASSERT_TRUE(rs.seek(station));
        ASSERT_TRUE(rs.edit());
        rs.setValue(QStringLiteral("Label"), label);
        ASSERT_TRUE(rs.update());
    }
};

TEST(DefaultImage, HoldsWhatCreateConfigDatabaseMakes)
{
    TestFolder dir;
    const QString file = dir.file(QStringLiteral("image.mdb"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(DefaultDatabaseImage()), DefaultDatabaseImage().size());
    }
    const QStringList expected = referenceContent();
    ASSERT_EQ(expected.size(), 6 + 1 + Schema::kDefaultRows);  // 3 tables, 3 indexes, the rows
    EXPECT_EQ(contentOf(file), expected);

    SqlConnection conn(file);
    DbError err;
    ASSERT_TRUE(conn.open(&err));
    QSqlQuery q(conn.database());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
}

TEST(DefaultImage, AFirstRunLeavesAMasterWithTheDefaultRows)
{
    FirstRun f;
    ConfigDatabase db(f.sys.m.AppPath, DefaultDatabaseImage);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    EXPECT_EQ(f.sys.m.StationsRs->intValue(QStringLiteral("StationNum")), 1);
    EXPECT_EQ(f.sys.m.DbInfoRs->intValue(QStringLiteral("ChannelCount")), 64);
    db.close();

    EXPECT_EQ(contentOf(f.master()), referenceContent());
    // Nothing but the master and the working copy: no temporary file of the
    // master's write is left behind.
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Tolk.mdb"), QStringLiteral("WorkingDb.md$")}));
    EXPECT_TRUE(f.ui.messages.empty());
}

// The master's write from the image may still be under way when the run ends:
// the copy-back must come after it, or the image would replace the edits.
TEST(DefaultImage, TheCopyBackComesAfterTheMasterWriteOfTheImage)
{
    FirstRun f;
    ConfigDatabase db(f.sys.m.AppPath, DefaultDatabaseImage);
    db.setBeforeMasterWrite([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    f.setLabel(7, QStringLiteral("EARLY ON"));

    SaveConfigDatabase(f.sys, db);
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_FALSE(QFile::exists(f.working()));
    EXPECT_EQ(storedLabel(f.master(), 7).toStdString(), "EARLY ON");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(storedLabel(f.master(), 7).toStdString(), "EARLY ON");
}

// The master cannot be written (it is a link into a folder that is gone): the
// run goes on from the working copy, and the copy-back at exit reports the
// failure and keeps the edits, as it does for any master it cannot replace.
TEST(DefaultImage, AMasterThatCannotBeWrittenIsReportedAtExitWithTheEditsKept)
{
    FirstRun f;
    ASSERT_TRUE(QFile::link(f.dir.file(QStringLiteral("gone/Tolk.mdb")), f.master()));
    ConfigDatabase db(f.sys.m.AppPath, DefaultDatabaseImage);
    ASSERT_TRUE(OpenConfigDatabase(f.sys, db));
    f.setLabel(3, QStringLiteral("KEEP ME"));

    SaveConfigDatabase(f.sys, db);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].title, QStringLiteral("Database Error"));
    EXPECT_TRUE(f.ui.messages[0].text.startsWith(QStringLiteral("The configuration could not be saved to ") +
                                                 f.master()))
        << f.ui.messages[0].text.toStdString();
    const QStringList found =
        QDir(f.dir.path()).entryList({QStringLiteral("Tolk-unsaved-*.mdb")}, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(f.ui.messages[0].text.contains(f.dir.file(found[0])));
    EXPECT_EQ(storedLabel(f.dir.file(found[0]), 3).toStdString(), "KEEP ME");
}

// A first run that cannot write its files fails at start-up, with or without
// the image, with a number and a text naming the cause.
TEST(DefaultImage, AFirstRunThatCannotWriteFailsAtStartUpAsWithout)
{
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "with the image" : "without it");
        {
            FirstRun f;  // the program folder is gone
            f.sys.m.AppPath = f.dir.file(QStringLiteral("gone/"));
            ConfigDatabase db(f.sys.m.AppPath, image ? ConfigDatabase::ImageSource(DefaultDatabaseImage)
                                                     : ConfigDatabase::ImageSource());
            EXPECT_FALSE(OpenConfigDatabase(f.sys, db));
            EXPECT_EQ(f.sys.m.StationsRs, nullptr);
            ASSERT_EQ(f.ui.messages.size(), 1u);
            EXPECT_EQ(f.ui.messages[0].title, QStringLiteral("Database Error"));
            EXPECT_TRUE(
                f.ui.messages[0].text.startsWith(QStringLiteral("Error Opening Database File\r\rError # ")));
            EXPECT_FALSE(f.ui.messages[0].text.contains(QStringLiteral("Error #  0 ")))
                << f.ui.messages[0].text.toStdString();
            EXPECT_FALSE(QDir(f.dir.path()).exists(QStringLiteral("gone")));
        }
        {
            FirstRun f;  // a folder stands where the master goes
            ASSERT_TRUE(QDir().mkdir(f.master()));
            ConfigDatabase db(f.sys.m.AppPath, image ? ConfigDatabase::ImageSource(DefaultDatabaseImage)
                                                     : ConfigDatabase::ImageSource());
            EXPECT_FALSE(OpenConfigDatabase(f.sys, db));
            ASSERT_EQ(f.ui.messages.size(), 1u);
            EXPECT_EQ(
                f.ui.messages[0].text.toStdString(),
                (QStringLiteral("Error Opening Database File\r\rError #  75 - Path/File access error: ") +
                 f.master())
                    .toStdString());
        }
    }
}

}  // namespace
