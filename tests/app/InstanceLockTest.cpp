// One running program per data folder: the lock, and the local socket over
// which a second start asks the running program to come to the front.
#include "app/InstanceLock.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(second.ownerPid(), QCoreApplication::applicationPid());
    EXPECT_EQ(InstanceLock::serverName(folder.path()),
              InstanceLock::serverName(folder.path() + QStringLiteral("./")));

    // The owner hears the request on its event loop. (In one thread it cannot
    // answer while the asking side waits; the program test sees the answer.)
    second.askOwnerToShow(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000));

    // Another folder runs side by side.
    TestFolder other;
    InstanceLock elsewhere(other.path());
    EXPECT_EQ(elsewhere.acquire(), InstanceLock::Outcome::Acquired);
    EXPECT_NE(InstanceLock::serverName(other.path()), InstanceLock::serverName(folder.path()));
}

TEST(InstanceLock, TheLockGoesWithItsOwnerAndAFolderThatTakesNoFileIsNoObstacle)
{
    TestFolder folder;
    {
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
    EXPECT_EQ(missing.acquire(), InstanceLock::Outcome::Unavailable);
}

}  // namespace
