// The real program with soft panels connected: an exit the operator chooses
// would ask first, but a termination signal (SIGTERM as a session ends,
// SIGHUP as the terminal goes) closes at once and runs the whole shutdown.
#include "ProgramRun.h"
#include "support/FreePort.h"

#include "support/SimProcess.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SignalsDoNotAsk, WithPanelsConnectedASignalClosesWithoutAQuestion)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        ProgramRun run;
        SimProcess sim;
        quint16 port = 0;
        port = freePort();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(
            sim.start(QStringLiteral(SWITCHER_SIM_PATH), run.file("switcher"), {QStringLiteral("--demo")}));
        ASSERT_TRUE(run.prepare(sim.link(), port));
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
        std::vector<std::unique_ptr<QTcpSocket>> panels;
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QTcpSocket>();
            p->connectToHost(QHostAddress::LocalHost, port);
            ASSERT_TRUE(p->waitForConnected(3000));
            panels.push_back(std::move(p));
        }
        // The program greets a panel with its tables: it has taken both in.
        for (auto& p : panels) ASSERT_TRUE(waitUntil([&] { return p->waitForReadyRead(100); }, 10000));

        ASSERT_EQ(::kill(static_cast<pid_t>(run.pid()), sig), 0);
        ASSERT_TRUE(waitUntil([&] { return !run.running(); }, 20000)) << run.log().toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(run.file("WorkingDb.md$")));
        EXPECT_FALSE(run.log().contains(QStringLiteral("soft panels are connected")))
            << run.log().toStdString();
        for (auto& p : panels)
            EXPECT_TRUE(waitUntil(
                [&] {
                    p->waitForReadyRead(50);
                    return p->state() == QAbstractSocket::UnconnectedState;
                },
                5000));
    }
}

}  // namespace
