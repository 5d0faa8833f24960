// Restoring a backup, opening another configuration file and saving a copy:
// what replaces the configuration in use is checked first, what it replaces
// is kept as a backup, and a file that does not fit changes nothing.
#include "db/ConfigDatabase.h"
#include "db/ConfigurationFile.h"
#include "db/Schema.h"
#include "support/FileBytes.h"
#include "support/ProgramFolder.h"
#include "support/StoredLabel.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Gives each test a program folder of its own with the configuration open. The tests change the
// working copy through the program's own station cursor and look at files on disk for what was
// really stored.
class ConfigurationFileTest : public ::testing::Test {
protected:
    // If opening fails here, GoogleTest does not run the test's body, so the tests can rely on an
    // open cursor.
    void SetUp() override { ASSERT_TRUE(OpenConfigDatabase(f.sys, db)); }

    // The cursor has to stand on the row before edit(), and the value is stored only by update().
    // Afterwards the shared cursor is left on this station.
    void setField(int station, const QString& field, const QVariant& value)
    {
        TableCursor& rs = *f.sys.m.StationsRs;
        ASSERT_TRUE(rs.seek(station));
        ASSERT_TRUE(rs.edit());
        rs.setValue(field, value);
        ASSERT_TRUE(rs.update());
    }
    // Moves the shared cursor as well, so a test that cares about its position must read through
    // the cursor directly.
    QString field(int station, const QString& name)
    {
        TableCursor& rs = *f.sys.m.StationsRs;
        rs.seek(station);
        return rs.text(name);
    }

    // Declared before db because db is built from its AppPath; members are made in this order and
    // destroyed in reverse.
    ProgramFolder f;
    ConfigDatabase db{f.sys.m.AppPath};
};

TEST_F(ConfigurationFileTest, ARestoreBringsBackEveryFieldAndCanItselfBeUndone)
{
    setField(5, QStringLiteral("Label"), QStringLiteral("BEFORE"));
    setField(5, QStringLiteral("B7 Type"), 2);
    DbError err;
    QString before;
    // The backup is taken between the two sets of changes, so it holds BEFORE and 2 but neither
    // AFTER nor 254.
    ASSERT_TRUE(Backups::besideMaster(db.masterPath())
                    .keep(db.workingPath(), Backups::Reason::Retrieve, &err, &before));
    setField(5, QStringLiteral("Label"), QStringLiteral("AFTER"));
    setField(5, QStringLiteral("B7 Type"), 254);
    setField(64, QStringLiteral("Inhibits"), QString(64, QLatin1Char('1')));

    // The cursor stands on a row while the restore runs under it.
    ASSERT_TRUE(f.sys.m.StationsRs->seek(5));
    const ConfigurationFile::Result r =
        ConfigurationFile::replaceWorkingCopy(db, before, Backups::Reason::Restore);
    ASSERT_TRUE(r.done) << r.refusal.toStdString() << r.error.description.toStdString();
    // Read without a new seek: the open cursor must show the restored row where it stands. field()
    // would seek first and hide a stale row.
    EXPECT_EQ(f.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("BEFORE"));
    EXPECT_EQ(field(5, QStringLiteral("B7 Type")), QStringLiteral("2"));
    // Station 64 was changed only after the backup, so the restore must bring back its initial
    // flags.
    EXPECT_EQ(field(64, QStringLiteral("Inhibits")), Schema::flagString(64, 64));
    EXPECT_EQ(storedLabel(db.workingPath(), 5), QStringLiteral("BEFORE"));

    // The configuration it replaced is the newest backup: restoring that undoes the restore.
    ASSERT_FALSE(r.backup.isEmpty());
    const std::vector<Backups::Entry> list = Backups::besideMaster(db.masterPath()).list();
    // One is the backup made by the test, the other the state that the restore saved before it
    // replaced it.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().path, r.backup);
    EXPECT_EQ(list.front().reason, Backups::Reason::Restore);
    // The backup from the first restore goes in by the same route and must return all three later
    // values, the 64 ones included.
    const ConfigurationFile::Result undo =
        ConfigurationFile::replaceWorkingCopy(db, r.backup, Backups::Reason::Restore);
    ASSERT_TRUE(undo.done);
    EXPECT_EQ(field(5, QStringLiteral("Label")), QStringLiteral("AFTER"));
    EXPECT_EQ(field(5, QStringLiteral("B7 Type")), QStringLiteral("254"));
    EXPECT_EQ(field(64, QStringLiteral("Inhibits")), QString(64, QLatin1Char('1')));
    // And it reaches the master at exit.
    SaveConfigDatabase(f.sys, db);
    // Up to here only the working copy was changed; SaveConfigDatabase carries it over to the
    // master.
    EXPECT_EQ(storedLabel(f.master(), 5), QStringLiteral("AFTER"));
}

// Covers the kinds of refusal one by one: no database, a database with other tables, a
// configuration of another size, a missing file and the working copy itself.
TEST_F(ConfigurationFileTest, FilesThatAreNoConfigurationAreRefusedAndChangeNothing)
{
    setField(2, QStringLiteral("Label"), QStringLiteral("KEEP"));
    const QString text = f.dir.file(QStringLiteral("notes.mdb"));
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 200 lines of 37 bytes make 7400, far more than SQLite's 100-byte header, so the file is
        // refused for its content and not for being too short.
        out.write(QByteArray("This is a text file, not a database.\n").repeated(200));
    }
    const QString otherDb = f.dir.file(QStringLiteral("other.mdb"));
    {
        QSqlDatabase s = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        s.setDatabaseName(otherDb);
        ASSERT_TRUE(s.open());
        QSqlQuery q(s);
        // The table has a name that a configuration also uses, so the name alone must not be
        // enough; the refusal is about DbInfo.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Stations (StationNum INTEGER, Label TEXT)")));
        s.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // A configuration of another size: 32 stations.
    const QString smaller = f.dir.file(QStringLiteral("smaller.mdb"));
    // A copy of the configuration in use, so the count changed below is the only difference and
    // must be the reason given.
    ASSERT_TRUE(QFile::copy(db.workingPath(), smaller));
    {
        QSqlDatabase s = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("smaller"));
        s.setDatabaseName(smaller);
        ASSERT_TRUE(s.open());
        QSqlQuery q(s);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE DbInfo SET StationCount = 32")));
        s.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("smaller"));

    // Taken after the label was set and before the first attempt, so any write to the file by a
    // refused call would show.
    const QByteArray working = readBytes(db.workingPath());
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {text, "it is not a database"},
        {otherDb, "it has no table DbInfo"},
        {smaller, "its StationCount is 32 where the configuration in use has 64"},
        {f.dir.file(QStringLiteral("missing.mdb")), "the file does not exist"},
        {db.workingPath(), "it is the configuration in use"},
    };
    for (const auto& c : cases) {
        const ConfigurationFile::Result r =
            ConfigurationFile::replaceWorkingCopy(db, c.path, Backups::Reason::Open);
        EXPECT_FALSE(r.done) << c.path.toStdString();
        EXPECT_TRUE(r.refusal.startsWith(QString::fromLatin1(c.reason))) << r.refusal.toStdString();
    }
    EXPECT_EQ(readBytes(db.workingPath()), working);
    EXPECT_EQ(field(2, QStringLiteral("Label")), QStringLiteral("KEEP"));
    // The backup is part of the replacement, so a refused file must not leave one.
    EXPECT_TRUE(Backups::besideMaster(db.masterPath()).list().empty());
}

TEST_F(ConfigurationFileTest, SaveAsWritesACopyAndKeepsAConfigurationItReplaces)
{
    setField(9, QStringLiteral("Label"), QStringLiteral("SAVED"));
    const QString copy = f.dir.file(QStringLiteral("show.mdb"));
    ASSERT_TRUE(ConfigurationFile::saveCopy(db, copy).done);
    EXPECT_EQ(storedLabel(copy, 9), QStringLiteral("SAVED"));
    // An empty text means that nothing differs, so the saved copy could be opened again in this
    // program.
    EXPECT_TRUE(ConfigurationFile::mismatch(copy, db.connection()).isEmpty());

    setField(9, QStringLiteral("Label"), QStringLiteral("NEWER"));
    // The target now exists and is a configuration, so it is kept as a backup first: that backup
    // holds SAVED while the file itself gets NEWER.
    const ConfigurationFile::Result again = ConfigurationFile::saveCopy(db, copy);
    ASSERT_TRUE(again.done);
    EXPECT_EQ(storedLabel(copy, 9), QStringLiteral("NEWER"));
    ASSERT_FALSE(again.backup.isEmpty());
    EXPECT_EQ(storedLabel(again.backup, 9), QStringLiteral("SAVED"));

    // A file that is not a configuration is not overwritten.
    const QString letter = f.dir.file(QStringLiteral("letter.mdb"));
    {
        QFile out(letter);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Dear engineer,");
    }
    const ConfigurationFile::Result refused = ConfigurationFile::saveCopy(db, letter);
    EXPECT_FALSE(refused.done);
    // The user must be given a reason; its wording is not fixed here.
    EXPECT_FALSE(refused.refusal.isEmpty());
    EXPECT_EQ(readBytes(letter), QByteArray("Dear engineer,"));
}

}  // namespace
