#include "db/LeftWorkingCopy.h"

#include "core/AtomicFile.h"
#include "core/ErrorText.h"
#include "db/Backups.h"
#include "db/SqlConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace LeftWorkingCopy {

namespace {

const QByteArray kSqliteMagic("SQLite format 3\0", 16);

// Opening the file lets SQLite play a hot journal back into it; nothing
// else is written.
void playBackJournal(const QString& working)
{
    SqlConnection conn(working, SqlConnection::Mode::ExistingOnly);
    if (!conn.open(nullptr)) return;
    QSqlQuery q(conn.database());
    q.exec(QStringLiteral("PRAGMA quick_check"));
    q.finish();
}

QString stamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

QByteArray markOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(kSqliteMagic)) return {};
    return header.mid(kMarkOffset, kMarkSize);
}

Outcome settle(const QString& master, const QString& working)
{
    Outcome out;
    const QFileInfo fi(working);
    if (!fi.exists() || fi.isDir()) return out;
    out.changed = fi.lastModified();
    // An empty file holds no configuration at all (one put in the working
    // copy's place while a run was on): nothing to keep.
    if (fi.size() == 0 && !QFile::exists(working + QStringLiteral("-journal")) && QFile::remove(working)) {
        out.kind = Outcome::Kind::Removed;
        return out;
    }
    const QString journal = working + QStringLiteral("-journal");
    if (QFile::exists(journal)) {
        out.changed = std::max(out.changed, QFileInfo(journal).lastModified());
        playBackJournal(working);
    }

    // The run marked its copy in the header. With the master's own mark put
    // back, an unchanged copy is the master byte for byte, and the copies
    // of runs that died with the same changes are the same backup.
    const QByteArray masterMark = markOf(master);
    if (!masterMark.isEmpty() && !markOf(working).isEmpty()) {
        QFile f(working);
        if (f.open(QIODevice::ReadWrite) && f.seek(kMarkOffset)) f.write(masterMark);
    }
    if (QFileInfo(master).isFile() && AtomicFile::sameContent(working, master)) {
        if (QFile::remove(working)) {
            out.kind = Outcome::Kind::Removed;
            return out;
        }
    }

    if (Backups::besideMaster(master).keep(working, Backups::Reason::AbnormalEnd, &out.error, &out.backup,
                                           out.changed)) {
        if (out.backup.isEmpty()) out.backup = Backups::besideMaster(master).list().front().path;
        Backups::named(out.backup);
        QFile::remove(working);
        out.kind = Outcome::Kind::Kept;
        return out;
    }
    // The backups folder cannot take it (full, not writable): it keeps a
    // name of its own beside the master, which no start replaces.
    const QString aside = QFileInfo(master).absolutePath() + QStringLiteral("/Tolk-left-") +
                          out.changed.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".mdb");
    if (!QFile::exists(aside) && QFile::rename(working, aside)) {
        out.kind = Outcome::Kind::SetAside;
        out.backup = aside;
        return out;
    }
    out.kind = Outcome::Kind::Failed;
    return out;
}

QString noticeText(const Outcome& outcome)
{
    const QString head =
        QStringLiteral(
            "The last run on this configuration ended abnormally; its changes (last made %1) had "
            "not been saved.")
            .arg(stamp(outcome.changed));
    switch (outcome.kind) {
    case Outcome::Kind::Kept:
        return head + ErrorText::CR + ErrorText::CR +
               QStringLiteral(
                   "They were kept as the backup %1 (\"%2\"). To use them, choose Restore "
                   "Configuration in the File menu and restore that backup.")
                   .arg(QFileInfo(outcome.backup).fileName(),
                        Backups::reasonText(Backups::Reason::AbnormalEnd));
    case Outcome::Kind::SetAside:
        return head + ErrorText::CR + ErrorText::CR +
               ErrorText::errorLines(QStringLiteral("They could not be kept among the backups"),
                                     outcome.error.number, outcome.error.description) +
               ErrorText::CR +
               QStringLiteral("They were kept in %1; Open Configuration can use them.").arg(outcome.backup);
    case Outcome::Kind::Failed:  // the database is not opened; its error says why
    case Outcome::Kind::None:
    case Outcome::Kind::Removed: break;
    }
    return {};
}

}  // namespace LeftWorkingCopy
