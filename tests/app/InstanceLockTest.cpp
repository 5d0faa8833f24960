// One running program per data folder: the lock, and the local socket over
// which a second start asks the running program to come to the front.
#include "app/InstanceLock.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Both locks live in one process and `first` stays alive to the end, so it is still the owner when
// `second` is refused, when the show request arrives and when the other folder is locked.
TEST(InstanceLock, ASecondLockOnTheSameFolderIsRefusedAndAsksTheOwnerToShowItself)
{
    TestFolder folder;
    InstanceLock first(folder.path());
    ASSERT_EQ(first.acquire(), InstanceLock::Outcome::Acquired);
    EXPECT_TRUE(QFile::exists(folder.file(QString::fromLatin1(InstanceLock::kFileName))));
    QSignalSpy shown(&first, &InstanceLock::showRequested);

    // The same folder, written another way, is the same folder.
    InstanceLock second(folder.path() + QStringLiteral("./"));
    EXPECT_EQ(second.acquire(), InstanceLock::Outcome::HeldElsewhere);
    // The owner's process id is this test's own, because the refused lock and its owner share the
    // process.
    EXPECT_EQ(second.ownerPid(), QCoreApplication::applicationPid());
    // Both starts must derive one socket name from the folder, or the second would ask at a name
    // where nobody listens.
    EXPECT_EQ(InstanceLock::serverName(folder.path()),
              InstanceLock::serverName(folder.path() + QStringLiteral("./")));

    // The owner hears the request on its event loop. (In one thread it cannot
    // answer while the asking side waits; the program test sees the answer.)
    second.askOwnerToShow(300);
    // The wait runs the event loop, which `first` needs to take the request and emit its signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000));

    // Another folder runs side by side.
    TestFolder other;
    InstanceLock elsewhere(other.path());
    EXPECT_EQ(elsewhere.acquire(), InstanceLock::Outcome::Acquired);
    EXPECT_NE(InstanceLock::serverName(other.path()), InstanceLock::serverName(folder.path()));
}

// Covers three states of a folder in turn: released by its owner, never locked, and not there at
// all.
TEST(InstanceLock, TheLockGoesWithItsOwnerAndAFolderThatTakesNoFileSaysWhy)
{
    TestFolder folder;
    {
        // The inner scope ends the lock's life, so the checks below it see what the destructor
        // leaves.
        InstanceLock first(folder.path());
        ASSERT_EQ(first.acquire(), InstanceLock::Outcome::Acquired);
    }
    EXPECT_FALSE(QFile::exists(folder.file(QString::fromLatin1(InstanceLock::kFileName))));
    InstanceLock next(folder.path());
    EXPECT_EQ(next.acquire(), InstanceLock::Outcome::Acquired);
    // Nobody listens for a folder that has no running program.
    TestFolder empty;
    EXPECT_FALSE(InstanceLock(empty.path()).askOwnerToShow(200));

    InstanceLock missing(folder.file(QStringLiteral("no/such/folder")));
    // A folder that cannot take the file is told apart from one that is held, and the reason is
    // the system's own error text, which the message then quotes.
    EXPECT_EQ(missing.acquire(), InstanceLock::Outcome::Unavailable);
    EXPECT_EQ(missing.unavailableReason(), QStringLiteral("No such file or directory"));
    EXPECT_TRUE(InstanceLock::unavailableText(missing.folder(), missing.unavailableReason())
                    .contains(QStringLiteral("cannot be written: No such file or directory.")));
}

// A lock file nobody holds is taken over, whatever it says; only a running
// copy (its socket answers, or it holds the file's flock) keeps the folder.
TEST(InstanceLock, ALockFileThatHoldsNobodyIsTakenOverAndSaysWhatItHeld)
{
    // The real host name goes into the last two rows, so that the host cannot be the reason there
    // and the process id has to decide.
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    // A lock file's content is three lines: process id, program name and host. Each row spoils one
    // thing; the "another host" row names this live process, so only the host can rule it out.
    const struct {
        const char* what;
        QByteArray content;
        const char* reason;
    } rows[] = {
        {"empty", QByteArray(), "it was empty"},
        {"junk", QByteArray("\x01\xfe garbage\nmore"), "it did not name a running copy of the program"},
        {"another host", QByteArray::number(QCoreApplication::applicationPid()) + "\norvtolk\nstudio-pc-2\n",
         "it was written on the host studio-pc-2"},
        {"a process that has ended", "999999999\norvtolk\n" + host + '\n', "its process 999999999 has ended"},
        {"a live process that is no copy here", "1\norvtolk\n" + host + '\n',
         "its process 1 is not a copy of the program working in this folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestFolder folder;
        const QString lockFile = folder.file(QString::fromLatin1(InstanceLock::kFileName));
        {
            // The block closes the file before acquire() runs, so the content is on disk.
            QFile f(lockFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.content);
        }
        InstanceLock lock(folder.path());
        ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);
        // Only the end of the text is compared: the empty file, for instance, must give a text
        // ending in "it was empty."
        EXPECT_TRUE(lock.takenOver().endsWith(QLatin1String(row.reason) + QLatin1Char('.')))
            << lock.takenOver().toStdString();
        EXPECT_EQ(lock.ownerPid(), QCoreApplication::applicationPid());
        // And it is a real lock now.
        InstanceLock second(folder.path());
        EXPECT_EQ(second.acquire(), InstanceLock::Outcome::HeldElsewhere);
    }
}

// The link is made to point at a real file with known content, so a write that followed the link,
// or a release that removed its target, would show in the last check.
TEST(InstanceLock, ALinkInTheLocksPlaceIsReplacedAndWhatItPointsAtIsLeftAlone)
{
    TestFolder folder;
    const QString target = folder.file(QStringLiteral("elsewhere.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a lock");
    }
    const QString lockFile = folder.file(QString::fromLatin1(InstanceLock::kFileName));
    ASSERT_TRUE(QFile::link(target, lockFile));
    {
        // The lock is released before the target is read, so the check covers both taking the lock
        // and giving it up.
        InstanceLock lock(folder.path());
        ASSERT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);
        EXPECT_TRUE(lock.takenOver().endsWith(QStringLiteral("it was a symbolic link to %1.").arg(target)))
            << lock.takenOver().toStdString();
        EXPECT_FALSE(QFileInfo(lockFile).isSymLink());
        EXPECT_EQ(lock.ownerPid(), QCoreApplication::applicationPid());
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a lock"));
}

TEST(InstanceLock, ACopyStillStartingUpHoldsItsFolderByTheFilesFlock)
{
    TestFolder folder;
    const QString lockFile = folder.file(QString::fromLatin1(InstanceLock::kFileName));
    QFile held(lockFile);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    held.write("junk");
    // Puts the four bytes on disk now; the size check at the end compares against them.
    held.flush();
    // A flock belongs to the open file, not to the process, so this handle conflicts with the one
    // InstanceLock opens even though both are in the same process.
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    InstanceLock lock(folder.path());
    // "junk" names no owner and no socket listens here, so the flock alone must cause the refusal;
    // without it such a file is taken over, as in the table test above.
    EXPECT_EQ(lock.acquire(), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_EQ(QFile(lockFile).size(), 4);  // not written
}

// XDG_RUNTIME_DIR set to `value` (unset when empty) while it lives.
class RuntimeFolder final {
public:
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is kept separately. Both are read before the body changes the environment.
    explicit RuntimeFolder(const QByteArray& value)
        : m_before(qgetenv("XDG_RUNTIME_DIR")), m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        if (value.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", value);
    }
    ~RuntimeFolder()
    {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_before);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // A copy would restore the old value a second time, possibly in the middle of another object's
    // life.
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    RuntimeFolder(RuntimeFolder&&) = delete;
    RuntimeFolder& operator=(RuntimeFolder&&) = delete;

private:
    QByteArray m_before;
    bool m_had;
};

TEST(InstanceLock, TheSocketLivesInTheUsersOwnRuntimeFolderNeverInTmpItself)
{
    TestFolder data;
    TestFolder runtime;
    // The absolute path has no trailing slash, so the one added in the comparison below is the
    // only one.
    const QByteArray path = QFile::encodeName(QDir(runtime.path()).absolutePath());
    struct Case {
        const char* what;
        mode_t mode;
        // True when the socket name must lie in the runtime folder, false when the per-user folder
        // under /tmp must be used instead.
        bool used;
    };
    for (const Case c : {Case{"private", 0700, true}, Case{"open to the group", 0750, false},
                         Case{"open to all", 0777, false}}) {
        SCOPED_TRACE(c.what);
        // One folder is reused with a new mode in each round; chmod sets the exact bits, whatever
        // the umask.
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        const RuntimeFolder env(path);
        const QString name = InstanceLock::serverName(data.path());
        // For user id 1000 this is "/tmp/orvtolk-1000/".
        const QString own = QStringLiteral("/tmp/orvtolk-%1/").arg(::geteuid());
        EXPECT_TRUE(name.startsWith(c.used ? QFile::decodeName(path) + QLatin1Char('/') : own))
            << name.toStdString();
        struct stat st = {};
        // Only serverName() has been called, yet the socket's parent folder must already exist.
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &st), 0);
        // The mask keeps the group and other bits: 0700 gives 0, while 0750 would give 050.
        EXPECT_EQ(st.st_mode & 077, 0U);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

// The service under PrivateTmp=yes (or as another user) has a socket the
// desktop cannot reach: its lock file still tells the desktop who holds the
// folder, so it is told to stop the service, not to switch to a window.
TEST(InstanceLock, AServiceWhoseSocketIsOutOfReachIsNamedByItsLockFile)
{
    TestFolder data;
    TestFolder serviceRuntime;
    TestFolder desktopRuntime;
    // The folders must be private, since a runtime folder open to others is passed over and both
    // sides would then share the fallback folder.
    for (TestFolder* f : {&serviceRuntime, &desktopRuntime})
        ASSERT_EQ(::chmod(QFile::encodeName(f->path()).constData(), 0700), 0);
    for (const bool windowless : {true, false}) {
        SCOPED_TRACE(windowless ? "the service holds the folder" : "a desktop copy holds it");
        // Made anew in each round, so the first round's lock is gone before the second takes the
        // same folder.
        InstanceLock owner(data.path());
        if (windowless) owner.setWindowless();
        {
            // The owner sees its own runtime folder only while it acquires; the second start then
            // looks for the socket in a different one and has to rely on the lock file.
            const RuntimeFolder env(QFile::encodeName(serviceRuntime.path()));
            ASSERT_EQ(owner.acquire(), InstanceLock::Outcome::Acquired);
        }
        const RuntimeFolder env(QFile::encodeName(desktopRuntime.path()));
        InstanceLock second(data.path());
        ASSERT_EQ(second.acquire(), InstanceLock::Outcome::HeldElsewhere);
        EXPECT_EQ(second.ownerProgram(), windowless ? QStringLiteral("orvtolkd") : QStringLiteral("orvtolk"));
        EXPECT_EQ(second.secondStartText(200), windowless
                                                   ? InstanceLock::serviceRunningText(data.path())
                                                   : InstanceLock::alreadyRunningText(data.path(), false));
    }
}

TEST(InstanceLock, AnotherUsersSocketAtTheNameIsNotBelievedAndTheStaleLockIsTakenOver)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a socket to another user";
    TestFolder data;
    TestFolder runtime;
    const QByteArray path = QFile::encodeName(QDir(runtime.path()).absolutePath());
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
    const RuntimeFolder env(path);
    const QString name = InstanceLock::serverName(data.path());
    // A lock file whose run is gone, and a socket that answers at the name.
    ASSERT_TRUE(QFile(data.file(QString::fromLatin1(InstanceLock::kFileName))).open(QIODevice::WriteOnly));
    // Plays a running copy's socket without holding any lock, so belief in the socket is the only
    // thing that can keep the folder.
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(name));
    {
        InstanceLock believed(data.path());
        EXPECT_EQ(believed.acquire(), InstanceLock::Outcome::HeldElsewhere);  // its own socket: believed
    }
    // Only the socket file's owner changes; the server goes on listening. The different outcome
    // below therefore comes from the ownership alone.
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    InstanceLock lock(data.path());
    EXPECT_EQ(lock.acquire(), InstanceLock::Outcome::Acquired);
    EXPECT_FALSE(lock.takenOver().isEmpty());
    EXPECT_FALSE(lock.askOwnerToShow(200));
}

}  // namespace
