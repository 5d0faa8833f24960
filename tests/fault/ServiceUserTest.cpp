// The service's files belong to its user: a token command run as root on
// the service's folder writes the token file as the folder's owner, and a
// token file the service may not read (made by root) is said in the journal
// and read again once it is given back, without a restart.
#include "ProgramRun.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int httpStatus(int port, const QByteArray& token)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return 0;
    socket.write(
        "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " +
        token + "\r\n\r\n");
    QByteArray data;
    while (socket.waitForReadyRead(3000)) data += socket.readAll();
    return data.mid(9, 3).toInt();
}

bool chownPath(const QString& path, uid_t uid, gid_t gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

TEST(ServiceUser, RootsTokenCommandWritesAsTheFoldersOwnerAndAnUnreadableTokenFileIsSaidAndReadAgain)
{
    const std::optional<QStringList> launcher = unprivilegedLauncher();
    if (::geteuid() != 0 || !launcher || launcher->isEmpty())
        GTEST_SKIP() << "needs root and a way to run the service as nobody";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    TestFolder home;
    ASSERT_TRUE(setMode(home.path(), 0755));
    const QString data = serviceDataFolder(home);
    ASSERT_FALSE(data.isEmpty());
    ASSERT_TRUE(chownPath(data, uid, gid) && chownPath(data + QStringLiteral("/Orvtolk.ini"), uid, gid));
    ASSERT_TRUE(setMode(data, 0750));
    if (!launchedUserCan(*launcher, {QStringLiteral("-w"), data}))
        GTEST_SKIP() << "nobody cannot reach " << data.toStdString();

    // Run as root, as the documentation says: the file is the service user's, owner-only.
    QProcess add;
    add.start(QStringLiteral(ORVTOLKD_PATH), {QStringLiteral("--data"), data, QStringLiteral("--add-token"),
                                              QStringLiteral("desk1"), QStringLiteral("operator")});
    ASSERT_TRUE(add.waitForFinished(10000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    const QByteArray token = add.readAllStandardOutput().trimmed();
    ASSERT_FALSE(token.isEmpty());
    const QString tokens = data + QStringLiteral("/web-tokens.json");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(tokens).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0600U);

    // The same file given to root, as an older command left it.
    ASSERT_TRUE(chownPath(tokens, 0, 0));
    QProcess service;
    service.setProcessEnvironment(serviceEnvironment(home));
    const int port = freePort();
    const QStringList args =
        *launcher + QStringList{QStringLiteral(ORVTOLKD_PATH), QStringLiteral("--data"), data,
                                QStringLiteral("--http-port"), QString::number(port)};
    service.start(args.first(), args.mid(1));
    QByteArray journal;
    ASSERT_TRUE(waitUntil(
        [&] {
            journal += service.readAllStandardError();
            return journal.contains("ready: ");
        },
        20000))
        << journal.toStdString();
    EXPECT_EQ(httpStatus(port, token), 401);
    journal += service.readAllStandardError();
    EXPECT_TRUE(journal.contains("web-tokens.json cannot be read by the user nobody: it belongs to root"))
        << journal.toStdString();
    // The file is left as it was, not set aside as damaged.
    EXPECT_TRUE(QFile::exists(tokens));

    ASSERT_TRUE(chownPath(tokens, uid, gid));
    EXPECT_TRUE(waitUntil([&] { return httpStatus(port, token) == 200; }, 10000));
    ASSERT_TRUE(stopService(service, journal)) << journal.toStdString();
    EXPECT_EQ(service.exitCode(), 0) << journal.toStdString();
}

}  // namespace
