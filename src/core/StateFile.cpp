#include "core/StateFile.h"

#include "core/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StateFile {

namespace {

// Reads and checks one candidate; false with `why` set.
bool readSound(const QString& path, qint64 limit, const Check& check, QByteArray* bytes, QString* why)
{
    DbError error;
    qint64 tooLarge = 0;
    if (!AtomicFile::readBounded(path, limit, bytes, &error, &tooLarge)) {
        *why = tooLarge > 0 ? QStringLiteral("it holds %1 bytes, more than %2").arg(tooLarge).arg(limit)
                            : error.description;
        return false;
    }
    return check(*bytes, why);
}

// Renames the damaged file out of the way under a name nobody uses yet;
// the name it got, or empty when it could not be moved.
QString setAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString name =
            path + QStringLiteral(".damaged-") + stamp + (n == 0 ? QString() : QStringLiteral("-%1").arg(n));
        if (QFileInfo::exists(name)) continue;
        // link() never replaces a file that appeared meanwhile.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()) == 0) {
            QFile::remove(path);
            return name;
        }
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()) == 0)
            return name;
        return {};
    }
    return {};
}

QString userName(uid_t uid)
{
    const passwd* pw = ::getpwuid(uid);
    return pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

// A file this user may not read (made by root for a service user) is not
// damaged: setting it aside would lose it. Empty when it may be read.
QString unreadableNotice(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0 || errno != EACCES) return {};
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0) return {};
    return QStringLiteral(
               "%1 cannot be read by the user %2: it belongs to %3 with mode %4 (give it to %2, "
               "or make it with runuser -u %2 -- orvtolkd ...)")
        .arg(QFileInfo(path).fileName(), userName(::geteuid()), userName(st.st_uid))
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

}  // namespace

QString goodCopyPath(const QString& path) { return path + QStringLiteral(".good"); }

Loaded load(const QString& path, qint64 limit, const Check& check, AtomicFile::Access access)
{
    Loaded out;
    const QString name = QFileInfo(path).fileName();
    QString why;
    // A file taken away is a state emptied on purpose (every token revoked,
    // every lock opened), not a damage to undo from the copy.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return out;
    if (QString unreadable = unreadableNotice(path); !unreadable.isEmpty()) {
        out.from = Loaded::From::Unreadable;
        out.notice = unreadable + QLatin1Char('.');
        return out;
    }
    if (readSound(path, limit, check, &out.bytes, &why)) {
        out.from = Loaded::From::File;
        return out;
    }
    out.bytes.clear();
    const QString aside = setAside(path);
    QString text = QStringLiteral("%1 could not be used (%2)").arg(name, why);
    text += aside.isEmpty() ? QStringLiteral("; it could not be set aside")
                            : QStringLiteral("; it is kept as %1").arg(QFileInfo(aside).fileName());
    QString goodWhy;
    const QString good = goodCopyPath(path);
    if (QFileInfo::exists(good) && readSound(good, limit, check, &out.bytes, &goodWhy)) {
        out.from = Loaded::From::GoodCopy;
        const QString when = QFileInfo(good).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        DbError error;
        // Put back, so that the next start finds it whole; where it cannot
        // be written the run still uses it.
        const bool restored = !aside.isEmpty() && AtomicFile::write(path, out.bytes, &error, access);
        text += QStringLiteral("; its last good copy (%1) is used").arg(when);
        if (!restored && !aside.isEmpty())
            text += QStringLiteral(" (it could not be put back: %1)").arg(error.description);
        out.notice = text + QLatin1Char('.');
        return out;
    }
    out.bytes.clear();
    out.from = Loaded::From::Damaged;
    if (goodWhy.isEmpty()) {
        out.notice = text + QStringLiteral("; there is no good copy.");
        return out;
    }
    // A damaged copy is kept too, out of the way of the next save.
    const QString goodAside = setAside(good);
    out.notice =
        text + QStringLiteral("; its last good copy is damaged too (%1)").arg(goodWhy) +
        (goodAside.isEmpty() ? QStringLiteral(".")
                             : QStringLiteral(" and is kept as %1.").arg(QFileInfo(goodAside).fileName()));
    return out;
}

bool save(const QString& path, const QByteArray& bytes, DbError* error, AtomicFile::Access access)
{
    if (!AtomicFile::write(path, bytes, error, access)) return false;
    // The copy is a second chance, not the state: a copy that cannot be
    // written leaves the file itself in force.
    DbError copyError;
    (void)AtomicFile::write(goodCopyPath(path), bytes, &copyError, access);
    return true;
}

}  // namespace StateFile
