// The programs' own files on a full disk and after damage, run as an
// operator runs them: a token that cannot be stored is never printed, a
// damaged token file is set aside and its last good copy used (said on
// standard error), the output locks are confirmed on the command line, and
// the service that cannot store its settings at the end says so and exits 1.
#include "ProgramRun.h"

#include "support/FileSizeLimit.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// What one finished run of the command left behind. exitCode stays -1 unless the process ended by
// itself, so a run that hung, crashed or never started cannot pass for status 0 or 1.
struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// orvtolkd with `args` on `data`; `fileLimit` > 0 lets no file of the run
// grow past it (a full disk for what it writes).
CommandRun runService(const QString& data, const QStringList& args, rlim_t fileLimit = 0)
{
    QProcess p;
    // The modifier runs in the child between fork and exec, so the limit binds the service alone
    // and the test process can still write files of any size.
    if (fileLimit > 0) p.setChildProcessModifier([fileLimit] { FileSizeLimit::applyInChild(fileLimit); });
    p.start(QStringLiteral(ORVTOLKD_PATH), QStringList{QStringLiteral("--data"), data} + args);
    CommandRun r;
    // A run that does not start or takes longer than 20 s comes back as the default: -1 and two
    // empty texts. An empty `out` therefore proves something only together with the exit code or a
    // text expected in `err`.
    if (!p.waitForFinished(20000)) return r;
    // exitCode() means something only after a normal exit; death by a signal is turned into -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList setAsideIn(const QString& data, const QString& name)
{
    // The pattern wants ".damaged-" straight after the name, so "web-tokens.json" does not count
    // the set-aside files of "web-tokens.json.good", and the two can be counted apart.
    return QDir(data).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
}

TEST(StateFilesRun, ATokenThatCannotBeStoredIsNotPrintedAndTheFileStaysAsItWas)
{
    TestFolder home;
    const QString data = home.path();
    ASSERT_EQ(
        runService(data, {QStringLiteral("--add-token"), QStringLiteral("desk"), QStringLiteral("engineer")})
            .exitCode,
        0);
    const QString tokens = home.file(QStringLiteral("web-tokens.json"));
    const QByteArray before = readBytes(tokens);
    ASSERT_FALSE(before.isEmpty());

    // The limit is the size of the file with one token. Storing a second token needs more bytes
    // than that, so the write fails, while anything up to the old size would still fit.
    const CommandRun full = runService(
        data, {QStringLiteral("--add-token"), QStringLiteral("second"), QStringLiteral("operator")},
        static_cast<rlim_t>(before.size()));
    EXPECT_EQ(full.exitCode, 1);
    // --add-token hands out the new token on standard output, so nothing at all may appear there
    // once storing has failed.
    EXPECT_TRUE(full.out.isEmpty()) << full.out.toStdString();
    EXPECT_TRUE(full.err.contains(QStringLiteral("cannot write ") + tokens)) << full.err.toStdString();
    // The system's text for EFBIG, the error a write past the size limit gives: the reason reaches
    // the operator, not just the failure.
    EXPECT_TRUE(full.err.contains(QStringLiteral("File too large"))) << full.err.toStdString();
    EXPECT_EQ(readBytes(tokens), before);
    // This run has no limit, so it shows what the folder really holds after the failed one.
    EXPECT_FALSE(runService(data, {QStringLiteral("--list-tokens")}).out.contains(QStringLiteral("second")));
}

TEST(StateFilesRun, ADamagedTokenFileIsSetAsideAndItsGoodCopyUsedOrNoTokenAcceptedWithTheReason)
{
    TestFolder home;
    const QString data = home.path();
    for (const char* name : {"desk", "eng"})
        ASSERT_EQ(
            runService(data, {QStringLiteral("--add-token"), QLatin1String(name), QStringLiteral("operator")})
                .exitCode,
            0);
    const QString tokens = home.file(QStringLiteral("web-tokens.json"));
    const QByteArray sound = readBytes(tokens);
    // The first third of the bytes breaks off inside the JSON: of 300 bytes, 100 would be left,
    // without the closing brackets.
    ASSERT_TRUE(writeBytes(tokens, sound.left(sound.size() / 3)));

    const CommandRun fallback = runService(data, {QStringLiteral("--list-tokens")});
    // The tab ends the name, so only a whole name at the end of a column matches, not a longer
    // word that begins with it.
    EXPECT_TRUE(fallback.out.contains(QStringLiteral("desk\t")) &&
                fallback.out.contains(QStringLiteral("eng\t")))
        << fallback.out.toStdString();
    EXPECT_TRUE(fallback.err.contains(QStringLiteral("web-tokens.json could not be used")))
        << fallback.err.toStdString();
    EXPECT_TRUE(fallback.err.contains(QStringLiteral("its last good copy"))) << fallback.err.toStdString();
    // Listing the tokens also repairs the file: after this run it holds the good copy's bytes,
    // equal to those before the damage.
    EXPECT_EQ(readBytes(tokens), sound);
    EXPECT_EQ(setAsideIn(data, QStringLiteral("web-tokens.json")).size(), 1);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(tokens).constData(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600U);  // put back owner-only, as it was

    // Both damaged: no token, and why.
    ASSERT_TRUE(writeBytes(tokens, "\x01\x02garbage"));
    // The copy must be damaged as well, or the run would fall back on it as it did above.
    ASSERT_TRUE(writeBytes(tokens + QStringLiteral(".good"), "{\"tokens\":"));
    const CommandRun closed = runService(data, {QStringLiteral("--list-tokens")});
    EXPECT_TRUE(closed.out.isEmpty()) << closed.out.toStdString();
    EXPECT_TRUE(closed.err.contains(QStringLiteral("its last good copy is damaged too")))
        << closed.err.toStdString();
    EXPECT_TRUE(closed.err.contains(QStringLiteral("No token is accepted"))) << closed.err.toStdString();
    // One from the first damage and one from this: a later set-aside file does not replace an
    // earlier one.
    EXPECT_EQ(setAsideIn(data, QStringLiteral("web-tokens.json")).size(), 2);
    EXPECT_EQ(setAsideIn(data, QStringLiteral("web-tokens.json.good")).size(), 1);
}

TEST(StateFilesRun, TheServiceSaysAtItsStartWhyADamagedTokenFileAcceptsNoToken)
{
    TestFolder home;
    const QString data = serviceDataFolder(home);
    ASSERT_FALSE(data.isEmpty());
    ASSERT_TRUE(writeBytes(data + QStringLiteral("/web-tokens.json"), "{\"tokens\":[{\"name\":"));
    QProcess service;
    service.setProcessEnvironment(serviceEnvironment(home));
    QByteArray journal;
    ASSERT_TRUE(startServiceUntilReady(service, data, journal)) << journal.toStdString();
    ASSERT_TRUE(stopService(service, journal));
    EXPECT_EQ(service.exitCode(), 0) << journal.toStdString();
    // If the text is missing, indexOf gives -1 and mid then returns the whole journal, which is
    // why the next line checks how the notice starts.
    const QByteArray notice = journal.mid(journal.indexOf("web-tokens.json could not be used"));
    EXPECT_TRUE(notice.startsWith("web-tokens.json could not be used")) << journal.toStdString();
    // Cut at the line's end, so the consequence has to stand in the same record as the file's
    // name, not somewhere later in the journal.
    EXPECT_TRUE(notice.left(notice.indexOf('\n')).contains("No token is accepted")) << journal.toStdString();
    EXPECT_EQ(setAsideIn(data, QStringLiteral("web-tokens.json")).size(), 1);
}

TEST(StateFilesRun, TheServiceRecordsAStaleLockFileItTakesOver)
{
    TestFolder home;
    const QString data = serviceDataFolder(home);
    ASSERT_FALSE(data.isEmpty());
    const QString lock = data + QStringLiteral("/Orvtolk.lock");
    // The third line names the host, which is the one the record has to repeat.
    ASSERT_TRUE(writeBytes(lock, "4242\norvtolk\nstudio-pc-2\n"));
    QProcess service;
    service.setProcessEnvironment(serviceEnvironment(home));
    QByteArray journal;
    ASSERT_TRUE(startServiceUntilReady(service, data, journal)) << journal.toStdString();
    ASSERT_TRUE(stopService(service, journal));
    const QByteArray takenOver =
        QStringLiteral("The lock file %1 was taken over: it was written on the host studio-pc-2")
            .arg(lock)
            .toUtf8();
    // "<4>" is the syslog priority for a warning, put before the line as systemd's journal reads
    // it from standard error. The activity log is searched for the text without it.
    EXPECT_TRUE(journal.contains("<4>orvtolkd: " + takenOver)) << journal.toStdString();
    const QByteArray activity = readBytes(data + QStringLiteral("/activity.log"));
    EXPECT_TRUE(activity.contains(takenOver)) << activity.toStdString();
}

TEST(StateFilesRun, UnknownLocksAreConfirmedOnTheCommandLine)
{
    TestFolder home;
    const QString data = home.path();
    const QString locks = home.file(QStringLiteral("output-locks.json"));
    // 300 zero bytes are a file with a length but no JSON in it. The folder is new, so there is no
    // good copy to fall back on and the locks are unknown.
    ASSERT_TRUE(writeBytes(locks, QByteArray(300, '\0')));
    const CommandRun r = runService(data, {QStringLiteral("--confirm-locks")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("no good copy"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("output locks confirmed"))) << r.err.toStdString();
    EXPECT_EQ(setAsideIn(data, QStringLiteral("output-locks.json")).size(), 1);
    const QByteArray now = readBytes(locks);
    EXPECT_TRUE(now.contains("\"locks\"")) << now.toStdString();
    // The stored file must no longer carry the unknown state, or the next start would need
    // confirming again.
    EXPECT_FALSE(now.contains("unknown")) << now.toStdString();
    // The second run reads what the first one stored; it finds known locks and still ends with 0,
    // so confirming twice does no harm.
    const CommandRun again = runService(data, {QStringLiteral("--confirm-locks")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("nothing to confirm"))) << again.err.toStdString();
}

TEST(StateFilesRun, AServiceThatCannotStoreItsSettingsSaysSoAndExitsOne)
{
    TestFolder home;
    const QString data = serviceDataFolder(home);
    ASSERT_FALSE(data.isEmpty());

    QProcess service;
    service.setProcessEnvironment(serviceEnvironment(home));
    // An ignored SIGXFSZ stays ignored across exec: the disk fills later.
    service.setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_IGN); });
    QByteArray journal;
    ASSERT_TRUE(startServiceUntilReady(service, data, journal)) << journal.toStdString();
    // Read once the service is ready and before the limit is set, since it serves both as the
    // limit and as the content expected at the end.
    const QByteArray before = readBytes(data + QStringLiteral("/Orvtolk.ini"));
    // From now on no file of the service grows past the old settings' size.
    rlimit full{};
    // The present limits are read first so that only the soft one changes; the hard limit goes
    // back as it was.
    ASSERT_EQ(::prlimit(static_cast<pid_t>(service.processId()), RLIMIT_FSIZE, nullptr, &full), 0);
    // A file may still reach exactly this size. The failure comes from the settings stored at the
    // end being longer than those read above; with SIGXFSZ ignored, the write then returns an
    // error instead of killing the service.
    full.rlim_cur = static_cast<rlim_t>(before.size());
    ASSERT_EQ(::prlimit(static_cast<pid_t>(service.processId()), RLIMIT_FSIZE, &full, nullptr), 0);
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    // Adds what the service wrote while stopping, where the messages checked below are.
    journal += service.readAllStandardError();
    // Checked apart from the code, because a process killed by a signal has no meaningful exit
    // code.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 1) << journal.toStdString();
    EXPECT_TRUE(journal.contains("stopped: configuration NOT stored in ")) << journal.toStdString();
    EXPECT_TRUE(journal.contains("The settings could not be stored")) << journal.toStdString();
    EXPECT_TRUE(journal.contains("File too large")) << journal.toStdString();
    EXPECT_FALSE(journal.contains("stopped: configuration stored")) << journal.toStdString();
    // The failed store must leave the old settings whole, neither emptied nor cut short.
    EXPECT_EQ(readBytes(data + QStringLiteral("/Orvtolk.ini")), before);
}

}  // namespace
