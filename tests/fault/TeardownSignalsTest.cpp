// A second termination signal while the service stops, even in its last
// milliseconds (the record written, the objects going), never kills it: it
// ends with status 0 every time.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

TEST(TeardownSignals, SigtermThenSighupsUntilTheEndAlwaysExitZero)
{
    TestFolder home;
    const QString data = serviceDataFolder(home);
    ASSERT_FALSE(data.isEmpty());
    const QProcessEnvironment env = serviceEnvironment(home);

    for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE(run);
        QProcess service;
        service.setProcessEnvironment(env);
        QByteArray journal;
        ASSERT_TRUE(startServiceUntilReady(service, data, journal)) << journal.toStdString();
        // Through a pidfd, so that no signal reaches another process once
        // this one is gone.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, service.processId(), 0));
        if (pidfd < 0) GTEST_SKIP() << "no pidfd_open here";
        ASSERT_EQ(::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0), 0);
        // SIGHUP after SIGTERM, again and again, through the whole teardown.
        std::atomic<bool> over{false};
        std::thread hangUps([&] {
            while (!over && ::syscall(SYS_pidfd_send_signal, pidfd, SIGHUP, nullptr, 0) == 0) ::usleep(20);
        });
        const bool finished = service.waitForFinished(20000);
        over = true;
        hangUps.join();
        ::close(pidfd);
        ASSERT_TRUE(finished) << "the service did not end";
        journal += service.readAllStandardError();
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << journal.toStdString();
        EXPECT_EQ(service.exitCode(), 0) << journal.toStdString();
        EXPECT_TRUE(journal.contains("stopped: configuration stored")) << journal.toStdString();
    }
}

}  // namespace
