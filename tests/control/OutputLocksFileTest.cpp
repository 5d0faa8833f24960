// The output locks' file never fails open: a full disk refuses the lock and
// keeps the file, a damaged file is set aside and its last good copy used,
// and without one every take but the desk's is refused until an engineer
// confirms the locks.
#include "ControlFixture.h"

#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"

#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"

#include <QDir>

namespace {

using OutputLocksFile = ControlTest;

// An engineer's web token, the holder of the locks these tests make.
Actor alice()
{
    return Actor::webToken(QStringLiteral("alice"), ActorRole::Engineer, {}, QStringLiteral("127.0.0.1"));
}

QString locksPath(const TestFolder& folder) { return folder.file(QLatin1String(OutputLocks::kFileName)); }

// The files set aside beside the locks file, with their bytes.
QList<QByteArray> setAside(const TestFolder& folder)
{
    // Returns the contents and not the names, since the names vary after the "damaged-" part. A
    // test can then compare the list with the bytes it wrote.
    QList<QByteArray> out;
    const QStringList names = QDir(folder.path()).entryList({QStringLiteral("output-locks.json.damaged-*")});
    for (const QString& n : names) out << readBytes(folder.file(n));
    return out;
}

struct Damage {
    const char* what;
    QByteArray bytes;
};

// The second entry gives its length, 12, because it holds a zero byte: counted as a C string it
// would end after 10. The last one is valid JSON, but its "locks" is an object where a list is
// needed.
QList<Damage> damages(const QByteArray& sound)
{
    return {{"truncated", sound.left(sound.size() / 2)},
            {"random bytes", QByteArray("\x8f\x01\xfe{\"locks\x00\x13", 12)},
            {"over a mebibyte", "{\"locks\":[]," + QByteArray(OutputLocks::kMaxFileBytes, ' ') + "}"},
            {"no list of locks", "{\"locks\":{\"output\":3}}"}};
}

TEST_F(OutputLocksFile, AFullDiskRefusesTheLockAndKeepsTheFileAsItWas)
{
    ASSERT_TRUE(commands->locks().open(folder.path()));
    ASSERT_TRUE(commands->setLock(3, true, alice()).sent());
    const QByteArray before = readBytes(locksPath(folder));
    ASSERT_FALSE(before.isEmpty());
    CommandOutcome out;
    {
        // The file may not grow past its present size, so the one lock on output 3 still fits but
        // a second one does not.
        const FileSizeLimit full(static_cast<rlim_t>(before.size()));
        ASSERT_TRUE(full.active());
        out = commands->setLock(9, true, alice());
    }
    EXPECT_FALSE(out.sent());
    EXPECT_TRUE(out.text.contains(QStringLiteral("File too large"))) << out.text.toStdString();
    // A lock that could not be stored must not hold in memory either, or it would vanish at the
    // next start. The fresh OutputLocks below reads the disk as a restart would.
    EXPECT_FALSE(commands->locks().locked(9));
    EXPECT_EQ(readBytes(locksPath(folder)), before);
    OutputLocks again(folder.path());
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(again.locked(3));
    EXPECT_FALSE(again.locked(9));
}

TEST_F(OutputLocksFile, ADamagedFileIsSetAsideAndItsLastGoodCopyUsed)
{
    ASSERT_TRUE(commands->locks().open(folder.path()));
    // Setting a lock through the commands leaves the good copy as well as the file. Every round
    // below falls back on that copy.
    ASSERT_TRUE(commands->setLock(3, true, alice()).sent());
    const QByteArray sound = readBytes(locksPath(folder));
    for (const Damage& d : damages(sound)) {
        SCOPED_TRACE(d.what);
        // Clears what the round before set aside, so that the list compared below holds this
        // round's bytes alone.
        for (const QString& n :
             QDir(folder.path()).entryList({QStringLiteral("output-locks.json.damaged-*")}))
            QFile::remove(folder.file(n));
        ASSERT_TRUE(writeBytes(locksPath(folder), d.bytes));
        OutputLocks locks(folder.path());
        QString error;
        // load answers false although the locks can be used: the file itself was bad. Whether the
        // locks are known is told by unknown(), which stays false when the copy served.
        EXPECT_FALSE(locks.load(&error));
        EXPECT_FALSE(locks.unknown());
        EXPECT_TRUE(locks.locked(3));
        EXPECT_TRUE(error.contains(QStringLiteral("last good copy"))) << error.toStdString();
        EXPECT_EQ(setAside(folder), QList<QByteArray>{d.bytes});
        EXPECT_EQ(readBytes(locksPath(folder)), sound);  // put back whole
    }
}

TEST_F(OutputLocksFile, WithoutAGoodCopyOnlyTheDesksTakesGoOutUntilAnEngineerConfirms)
{
    // No lock was ever set in this folder, so there is no good copy to fall back on.
    ASSERT_TRUE(writeBytes(locksPath(folder), "{\"locks\":[{\"output\":"));
    QString error;
    ASSERT_FALSE(commands->locks().open(folder.path(), &error));
    EXPECT_TRUE(commands->locks().unknown());
    EXPECT_TRUE(error.contains(QStringLiteral("no good copy"))) << error.toStdString();
    EXPECT_EQ(setAside(folder).size(), 1);

    // Mode 0 only breaks a crosspoint, and even that is refused to a panel while the locks are
    // unknown.
    const CommandOutcome panel =
        commands->take({5, 2}, TakeMode::of(0),
                       Actor::panel(1, QStringLiteral("slot 1"), QStringLiteral("127.0.0.1:40000")));
    EXPECT_EQ(panel.refusal, Refusal::Locked);
    EXPECT_TRUE(panel.text.contains(QStringLiteral("locks unknown")));
    // An engineer cannot set a single lock in this state either; confirmLocks has to come first.
    EXPECT_FALSE(commands->setLock(5, true, alice()).sent());
    EXPECT_TRUE(
        commands->take({5, 2}, TakeMode::of(0), Actor::desk(QStringLiteral("Crosspoint view"))).sent());
    {
        // A restart before the confirmation finds them unknown still.
        OutputLocks restarted(folder.path());
        EXPECT_FALSE(restarted.load());
        EXPECT_TRUE(restarted.unknown());
        EXPECT_TRUE(restarted.refuses(5, alice()));
        // Still one file: the second load finds the locks unknown without setting anything aside
        // again.
        EXPECT_EQ(setAside(folder).size(), 1);
    }

    ASSERT_TRUE(commands
                    ->confirmLocks(Actor::webToken(QStringLiteral("bob"), ActorRole::Engineer, {},
                                                   QStringLiteral("127.0.0.1")))
                    .sent());
    EXPECT_FALSE(commands->locks().unknown());
    // The same panel take that was refused above, so the confirmation alone makes the difference.
    EXPECT_TRUE(commands
                    ->take({5, 2}, TakeMode::of(0),
                           Actor::panel(1, QStringLiteral("slot 1"), QStringLiteral("127.0.0.1:40000")))
                    .sent());
    EXPECT_FALSE(recordsOf(QStringLiteral("Lock")).filter(QStringLiteral("confirmed")).isEmpty());
    OutputLocks again(folder.path());
    EXPECT_TRUE(again.load());
    EXPECT_FALSE(again.unknown());
}

}  // namespace
