// Salvos to and from CSV files: an exported file imported again gives the
// same salvos and changes nothing; a good file is one change after a
// backup; a file with one wrong line changes nothing and names every one.
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/SalvoTable.h"
#include "db/SalvosCsv.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class SalvosCsvTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenConfigDatabase(f.sys, db)); }
    std::vector<Salvo> stored()
    {
        std::vector<Salvo> out;
        DbError err;
        EXPECT_TRUE(SalvoTable::readAll(db.connection(), &out, &err));
        return out;
    }
    size_t backups() const { return Backups::besideMaster(db.masterPath()).list().size(); }
    QString file(const QByteArray& bytes)
    {
        const QString path = f.dir.file(QStringLiteral("salvos.csv"));
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    ProgramFolder f;
    ConfigDatabase db{f.sys.m.AppPath};
};

TEST_F(SalvosCsvTest, AnExportedFileImportedAgainGivesTheSameSalvos)
{
    Salvo news;
    news.name = QStringLiteral("=Morning, news");  // a spreadsheet would take it for a formula
    news.note = QStringLiteral("Studio \"A\"; +2 guests");
    news.outputs[1] = {0, {2, 5, 64}};
    news.outputs[9] = {1, {3}};
    news.outputs[12] = {0, {}};
    Salvo match;
    match.name = QStringLiteral("Match day");
    match.outputs[64] = {1, {1}};
    DbError err;
    ASSERT_TRUE(SalvoTable::write(db.connection(), {news, match}, &err));
    QByteArray bytes;
    ASSERT_TRUE(SalvosCsv::exportFile(db.connection(), &bytes, &err));
    EXPECT_TRUE(
        bytes.startsWith("\xEF\xBB\xBF"
                         "Salvo,Note,Output,Mode,Inputs\r\n"));
    EXPECT_TRUE(bytes.contains("\"'=Morning, news\",\"Studio \"\"A\"\"; +2 guests\",1,Listen,2 5 64\r\n"));
    EXPECT_TRUE(bytes.contains(",12,Listen,\r\n"));
    EXPECT_TRUE(bytes.contains("Match day,,64,Priority,1\r\n"));

    // The same file changes nothing, and makes no backup.
    const QString path = file(bytes);
    SalvosCsv::ImportResult r = SalvosCsv::importFile(db, path, 64);
    ASSERT_TRUE(r.done());
    EXPECT_EQ(r.changedSalvos, 0);
    EXPECT_EQ(backups(), 0u);

    // Into a configuration that has lost them: they come back as they were.
    ASSERT_TRUE(SalvoTable::remove(db.connection(), news.name, &err));
    ASSERT_TRUE(SalvoTable::remove(db.connection(), match.name, &err));
    r = SalvosCsv::importFile(db, path, 64);
    ASSERT_TRUE(r.done()) << r.error.description.toStdString();
    EXPECT_EQ(r.changedSalvos, 2);
    EXPECT_EQ(stored(), (std::vector<Salvo>{news, match}));
    EXPECT_EQ(backups(), 1u);
}

TEST_F(SalvosCsvTest, AGoodFileReplacesTheSalvosItNamesAndLeavesTheOthers)
{
    Salvo keep;
    keep.name = QStringLiteral("Rehearsal");
    keep.outputs[2] = {0, {2}};
    Salvo old;
    old.name = QStringLiteral("Morning news");
    old.outputs[1] = {0, {1}};
    DbError err;
    ASSERT_TRUE(SalvoTable::write(db.connection(), {keep, old}, &err));
    const QByteArray before = readBytes(db.workingPath());

    // As a spreadsheet set to decimal commas saves it: semicolons, any case,
    // inputs in any order, the note only on the first line.
    const QString path = file(
        "salvo;note;output;mode;inputs\r\n"
        "MORNING NEWS;Two presenters;3;priority;7 4\r\n"
        "Morning news;;5;Listen;\r\n"
        ";;;;\r\n");
    const SalvosCsv::ImportResult r = SalvosCsv::importFile(db, path, 64);
    ASSERT_TRUE(r.done()) << r.error.description.toStdString();
    EXPECT_EQ(r.changedSalvos, 1);
    Salvo now;
    now.name = QStringLiteral("MORNING NEWS");
    now.note = QStringLiteral("Two presenters");
    now.outputs[3] = {1, {4, 7}};
    now.outputs[5] = {0, {}};
    EXPECT_EQ(stored(), (std::vector<Salvo>{now, keep}));
    // The backup holds the configuration as it was before.
    ASSERT_FALSE(r.backup.isEmpty());
    EXPECT_EQ(readBytes(r.backup), before);
}

TEST_F(SalvosCsvTest, AFileWithWrongLinesChangesNothingAndNamesEachOne)
{
    const QString path = file(
        "Salvo,Note,Output,Mode,Inputs\n"
        "News,,1,Listen,2\n"
        "News,Other note,2,Listen,3\n"  // 3: the note differs
        "News,,1,Listen,4\n"            // 4: output 1 again
        "Sport,,65,Listen,1\n"          // 5: output out of range
        "Sport,,2,Talk,1\n"             // 6: no such mode
        "Sport,,3,Listen,1 0\n"         // 7: input out of range
        "Sport,,4,Listen,5 5\n"         // 8: input twice
        "A/B,,1,Listen,1\n"             // 9: a name with a /
        " ,,1,Listen,1\n"               // 10: no name
        "Sport,,1,Listen\n"             // 11: four fields
        "Weather,,1,Listen,1\n");
    const QByteArray before = readBytes(db.workingPath());
    const SalvosCsv::ImportResult r = SalvosCsv::importFile(db, path, 64);
    EXPECT_FALSE(r.done());
    std::vector<int> lines;
    for (const auto& e : r.errors) lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_EQ(r.errors.size(), 9u);
    EXPECT_EQ(r.errors[0].reason, QStringLiteral("the note differs from the one given for \"News\" before"));
    EXPECT_EQ(r.errors[1].reason, QStringLiteral("output 1 of \"News\" is given already on line 2"));
    EXPECT_EQ(r.errors[2].reason, QStringLiteral("output \"65\" is not a number from 1 to 64"));
    EXPECT_EQ(r.errors[3].reason, QStringLiteral("mode must be Listen or Priority, not \"Talk\""));
    EXPECT_EQ(r.errors[4].reason, QStringLiteral("input \"0\" is not a number from 1 to 64"));
    EXPECT_EQ(r.errors[5].reason, QStringLiteral("input 5 is given twice"));
    EXPECT_EQ(r.errors[6].reason, QStringLiteral("the name holds a / (\"A/B\")"));
    EXPECT_TRUE(r.errors[7].reason.startsWith(QStringLiteral("the name is empty")));
    EXPECT_TRUE(r.errors[8].reason.startsWith(QStringLiteral("it has 4 fields; 5 are needed")));
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(readBytes(db.workingPath()), before);
    EXPECT_EQ(backups(), 0u);
}

TEST_F(SalvosCsvTest, MoreSalvosThanAreKeptAndFilesTooLargeAreRefused)
{
    // A switcher of 16 channels: output 17 does not exist there.
    QByteArray bytes = "Salvo,Note,Output,Mode,Inputs\n";
    for (int k = 1; k <= SalvoRules::kMaxSalvos; ++k)
        bytes += "S" + QByteArray::number(k) + ",,16,Listen,16\n";
    bytes += "S0,,17,Listen,1\n";
    SalvosCsv::ImportResult r = SalvosCsv::importFile(db, file(bytes), 16);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].line, SalvoRules::kMaxSalvos + 2);
    EXPECT_EQ(r.errors[0].reason, QStringLiteral("output \"17\" is not a number from 1 to 16"));

    // One salvo stored already: the file's 256 new ones would be one too many.
    Salvo one;
    one.name = QStringLiteral("Stored");
    DbError err;
    ASSERT_TRUE(SalvoTable::write(db.connection(), {one}, &err));
    bytes.chop(static_cast<qsizetype>(strlen("S0,,17,Listen,1\n")));
    r = SalvosCsv::importFile(db, file(bytes), 16);
    EXPECT_EQ(r.refusal, QStringLiteral("with the file there would be 257 salvos; at most 256 are kept"));
    EXPECT_EQ(stored().size(), 1u);

    r = SalvosCsv::importFile(db, file(QByteArray(SalvosCsv::kMaxFileBytes + 1, ' ')), 16);
    EXPECT_EQ(r.tooLarge, SalvosCsv::kMaxFileBytes + 1);
    EXPECT_EQ(stored().size(), 1u);
}

}  // namespace
