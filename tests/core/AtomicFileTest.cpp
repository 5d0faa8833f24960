// The one writer of files: a write that fails at any point leaves the old
// file byte for byte and no stray file beside it, and says why.
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolder.h"

#include "core/AtomicFile.h"
#include "core/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Hidden names are listed as well, so a leftover temporary file that starts with a dot still shows
// up. The result holds bare names without the folder, which is what the comparisons below expect.
QStringList folderEntries(const TestFolder& folder)
{
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// One row per route into the writer, so that all of them meet the same limit and the same checks.
// The error is plain text here because AtomicFile fills a DbError while IniFile::save gives a
// string.
struct FailingWrite {
    const char* what;
    // Writes a new, bigger content over `path`; false with `error` set.
    std::function<bool(const QString& path, QString* error)> write;
};

// Each case runs in a fresh folder against a 600-byte file, under a file size limit of 1024 bytes.
// The old content fits below the limit and every new one goes over it: 4000 bytes for the two
// writes, 204800 for the copy, and for the settings 200 values of 19 characters, 3800 before any
// key names. A new case must also exceed 1024 or it will simply succeed.
TEST(AtomicFile, AWriteThatCannotFinishKeepsTheOldFileAndSaysWhy)
{
    const QByteArray old(600, 'o');
    TestFolder sources;
    const QString source = sources.file(QStringLiteral("source.bin"));
    // Written before any limit is in force, since the source itself is far larger than 1024 bytes.
    ASSERT_TRUE(writeBytes(source, QByteArray(200 * 1024, 's')));
    const FailingWrite cases[] = {
        {"write",
         [](const QString& path, QString* error) {
             DbError e;
             const bool ok = AtomicFile::write(path, QByteArray(4000, 'n'), &e);
             *error = e.description;
             return ok;
         }},
        {"owner-only write",
         [](const QString& path, QString* error) {
             DbError e;
             const bool ok =
                 AtomicFile::write(path, QByteArray(4000, 'n'), &e, AtomicFile::Access::OwnerOnly);
             *error = e.description;
             return ok;
         }},
        {"copy",
         [&source](const QString& path, QString* error) {
             DbError e;
             const bool ok = AtomicFile::copy(source, path, &e);
             *error = e.description;
             return ok;
         }},
        {"settings",
         [](const QString& path, QString* error) {
             IniFile ini(path);
             ini.load();
             for (int i = 0; i < 200; ++i)
                 ini.setValue(QStringLiteral("Orvtolk"), QStringLiteral("Key%1").arg(i),
                              QStringLiteral("a value long enough"));
             return ini.save(error);
         }},
    };
    for (const FailingWrite& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        const QString path = folder.file(QStringLiteral("kept.txt"));
        ASSERT_TRUE(writeBytes(path, old));
        QString error;
        // Starts as true, so only a write that really returned false passes the check below.
        bool written = true;
        {
            // The limit lives in its own block and ends before the checks and before the next case
            // sets up its files.
            const FileSizeLimit full(1024);
            ASSERT_TRUE(full.active());
            written = c.write(path, &error);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        // The reason must be the system's own text for a file grown too large; a failure from some
        // other cause does not count as this one.
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << error.toStdString();
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("kept.txt")});
    }
}

// 0640 is set by chmod, which the umask does not touch, and differs from the 0600 of the second
// write. The first write must carry the mode over to the new content; the second must narrow it
// although the file already had a wider one.
TEST(AtomicFile, ANewFileReplacesTheOldOneWholeAndKeepsItsModeOrMakesItOwnerOnly)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("a.json"));
    ASSERT_TRUE(writeBytes(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    DbError e;
    ASSERT_TRUE(AtomicFile::write(path, "new content", &e)) << e.description.toStdString();
    EXPECT_EQ(readBytes(path), QByteArray("new content"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so none of those may
    // appear either.
    EXPECT_EQ(st.st_mode & 07777, 0640U);

    ASSERT_TRUE(AtomicFile::write(path, "secret", &e, AtomicFile::Access::OwnerOnly));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("a.json")});
}

// Renaming a new file over an old one needs write permission on the folder only, so the 0444 of
// the file would not stop it by itself. The refusal has to come as EACCES with the old bytes
// intact.
TEST(AtomicFile, AFileMadeReadOnlyIsNotReplaced)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through mode bits";
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("kept.ini"));
    ASSERT_TRUE(writeBytes(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    DbError e;
    EXPECT_FALSE(AtomicFile::write(path, "new", &e));
    EXPECT_EQ(e.number, EACCES);
    EXPECT_EQ(readBytes(path), QByteArray("old"));
}

// A rename onto the link's own path would put a plain file in its place and leave the target old,
// hence the checks on both ends.
TEST(AtomicFile, ALinkStaysALinkAndTheFileItNamesIsWritten)
{
    TestFolder folder;
    TestFolder elsewhere;
    const QString target = elsewhere.file(QStringLiteral("Tolk.mdb"));
    const QString link = folder.file(QStringLiteral("Tolk.mdb"));
    ASSERT_TRUE(writeBytes(target, "old"));
    ASSERT_TRUE(QFile::link(target, link));
    DbError e;
    ASSERT_TRUE(AtomicFile::write(link, "new", &e)) << e.description.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(target), QByteArray("new"));

    // A link into a folder that is gone cannot be written through.
    const QString dangling = folder.file(QStringLiteral("gone.mdb"));
    // Creating a link does not require its target to exist, so this succeeds; the write then fails
    // with ENOENT and the link must survive it.
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("no/such/Tolk.mdb")), dangling));
    EXPECT_FALSE(AtomicFile::write(dangling, "new", &e));
    EXPECT_EQ(e.number, ENOENT);
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
}

// A file newly created by root belongs to root, so replacing the old one would lock its user out
// of a 0600 file unless owner and group are carried over. Both ids are therefore checked along
// with the mode.
TEST(AtomicFile, RootWritingAnotherUsersFileLeavesItThatUsers)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root writes another user's file";
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("web-tokens.json"));
    ASSERT_TRUE(writeBytes(path, "old"));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    DbError e;
    ASSERT_TRUE(AtomicFile::write(path, "new", &e, AtomicFile::Access::OwnerOnly))
        << e.description.toStdString();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_EQ(readBytes(path), QByteArray("new"));
}

// The folder is made at the very path to be written, and is empty, so even a plain rmdir could
// remove it; the last check makes sure it is still there.
TEST(AtomicFile, AFolderInThePlaceOfTheFileIsRefusedAndLeftAlone)
{
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(path));
    DbError e;
    EXPECT_FALSE(AtomicFile::write(path, "x", &e));
    EXPECT_EQ(e.number, EISDIR);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
