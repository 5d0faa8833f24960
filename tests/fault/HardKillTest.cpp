// A run killed outright (kill -9, a power cut of the process) while the
// switcher's tables are being stored: the master database is as the run
// found it and sound, and the next start keeps the killed run's working copy
// among the backups, says so, and runs normally on a fresh copy.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QDir>
#include <QtEndian>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A hot rollback journal beside `database`, holding the pages of `before`
// that differ from `now`: what SQLite leaves when a process dies while a
// commit is writing pages into the file. Whoever opens `database` next
// writes those pages back into it. Format: a 28-byte header in a 512-byte
// sector (magic, record count, checksum nonce, page count before, sector
// size, page size), then one record a page: number, data, checksum.
bool plantHotJournal(const QString& database, const QByteArray& before, const QByteArray& now)
{
    const int pageSize = qFromBigEndian<quint16>(now.constData() + 16);
    if (pageSize < 512 || now.size() % pageSize != 0 || before.size() % pageSize != 0) return false;
    const quint32 nonce = 0x5eed1234;
    QByteArray records;
    quint32 count = 0;
    for (qsizetype at = 0; at < before.size(); at += pageSize) {
        const QByteArray page = before.mid(at, pageSize);
        if (page == now.mid(at, pageSize)) continue;
        quint32 sum = nonce;
        for (int i = pageSize - 200; i > 0; i -= 200) sum += static_cast<uint8_t>(page[i]);
        char word[4];
        qToBigEndian<quint32>(static_cast<quint32>(at / pageSize + 1), word);
        records += QByteArray(word, 4) + page;
        qToBigEndian<quint32>(sum, word);
        records += QByteArray(word, 4);
        ++count;
    }
    if (count == 0) return false;
    QByteArray header = QByteArray::fromHex("d9d505f920a163d7");
    for (quint32 v : {count, nonce, static_cast<quint32>(before.size() / pageSize), 512u,
                      static_cast<quint32>(pageSize)}) {
        char word[4];
        qToBigEndian<quint32>(v, word);
        header += QByteArray(word, 4);
    }
    header.resize(512, '\0');
    QFile f(database + QStringLiteral("-journal"));
    return f.open(QIODevice::WriteOnly) && f.write(header + records) == header.size() + records.size();
}

// The bytes of a working copy with the master's own header mark put back.
QByteArray unmarked(QByteArray working, const QByteArray& master)
{
    if (working.size() >= 72 && master.size() >= 72) working.replace(68, 4, master.mid(68, 4));
    return working;
}

TEST(HardKill, TheMasterSurvivesAndTheNextStartKeepsTheKilledRunsEditsAsABackup)
{
    ProgramRun run;
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(prepareWithDemoSwitcher(run, *sim));
    const QString master = run.file("Tolk.mdb");
    const QString working = run.file("WorkingDb.md$");

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const QByteArray masterAtStart = readBytes(master);
    ASSERT_FALSE(masterAtStart.isEmpty());
    ASSERT_EQ(stationField(master, 1, QStringLiteral("Label")), QStringLiteral("Sta. 001"));

    // The switcher sends its tables unasked; the program stores them in the
    // working copy as they come.
    ASSERT_TRUE(sim->command(QStringLiteral("send config")).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 1, QStringLiteral("Label")) == QLatin1String("Director"); },
        20000));
    const QByteArray edited = readBytes(working);
    // Again, and the kill lands while these are being stored.
    ASSERT_TRUE(sim->command(QStringLiteral("send config")).isEmpty());
    QTest::qWait(150);
    ASSERT_TRUE(run.running());
    run.killHard();
    EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);

    EXPECT_TRUE(readBytes(master) == masterAtStart);  // never written during the run
    EXPECT_EQ(integrityCheck(master), QStringLiteral("ok"));
    EXPECT_EQ(stationField(master, 1, QStringLiteral("Label")), QStringLiteral("Sta. 001"));
    ASSERT_TRUE(QFile::exists(working));  // left behind, holding the run's edits
    EXPECT_TRUE(run.messages().isEmpty()) << run.messages().join(QLatin1Char('\n')).toStdString();

    // The kill often lands inside a commit; then a hot journal of the
    // working copy is left beside it. Made certain here, with a journal that
    // puts the killed run's edited pages back. It belongs to the stale
    // working copy: played back into it before it is kept, it must never
    // reach the fresh copy of the master (the next exit would store them).
    std::printf("[ figures  ] the kill left a journal: %s\n",
                QFile::exists(working + QStringLiteral("-journal")) ? "yes" : "no");
    QFile::remove(working + QStringLiteral("-journal"));
    ASSERT_TRUE(plantHotJournal(working, edited, masterAtStart));

    // The next start: a fresh working copy of the master, the link up, the
    // usual exit. The switcher is restarted too, so that the rest of its
    // tables, still on the line, does not reach the new run.
    sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(startDemoSwitcher(run, *sim));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    EXPECT_EQ(stationField(working, 1, QStringLiteral("Label")), QStringLiteral("Sta. 001"));
    EXPECT_TRUE(unmarked(readBytes(working), masterAtStart) == masterAtStart);
    EXPECT_FALSE(QFile::exists(working + QStringLiteral("-journal")));

    // The killed run's edits are a backup of their own, and the operator
    // (here: the log of a run nobody watches) is told its name and the way
    // back to it.
    const QStringList backups =
        QDir(run.file("backups")).entryList({QStringLiteral("Tolk-*.mdb")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << backups.join(QLatin1Char(' ')).toStdString();
    const QString kept = run.file("backups") + QLatin1Char('/') + backups.first();
    EXPECT_EQ(integrityCheck(kept), QStringLiteral("ok"));
    EXPECT_EQ(stationField(kept, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    const QStringList told = run.messages();
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral(
        "message: Unsaved Changes Kept: The last run on this configuration ended abnormally;")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("They were kept as the backup %1 (\"Left by a run that ended "
                                                "abnormally\"). To use them, choose Restore Configuration")
                                     .arg(backups.first())))
        << told[0].toStdString();
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_EQ(run.messages(), told);
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_FALSE(QFile::exists(working + QStringLiteral("-journal")));
    EXPECT_EQ(integrityCheck(master), QStringLiteral("ok"));
    EXPECT_TRUE(readBytes(master) == masterAtStart);  // nothing was edited in this run
}

// Whether the header of the database at `path` says WAL (file format 2).
bool headerSaysWal(const QString& path)
{
    const QByteArray header = readBytes(path).left(20);
    return header.size() == 20 && (header[18] == 2 || header[19] == 2);
}

// A master another tool left in WAL mode: the program sets it back to the
// rollback journal before it copies it, so the run's working copy holds its
// edits in the file itself, and a run killed outright still has them kept.
TEST(HardKill, AMasterLeftInWalModeStillHasTheKilledRunsEditsKept)
{
    ProgramRun run;
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(prepareWithDemoSwitcher(run, *sim));
    const QString master = run.file("Tolk.mdb");
    const QString working = run.file("WorkingDb.md$");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    ASSERT_TRUE(run.terminate()) << run.log().toStdString();
    {
        const QString name = QStringLiteral("wal-master");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(master);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next());
            EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    ASSERT_TRUE(headerSaysWal(master));

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    EXPECT_FALSE(headerSaysWal(master));
    EXPECT_FALSE(headerSaysWal(working));
    ASSERT_TRUE(sim->command(QStringLiteral("send config")).isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 1, QStringLiteral("Label")) == QLatin1String("Director"); },
        20000));
    run.killHard();
    EXPECT_FALSE(QFile::exists(working + QStringLiteral("-wal")));

    sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(startDemoSwitcher(run, *sim));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const QStringList backups =
        QDir(run.file("backups")).entryList({QStringLiteral("Tolk-*.mdb")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << backups.join(QLatin1Char(' ')).toStdString();
    const QString kept = run.file("backups") + QLatin1Char('/') + backups.first();
    EXPECT_EQ(integrityCheck(kept), QStringLiteral("ok"));
    EXPECT_EQ(stationField(kept, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_EQ(integrityCheck(master), QStringLiteral("ok"));
    EXPECT_FALSE(headerSaysWal(master));
}

}  // namespace
