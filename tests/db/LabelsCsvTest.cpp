// Station labels to and from CSV files: a good file is one change after a
// backup, a file with wrong lines changes nothing and names every one, and
// an exported file imported again changes nothing.
#include "core/Csv.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/LabelsCsv.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"
#include "support/StoredLabel.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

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

// A file far larger than any label file is refused from its size, before a
// byte of it is read; a device without a size is read no further than the
// limit.
TEST_F(LabelsCsvTest, AFileOverTheLimitIsRefusedUnread)
{
    const QString path = f.dir.file(QStringLiteral("huge.csv"));
    {
        QFile huge(path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(100LL * 1024 * 1024));  // sparse: no time to write it
    }
    const QByteArray before = readBytes(db.workingPath());
    const LabelsCsv::ImportResult r = LabelsCsv::importFile(db, path, 128);
    EXPECT_FALSE(r.done());
    EXPECT_EQ(r.tooLarge, 100LL * 1024 * 1024);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(readBytes(db.workingPath()), before);
    EXPECT_EQ(backups(), 0u);

    const LabelsCsv::FileCheck endless = LabelsCsv::checkFile(QStringLiteral("/dev/zero"), 128);
    EXPECT_GT(endless.tooLarge, LabelsCsv::kMaxFileBytes);
    EXPECT_TRUE(endless.checked.errors.empty());
}

// However many lines are wrong, the first hundred are listed and the rest
// counted; a reason quotes at most the start of a long value.
TEST_F(LabelsCsvTest, TheFirstHundredWrongLinesAreListedAndTheRestCounted)
{
    QByteArray csv = "Station,Label,Input Label,Hidden,Notes\n";
    csv += "1," + QByteArray(1000000, 'L') + ",In,No,\n";  // line 2: a label of a million characters
    for (int k = 0; k < 99999; ++k) csv += "x\n";          // lines 3..100001: one field each
    const LabelsCsv::Checked checked = LabelsCsv::check(csv, 128);
    ASSERT_EQ(checked.errors.size(), 100u);
    EXPECT_EQ(checked.unlisted, 99900);
    EXPECT_EQ(checked.wrongLines(), 100000);
    EXPECT_EQ(checked.errors.front().line, 2);
    EXPECT_TRUE(checked.errors.front().reason.startsWith(
        QStringLiteral("label \"") + QString(32, QLatin1Char('L')) + QChar(0x2026) +
        QStringLiteral("\" has 1000000 characters; at most 8 fit")))
        << checked.errors.front().reason.left(100).toStdString();
    EXPECT_LT(checked.errors.front().reason.size(), 100);
    EXPECT_EQ(checked.errors.back().line, 101);
    EXPECT_TRUE(checked.errors.back().reason.startsWith(QStringLiteral("it has 1 fields; 5 are needed")));
    EXPECT_TRUE(checked.rows.empty());
}

// NUL and the other control characters are refused with their line; a tab
// and the line breaks of a quoted note are text.
TEST_F(LabelsCsvTest, ControlCharactersAreRefusedWithTheirLine)
{
    const QByteArray header = "Station,Label,Input Label,Hidden,Notes\n";
    const struct {
        QByteArray body;
        int line;  // 0: accepted
        const char* what;
    } cases[] = {
        {QByteArray("1,Dir,In,No,\n2,Cam") + '\0' + "2,In,No,\n", 3, "NUL"},
        {"1,Dir,In,No,bell \x07 here\n", 2, "U+0007"},
        {"1,Dir,In,No,\"two\nlines\"\n2,Esc\x1B,In,No,\n", 4, "U+001B"},
        {"1,Dir,In,No,\xC2\x85next line\n", 2, "U+0085"},
        {"1,Dir,In,No,tab\there\n2,Cam,In,No,\"two\r\nlines\"\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LabelsCsv::Checked checked = LabelsCsv::check(header + c.body, 128);
        if (c.line == 0) {
            EXPECT_FALSE(checked.refused()) << checked.errors.front().reason.toStdString();
            continue;
        }
        ASSERT_EQ(checked.errors.size(), 1u);
        EXPECT_EQ(checked.errors[0].line, c.line);
        EXPECT_EQ(checked.errors[0].reason,
                  QStringLiteral("the line holds the control character %1, which no label or note may hold")
                      .arg(QLatin1String(c.what)));
    }
}

// Texts a spreadsheet would take for formulas are written with a ' before
// them and read back without it; texts that start with ' themselves come
// back as they were.
TEST_F(LabelsCsvTest, FormulaCellsAreInertInTheFileAndComeBackUnchanged)
{
    const struct {
        int station;
        const char* label;
        const char* inLabel;
        const char* notes;
    } rows[] = {
        {1, "=1+2", "+CMD", "=HYPERLINK(\"http://x\",\"y\")"},
        {2, "-5 dB", "@SUM(A1)", "\tindented"},
        {3, "'=quoted", "''+two", "\rafter a CR"},
        {4, "'plain", "'", "it's fine"},
        {5, "a=b", "", "'"},
    };
    {
        QSqlQuery q(db.connection());
        q.prepare(
            QStringLiteral("UPDATE Stations SET Label = ?, InLabel = ?, Notes = ? WHERE StationNum = ?"));
        for (const auto& r : rows) {
            q.addBindValue(QString::fromLatin1(r.label));
            q.addBindValue(QString::fromLatin1(r.inLabel));
            q.addBindValue(QString::fromLatin1(r.notes));
            q.addBindValue(r.station);
            ASSERT_TRUE(q.exec()) << r.station;
        }
    }
    QByteArray exported;
    DbError err;
    ASSERT_TRUE(LabelsCsv::exportFile(db.connection(), &exported, &err));
    // What a spreadsheet reads: no cell starts a formula.
    const Csv::Parsed parsed = Csv::parse(QString::fromUtf8(exported).mid(1));
    ASSERT_EQ(parsed.records.size(), 129u);
    for (const Csv::Record& rec : parsed.records) {
        for (const QString& cell : rec.fields) {
            ASSERT_FALSE(!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
                << "line " << rec.line << ": " << cell.toStdString();
        }
    }
    // Label, input label and notes (the hidden mark between them is ours).
    const auto texts = [&](size_t record) {
        const QStringList& fields = parsed.records[record].fields;
        return QStringList{fields[1], fields[2], fields[4]};
    };
    EXPECT_EQ(texts(1), (QStringList{QStringLiteral("'=1+2"), QStringLiteral("'+CMD"),
                                     QStringLiteral("'=HYPERLINK(\"http://x\",\"y\")")}));
    EXPECT_EQ(texts(3), (QStringList{QStringLiteral("''=quoted"), QStringLiteral("'''+two"),
                                     QStringLiteral("'\rafter a CR")}));
    EXPECT_EQ(texts(4),
              (QStringList{QStringLiteral("'plain"), QStringLiteral("'"), QStringLiteral("it's fine")}));

    // Imported again: every text as it was, nothing changed.
    const QString path = f.dir.file(QStringLiteral("labels.csv"));
    ASSERT_TRUE(writeBytes(path, exported));
    const LabelsCsv::Checked checked = LabelsCsv::check(exported, 128);
    ASSERT_FALSE(checked.refused()) << checked.errors.front().reason.toStdString();
    for (const auto& r : rows) {
        const LabelsCsv::Row& got = checked.rows[static_cast<size_t>(r.station - 1)];
        EXPECT_EQ(got.label, QString::fromLatin1(r.label));
        EXPECT_EQ(got.inLabel, QString::fromLatin1(r.inLabel));
        EXPECT_EQ(got.notes, QString::fromLatin1(r.notes));
    }
    const LabelsCsv::ImportResult r = LabelsCsv::importFile(db, path, 128);
    ASSERT_TRUE(r.done());
    EXPECT_EQ(r.changedRows, 0);
}

}  // namespace
