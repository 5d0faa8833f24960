// The salvos kept in the configuration database: a table of their own that
// every configuration file carries (backups, restore, Save As, Open), that a
// configuration made before salvos were kept gets when it is opened, and
// that the check of a configuration file bounds like the rest of the file.
#include "db/ConfigDatabase.h"
#include "db/ConfigurationCheck.h"
#include "db/ConfigurationFile.h"
#include "db/SalvoTable.h"
#include "db/Schema.h"
#include "support/ProgramFolder.h"

#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The sample holds both modes, the lowest and highest output and input (1 and 64), and an output
// with no inputs. A lost mode, a range one short at either end or a dropped empty output therefore
// shows when the stored salvo is compared with it.
Salvo morningNews()
{
    Salvo s;
    s.name = QStringLiteral("Morning news");
    s.note = QStringLiteral("Studio A, two presenters");
    s.outputs[1] = {0, {2, 5}};
    s.outputs[7] = {1, {3}};
    s.outputs[64] = {0, {1, 64}};
    s.outputs[12] = {0, {}};  // covered and silent
    return s;
}

// Runs SQL on a database file through a connection of its own.
bool runSql(const QString& path, const QStringList& sql)
{
    SqlConnection conn(path, SqlConnection::Mode::ExistingOnly);
    DbError err;
    if (!conn.open(&err)) return false;
    QSqlQuery q(conn.database());
    for (const QString& s : sql) {
        if (!q.exec(s)) return false;
    }
    return true;
}

// Reads a file rather than the test's open database, so a test can look into the master, a backup
// or a copy. A file that cannot be opened gives an empty list and no failure; the callers here
// expect salvos, so they notice.
std::vector<Salvo> salvosIn(const QString& path)
{
    SqlConnection conn(path, SqlConnection::Mode::ExistingOnly);
    DbError err;
    std::vector<Salvo> out;
    if (conn.open(&err)) SalvoTable::readAll(conn.database(), &out, &err);
    return out;
}

class SalvoTableTest : public ::testing::Test {
protected:
    void open() { ASSERT_TRUE(OpenConfigDatabase(f.sys, db)); }
    std::vector<Salvo> stored()
    {
        std::vector<Salvo> out;
        DbError err;
        EXPECT_TRUE(SalvoTable::readAll(db.connection(), &out, &err)) << err.description.toStdString();
        return out;
    }
    void write(const Salvo& s)
    {
        DbError err;
        ASSERT_TRUE(SalvoTable::write(db.connection(), {s}, &err)) << err.description.toStdString();
    }

    // f has to come before db: members are built in the order they are declared, and db takes its
    // folder from f.sys. They are destroyed in reverse, so db goes while f still exists.
    ProgramFolder f;
    ConfigDatabase db{f.sys.m.AppPath};
};

TEST_F(SalvoTableTest, ASalvoIsStoredAndReadBackWithEveryOutputItCovers)
{
    open();
    write(morningNews());
    Salvo rehearsal;
    rehearsal.name = QStringLiteral("rehearsal");
    rehearsal.outputs[3] = {0, {4}};
    write(rehearsal);
    ASSERT_EQ(stored(), (std::vector<Salvo>{morningNews(), rehearsal}));

    // The same name in another case is the same salvo: it is replaced.
    Salvo again = morningNews();
    again.name = QStringLiteral("MORNING NEWS");
    // Output 64 is taken out so that replacing can be told from merging: a merge would leave the
    // stored output 64 in place.
    again.outputs.erase(64);
    write(again);
    ASSERT_EQ(stored(), (std::vector<Salvo>{again, rehearsal}));

    DbError err;
    EXPECT_TRUE(
        SalvoTable::rename(db.connection(), QStringLiteral("Rehearsal"), QStringLiteral("Dress"), &err));
    // A false result has two meanings, and err tells them apart: left unset, no salvo had the
    // name; set, the database refused the change, as it does for the taken name below.
    EXPECT_FALSE(SalvoTable::rename(db.connection(), QStringLiteral("Nothing"), QStringLiteral("X"), &err));
    EXPECT_FALSE(err.isSet());
    // A rename onto another salvo's name is refused by the table itself.
    EXPECT_FALSE(
        SalvoTable::rename(db.connection(), QStringLiteral("Dress"), QStringLiteral("morning news"), &err));
    EXPECT_TRUE(err.isSet());
    err = {};
    EXPECT_TRUE(SalvoTable::remove(db.connection(), QStringLiteral("morning NEWS"), &err));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front().name, QStringLiteral("Dress"));
    EXPECT_EQ(stored().front().outputs, rehearsal.outputs);
}

TEST_F(SalvoTableTest, OneBadSalvoOfSeveralStoresNone)
{
    open();
    write(morningNews());
    Salvo fine;
    fine.name = QStringLiteral("Fine");
    fine.outputs[2] = {0, {2}};
    // nameless differs from fine in its name alone and comes after it in the list. A write that
    // kept rows as it went would have stored Fine before the refusal; that Fine is missing
    // afterwards shows the write is undone as a whole.
    Salvo nameless = fine;
    nameless.name.clear();  // the table refuses an empty name
    DbError err;
    EXPECT_FALSE(SalvoTable::write(db.connection(), {fine, nameless}, &err));
    EXPECT_TRUE(err.isSet());
    EXPECT_EQ(stored(), (std::vector<Salvo>{morningNews()}));
}

TEST_F(SalvoTableTest, AConfigurationWithoutTheTableOpensAndGetsIt)
{
    // A master of a program that kept no salvos.
    DbError err;
    ASSERT_TRUE(CreateConfigDatabase(f.master(), &err));
    // A new database comes with the table, so dropping it gives the older form. This has to happen
    // before open(), which takes its working copy from the master.
    ASSERT_TRUE(runSql(f.master(), {QStringLiteral("DROP TABLE Salvos")}));
    const ConfigurationCheck::Outcome out = ConfigurationCheck::run(f.master(), {});
    ASSERT_TRUE(out.fits()) << out.problem.toStdString();

    open();
    EXPECT_TRUE(stored().empty());
    write(morningNews());
    // Saving closes the database and removes the working copy, so from here on the master is read
    // with salvosIn() and not with stored().
    SaveConfigDatabase(f.sys, db);
    EXPECT_EQ(salvosIn(f.master()), (std::vector<Salvo>{morningNews()}));
    EXPECT_TRUE(ConfigurationCheck::run(f.master(), {}).fits());
}

TEST_F(SalvoTableTest, BackupsRestoreSaveAsAndOpenCarryTheSalvos)
{
    open();
    write(morningNews());
    DbError err;
    QString backup;
    ASSERT_TRUE(Backups::besideMaster(db.masterPath())
                    .keep(db.workingPath(), Backups::Reason::Retrieve, &err, &backup));
    const QString copy = f.dir.file(QStringLiteral("Show.mdb"));
    ASSERT_TRUE(ConfigurationFile::saveCopy(db, copy).done);
    EXPECT_EQ(salvosIn(backup), (std::vector<Salvo>{morningNews()}));
    EXPECT_EQ(salvosIn(copy), (std::vector<Salvo>{morningNews()}));

    // The salvos change; restoring the backup brings back the ones it holds.
    ASSERT_TRUE(SalvoTable::remove(db.connection(), QStringLiteral("Morning news"), &err));
    Salvo later;
    later.name = QStringLiteral("Later");
    later.outputs[9] = {1, {1}};
    write(later);
    // The present working copy is first kept as a backup, whose path is in r.backup. db stays
    // usable: stored() reads the restored salvos through the same object.
    ConfigurationFile::Result r = ConfigurationFile::replaceWorkingCopy(db, backup, Backups::Reason::Restore);
    ASSERT_TRUE(r.done) << r.refusal.toStdString() << r.error.description.toStdString();
    EXPECT_EQ(stored(), (std::vector<Salvo>{morningNews()}));
    // The backup of what the restore replaced holds "Later".
    EXPECT_EQ(salvosIn(r.backup), (std::vector<Salvo>{later}));

    // Opening a configuration made before salvos were kept: it holds none.
    const QString old = f.dir.file(QStringLiteral("Old.mdb"));
    ASSERT_TRUE(CreateConfigDatabase(old, &err));
    ASSERT_TRUE(runSql(old, {QStringLiteral("DROP TABLE Salvos")}));
    // The file opened has no Salvos table, yet stored() expects readAll() to succeed and not
    // merely to give nothing, so the table has to be there after the replacement.
    r = ConfigurationFile::replaceWorkingCopy(db, old, Backups::Reason::Open);
    ASSERT_TRUE(r.done) << r.refusal.toStdString() << r.error.description.toStdString();
    EXPECT_TRUE(stored().empty());
    // And Save As's copy opened again brings them back.
    r = ConfigurationFile::replaceWorkingCopy(db, copy, Backups::Reason::Open);
    ASSERT_TRUE(r.done) << r.refusal.toStdString() << r.error.description.toStdString();
    EXPECT_EQ(stored(), (std::vector<Salvo>{morningNews()}));
    SaveConfigDatabase(f.sys, db);
    EXPECT_EQ(salvosIn(f.master()), (std::vector<Salvo>{morningNews()}));
}

TEST(SalvoCheck, SalvosBeyondWhatTheProgramKeepsAreRefused)
{
    TestFolder dir;
    // Switched off so that rows the table's own CHECK rules would refuse can be planted, leaving
    // ConfigurationCheck to find them.
    const QString unchecked = QStringLiteral("PRAGMA ignore_check_constraints = ON");
    // This index keeps names unique whatever their case; without it, News and NEWS can both be
    // stored.
    const QString drop = QStringLiteral("DROP INDEX SalvoName");
    // Values go in by position: Name, Notes, Outputs, Modes, Crosspoints. The text is pasted
    // between quotes without escaping, so a name with an apostrophe would break the statement.
    const auto insert = [](const QString& name, const QString& outputs) {
        return QStringLiteral("INSERT INTO Salvos VALUES ('%1', NULL, '%2', '', '')").arg(name, outputs);
    };
    // A length or a number of rows past its limit is Unsafe; wrong content, an impossible or
    // repeated name, or a wrong form of the table is Foreign. The sizes lie one past the limit: 33
    // characters for 32, 4097 crosspoints for 64 * 64 = 4096, 257 salvos for 256.
    const struct {
        const char* name;
        QStringList sql;
        ConfigurationCheck::Verdict verdict;
        const char* refusal;
    } cases[] = {
        {"a name of 33 characters",
         {unchecked, insert(QString(33, QLatin1Char('n')), QStringLiteral("1"))},
         ConfigurationCheck::Verdict::Unsafe,
         "its field \"Name\" holds 33 characters in row 1 of Salvos, where at most 32 can be carried"},
        {"a crosspoint string longer than 64 by 64",
         {unchecked,
          QStringLiteral("INSERT INTO Salvos VALUES ('A', NULL, '1', '', printf('%.4097c', '0'))")},
         ConfigurationCheck::Verdict::Unsafe,
         "its field \"Crosspoints\" holds 4097 characters in row 1 of Salvos, where at most 4096 can be "
         "carried"},
        {"a flag string of other characters",
         {unchecked, insert(QStringLiteral("A"), QStringLiteral("01x"))},
         ConfigurationCheck::Verdict::Foreign,
         "its salvo in row 1 of Salvos holds something other than"},
        {"bytes where a flag string belongs",
         {unchecked, QStringLiteral("INSERT INTO Salvos VALUES ('A', NULL, X'3031', '', '')")},
         ConfigurationCheck::Verdict::Foreign,
         "its salvo in row 1 of Salvos holds something other than"},
        {"a name no salvo can have",
         {unchecked, insert(QStringLiteral("News/Sport"), QStringLiteral("1"))},
         ConfigurationCheck::Verdict::Foreign,
         "its salvo \"News/Sport\" cannot be named so (the name holds a /)"},
        {"one name twice",
         {drop, insert(QStringLiteral("News"), QStringLiteral("1")),
          insert(QStringLiteral("NEWS"), QStringLiteral("01"))},
         ConfigurationCheck::Verdict::Foreign,
         "it holds the salvo \"News\" more than once"},
        {"more salvos than are kept",
         {QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 257) "
                         "INSERT INTO Salvos SELECT 'S' || k, NULL, '1', '', '' FROM n")},
         ConfigurationCheck::Verdict::Unsafe,
         "it holds 257 salvos, where at most 256 are kept"},
        {"a salvo table without its crosspoints",
         {QStringLiteral("DROP TABLE Salvos"), QStringLiteral("CREATE TABLE Salvos (Name TEXT, Notes TEXT, "
                                                              "Outputs TEXT, Modes TEXT)")},
         ConfigurationCheck::Verdict::Foreign,
         "its table Salvos has no field \"Crosspoints\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            dir.file(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mdb"));
        DbError err;
        ASSERT_TRUE(CreateConfigDatabase(path, &err));
        ASSERT_TRUE(runSql(path, c.sql));
        const ConfigurationCheck::Outcome out = ConfigurationCheck::run(path, {});
        EXPECT_EQ(out.verdict, c.verdict);
        EXPECT_TRUE(out.problem.startsWith(QString::fromUtf8(c.refusal))) << out.problem.toStdString();
    }
    // The same salvos within the bounds fit.
    const QString sound = dir.file(QStringLiteral("sound.mdb"));
    DbError err;
    ASSERT_TRUE(CreateConfigDatabase(sound, &err));
    // Both limits are met at once: k runs from 1 to 256, and printf('%.4096c', '1') repeats its
    // character 4096 times in each row. The CHECK rules stay on here, so the table itself has to
    // accept these rows too.
    ASSERT_TRUE(
        runSql(sound, {QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE "
                                      "k < 256) INSERT INTO Salvos SELECT 'S' || k, NULL, '1', '', "
                                      "printf('%.4096c', '1') FROM n")}));
    const ConfigurationCheck::Outcome out = ConfigurationCheck::run(sound, {});
    EXPECT_TRUE(out.fits()) << out.problem.toStdString();
}

}  // namespace
