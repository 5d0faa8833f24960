#include "db/LeftWorkingCopy.h"

#include "core/AtomicFile.h"
#include "core/ErrorText.h"
#include "db/Backups.h"
#include "db/JournalMode.h"

#include <QFile>
#include <QFileInfo>

namespace LeftWorkingCopy {

namespace {

const QByteArray kSqliteMagic("SQLite format 3\0", 16);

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
    const QString journal = working + QStringLiteral("-journal");
    const QString wal = working + QStringLiteral("-wal");
    if (fi.size() == 0 && !QFile::exists(journal) && !QFile::exists(wal) && QFile::remove(working)) {
        out.kind = Outcome::Kind::Removed;
        return out;
    }
    // The dead run's last changes can be in its journal (a commit cut short,
    // played back) or its write-ahead log (committed, checkpointed in): the
    // file alone must hold them before it is compared and kept.
    for (const QString& side : {journal, wal}) {
        if (QFile::exists(side)) out.changed = std::max(out.changed, QFileInfo(side).lastModified());
    }
    DbError notNormal;
    if (!JournalMode::normalise(working, &notNormal)) {
        out.kind = Outcome::Kind::Failed;
        out.error = notNormal;
        return out;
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
