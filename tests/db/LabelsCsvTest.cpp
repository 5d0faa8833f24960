// Station labels to and from CSV files: a good file is one change after a
// backup, a file with wrong lines changes nothing and names every one, and
// an exported file imported again changes nothing.
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/LabelsCsv.h"
#include "support/ProgramFolder.h"
#include "support/StoredLabel.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class LabelsCsvTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenConfigDatabase(f.sys, db)); }

    QString value(int station, const char* field)
    {
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT %1 FROM Stations WHERE StationNum = %2")
                   .arg(QString::fromLatin1(field))
                   .arg(station));
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }
    size_t backups() const { return Backups::besideMaster(db.masterPath()).list().size(); }

    ProgramFolder f;
    ConfigDatabase db{f.sys.m.AppPath};
};

TEST_F(LabelsCsvTest, AGoodFileIsStoredAsOneChangeAfterABackup)
{
    // As a spreadsheet saves it: byte order mark, quoted fields, CRLF, a
    // trailing empty row; only the stations it names change.
    const QByteArray csv = QByteArray("\xEF\xBB\xBF") +
                           "Station,Label,Input Label,Hidden,Notes\r\n"
                           "1,Director,\"Dir Mic \",No,\"Gallery, front desk\"\r\n"
                           "2,\xC3\x84rger,Inpt 002,yes,\"Says \"\"hello\"\"\"\r\n"
                           "70,Studio B,,No,\r\n"
                           ",,,,\r\n";
    const QString path = f.dir.file(QStringLiteral("labels.csv"));
    ASSERT_TRUE(writeBytes(path, csv));
    const QByteArray before = readBytes(db.workingPath());

    const LabelsCsv::ImportResult r = LabelsCsv::importFile(db, path, 128);
    ASSERT_TRUE(r.done()) << r.error.description.toStdString();
    EXPECT_EQ(r.changedRows, 3);
    EXPECT_EQ(value(1, "Label"), QStringLiteral("Director"));
    EXPECT_EQ(value(1, "InLabel"), QStringLiteral("Dir Mic "));
    EXPECT_EQ(value(1, "Notes"), QStringLiteral("Gallery, front desk"));
    EXPECT_EQ(value(2, "Label"), QStringLiteral("Ärger"));
    EXPECT_EQ(value(2, "Hidden"), QStringLiteral("1"));
    EXPECT_EQ(value(2, "Notes"), QStringLiteral("Says \"hello\""));
    EXPECT_EQ(value(70, "Label"), QStringLiteral("Studio B"));
    EXPECT_EQ(value(70, "Hidden"), QStringLiteral("0"));
    EXPECT_EQ(value(3, "Label"), QStringLiteral("Sta. 003"));  // not in the file
    EXPECT_EQ(value(1, "SysInput"), QStringLiteral("KDI(1) - Ch 1"));
    // The shared cursor sees the new labels.
    ASSERT_TRUE(f.sys.m.StationsRs->seek(1));
    EXPECT_EQ(f.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("Director"));

    // The backup holds the configuration from before.
    ASSERT_EQ(backups(), 1u);
    const Backups::Entry b = Backups::besideMaster(db.masterPath()).list().front();
    EXPECT_EQ(b.path, r.backup);
    EXPECT_EQ(b.reason, Backups::Reason::Import);
    EXPECT_EQ(readBytes(b.path), before);
}

TEST_F(LabelsCsvTest, AFileWithWrongLinesChangesNothingAndNamesEachOne)
{
    const QByteArray csv =
        "Station,Label,Input Label,Hidden,Notes\n"
        "1,Director,Dir Mic,No,\n"
        "2,Far Too Long,Inpt 002,No,\n"  // line 3: nine characters and more
        "3,Cam 3,Inpt 003,Maybe,\n"      // line 4: hidden neither Yes nor No
        "4,Cam 4,Inpt 004,No,\n"
        "200,Cam 200,Inpt 200,No,\n"           // line 6: no such station
        "5,Snow \xE2\x98\x83,Inpt 005,No,\n";  // line 7: no code in 1252
    const QString path = f.dir.file(QStringLiteral("bad.csv"));
    ASSERT_TRUE(writeBytes(path, csv));
    const QByteArray before = readBytes(db.workingPath());

    const LabelsCsv::ImportResult r = LabelsCsv::importFile(db, path, 128);
    EXPECT_FALSE(r.done());
    ASSERT_EQ(r.errors.size(), 4u);
    const struct {
        int line;
        const char* reason;
    } expected[] = {
        {3, "label \"Far Too Long\" has 12 characters; at most 8 fit"},
        {4, "hidden must be Yes or No, not \"Maybe\""},
        {6, "station \"200\" is not a number from 1 to 128"},
        {7, "label \"Snow \xE2\x98\x83\" has a character the switcher cannot show"},
    };
    for (size_t i = 0; i < r.errors.size(); ++i) {
        EXPECT_EQ(r.errors[i].line, expected[i].line);
        EXPECT_TRUE(r.errors[i].reason.startsWith(QString::fromUtf8(expected[i].reason)))
            << r.errors[i].reason.toStdString();
    }
    EXPECT_EQ(readBytes(db.workingPath()), before);
    EXPECT_EQ(value(1, "Label"), QStringLiteral("Sta. 001"));  // the good lines wait too
    EXPECT_EQ(backups(), 0u);
}

TEST_F(LabelsCsvTest, FileShapesThatCannotBeReadAreReportedByLine)
{
    const struct {
        QByteArray csv;
        int line;
        const char* reason;
    } cases[] = {
        {"", 1, "the file is empty"},
        {"Station,Name\n1,Director\n", 1, "the first line must be Station,Label,Input Label,Hidden,Notes"},
        {"Station,Label,Input Label,Hidden,Notes\n1,Director,No\n", 2, "it has 3 fields; 5 are needed"},
        {"Station,Label,Input Label,Hidden,Notes\n1,A,B,No,\n1,C,D,No,\n", 3,
         "station 1 is given already on line 2"},
        {"Station,Label,Input Label,Hidden,Notes\n1,\"A,B,No,\n", 2,
         "a field opened with a quote is not closed"},
        {"Station,Label,Input Label,Hidden,Notes\n1,\xFF\xFE,B,No,\n", 2, "the line is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        const LabelsCsv::Checked checked = LabelsCsv::check(c.csv, 128);
        ASSERT_FALSE(checked.errors.empty()) << c.csv.toStdString();
        EXPECT_EQ(checked.errors.front().line, c.line) << c.csv.toStdString();
        EXPECT_TRUE(checked.errors.front().reason.startsWith(QString::fromLatin1(c.reason)))
            << checked.errors.front().reason.toStdString();
    }
    // Semicolons, as spreadsheets in many languages write them.
    const LabelsCsv::Checked semi =
        LabelsCsv::check("Station;Label;Input Label;Hidden;Notes\n4;\"a;b\";In;No;x\n", 128);
    ASSERT_TRUE(semi.errors.empty());
    ASSERT_EQ(semi.rows.size(), 1u);
    EXPECT_EQ(semi.rows[0].label, QStringLiteral("a;b"));
}

TEST_F(LabelsCsvTest, AnExportedFileImportedAgainChangesNothing)
{
    // Labels that need quoting and characters beyond ASCII.
    QSqlQuery q(db.connection());
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE Stations SET Label = 'A, \"B\"', InLabel = ' lead', "
                              "Notes = 'two' || char(10) || 'lines', Hidden = 1 WHERE StationNum = 3")));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = 'Émile' WHERE StationNum = 4")));
    QByteArray exported;
    DbError err;
    ASSERT_TRUE(LabelsCsv::exportFile(db.connection(), &exported, &err));
    EXPECT_TRUE(exported.startsWith("\xEF\xBB\xBFStation,Label,Input Label,Hidden,Notes\r\n"));
    EXPECT_NE(exported.indexOf("3,\"A, \"\"B\"\"\",\" lead\",Yes,\"two\nlines\"\r\n"), -1);
    EXPECT_EQ(exported.count("\r\n"), 129);
    const QString path = f.dir.file(QStringLiteral("labels.csv"));
    ASSERT_TRUE(writeBytes(path, exported));

    const QByteArray before = readBytes(db.workingPath());
    const LabelsCsv::ImportResult r = LabelsCsv::importFile(db, path, 128);
    ASSERT_TRUE(r.done());
    EXPECT_EQ(r.changedRows, 0);
    EXPECT_EQ(readBytes(db.workingPath()), before);
    EXPECT_EQ(backups(), 0u);
}

}  // namespace
