// The real service and its data folder: it is not started on a token file
// or a lock file that others than their owner may write, and says why; a
// data folder it makes is its owner's alone, whatever the umask.
#include "ProgramRun.h"

#include "support/TestFolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct GuardRun {
    bool finished = false;
    int exitCode = -1;
    QString log;
};

// orvtolkd with `args`, to its end (killed when it does not end in time).
GuardRun serviceToEnd(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVTOLKD_PATH), args);
    GuardRun out;
    out.finished = p.waitForStarted(5000) && p.waitForFinished(20000);
    if (!out.finished) p.kill();
    p.waitForFinished(5000);
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.log = QString::fromUtf8(p.readAllStandardError());
    return out;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(GuardFilesRun, TheServiceIsNotStartedOnATokenOrLockFileOthersMayWrite)
{
    struct Case {
        const char* file;
        mode_t mode;
        const char* shown;
    };
    const Case cases[] = {
        {"web-tokens.json", 0620, "0620"},
        {"web-tokens.json", 0602, "0602"},
        {"Orvtolk.lock", 0664, "0664"},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        const QString data = folder.path();
        const GuardRun added = serviceToEnd({QStringLiteral("--data"), data, QStringLiteral("--add-token"),
                                             QStringLiteral("desk"), QStringLiteral("monitor")});
        ASSERT_EQ(added.exitCode, 0) << added.log.toStdString();
        const QString path = folder.file(QLatin1String(c.file));
        if (!QFile::exists(path)) {
            QFile made(path);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        const GuardRun run = serviceToEnd({QStringLiteral("--data"), data});
        ASSERT_TRUE(run.finished) << c.file << ": the service started";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.log.contains(
            QStringLiteral("orvtolkd: not started: %1 can be written by others than its owner (mode %2)")
                .arg(path, QLatin1String(c.shown))))
            << run.log.toStdString();
        // The file is left as it was, for its owner to see.
        EXPECT_EQ(modeOf(path), c.mode);
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Tolk.mdb"))));
    }
}

TEST(GuardFilesRun, ADataFolderTheServiceMakesIsOwnerOnlyWhateverTheUmask)
{
    TestFolder parent;
    const QString data = parent.file(QStringLiteral("new/data"));
    const mode_t old = ::umask(0);
    const GuardRun run = serviceToEnd({QStringLiteral("--data"), data, QStringLiteral("--list-tokens")});
    ::umask(old);
    ASSERT_EQ(run.exitCode, 0) << run.log.toStdString();
    EXPECT_EQ(modeOf(data), 0700U);
}

}  // namespace
