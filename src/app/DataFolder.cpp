/*
 * Settles which folder a run keeps its files in and gets it ready. MakeDataFolder() collects the
 * facts about the process, has ChooseDataFolder() decide from them, and then creates the folder if
 * need be and tests that it can be written. A failure comes back as an empty path with the reason
 * in `error`, so the path has to be checked before use. UnsafeGuardFiles() works separately, on
 * the path of a folder already chosen.
 */
#include "app/DataFolder.h"

#include "app/InstanceLock.h"
#include "web/WebTokens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// cleanPath() drops a trailing slash except for the root, so "/srv/a/../b/" becomes "/srv/b/" and
// "/" does not become "//".
QString withSlash(QString path)
{
    path = QDir::cleanPath(path);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

// Canonical paths follow symbolic links, so two names for one folder compare equal.
// canonicalFilePath() is empty for a missing path; when `a` is missing the cleaned spellings are
// compared instead. An empty name matches nothing.
bool sameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() ? ca == cb : QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

QString DataFolder::reason() const
{
    switch (kind) {
    case Kind::ProgramFolder: return QStringLiteral("the program folder");
    case Kind::PerUser: return QStringLiteral("the per-user data folder");
    case Kind::Explicit: return QStringLiteral("the folder given with --data");
    }
    return {};
}

DataFolder ChooseDataFolder(const DataFolderInputs& in)
{
    DataFolder d;
    if (!in.explicitFolder.isEmpty()) {
        d.kind = DataFolder::Kind::Explicit;
        // A relative --data counts from the current directory and is made absolute here, so a
        // later change of directory does not move it.
        d.path = withSlash(QDir::current().absoluteFilePath(in.explicitFolder));
        return d;
    }
    // An installed program never writes beside itself, even for a user
    // (root) whom the folder's permissions do not stop.
    if (in.programFolderWritable && !sameFolder(in.programFolder, in.installedFolder)) {
        d.kind = DataFolder::Kind::ProgramFolder;
        d.path = withSlash(in.programFolder);
        return d;
    }
    d.kind = DataFolder::Kind::PerUser;
    if (in.userDataHome.isEmpty()) {
        d.error = QStringLiteral("no per-user data folder is known (HOME is not set)");
        return d;
    }
    d.path = withSlash(in.userDataHome + QStringLiteral("/Tolkctl"));
    return d;
}

DataFolder MakeDataFolder(const QString& programFolder, const QString& explicitFolder)
{
    DataFolderInputs in;
    in.programFolder = programFolder;
    in.programFolderWritable = ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
    in.installedFolder = QStringLiteral(ORV_INSTALL_BINDIR);
    in.explicitFolder = explicitFolder;
    // XDG_DATA_HOME when it is set to an absolute path, ~/.local/share otherwise.
    in.userDataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    DataFolder d = ChooseDataFolder(in);
    if (d.path.isEmpty()) return d;
    // A new folder is the owner's alone from the start: its parents are made
    // as the umask says, the folder itself 0700 (the umask can only take
    // from that, so it is set again).
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(d.path));
    // The body runs only when mkdir() made the folder and chmod() then failed. If an earlier step
    // fails, the checks below decide. A folder that already exists keeps its mode.
    if (!QFileInfo::exists(d.path) && QDir().mkpath(QFileInfo(QDir::cleanPath(d.path)).absolutePath()) &&
        ::mkdir(folder.constData(), 0700) == 0 && ::chmod(folder.constData(), 0700) != 0) {
        d.error = QStringLiteral("the folder %1 cannot be made owner-only").arg(d.path);
        d.path.clear();
        return d;
    }
    if (!QDir().mkpath(d.path)) {
        d.error = QStringLiteral("the folder %1 cannot be created").arg(d.path);
        d.path.clear();
    } else if (::access(QFile::encodeName(d.path).constData(), W_OK) != 0) {
        d.error = QStringLiteral("the folder %1 cannot be written").arg(d.path);
        d.path.clear();
    }
    return d;
}

QString UnsafeGuardFiles(const QString& appPath)
{
    const QString folder = withSlash(appPath);
    for (const char* name : {WebTokens::kFileName, InstanceLock::kFileName}) {
        const QString path = folder + QLatin1String(name);
        struct stat st {};
        // stat() follows symbolic links, so the mode tested is that of the link's target.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) continue;
        // Mode 0644 passes; 0664 has the group's write bit and is reported.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) continue;
        return QStringLiteral(
                   "%1 can be written by others than its owner (mode %2): whoever can write it "
                   "decides who may use the web API or which run owns the folder; make it the "
                   "owner's alone (chmod go-w %1)")
            .arg(path, QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    }
    return {};
}
