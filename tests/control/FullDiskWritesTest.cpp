// On a full disk the exports and the backups fail with the reason and leave
// what was there as it was: no half-written file, no file at all where none
// was.
#include "ControlFixture.h"

#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"

#include "control/Salvos.h"
#include "db/Backups.h"

#include <QDir>

#include <cerrno>
#include <functional>

namespace {

using FullDiskWrites = ControlTest;

TEST_F(FullDiskWrites, AnExportOrABackupThatCannotBeWrittenSaysWhyAndLeavesTheOldFiles)
{
    Salvos salvos(sys, *commands);
    const QString exportPath = folder.file(QStringLiteral("salvos.csv"));
    const QByteArray oldExport("old export");
    ASSERT_TRUE(writeBytes(exportPath, oldExport));
    const Backups backups = Backups::besideMaster(db.masterPath());
    const struct {
        const char* what;
        // Gets the error slot and returns whether the write succeeded; unchanged then runs once
        // the limit's block has ended.
        std::function<bool(DbError*)> write;
        std::function<void()> unchanged;
    } cases[] = {
        {"salvo export", [&](DbError* e) { return salvos.exportFile(exportPath, e); },
         [&] { EXPECT_EQ(readBytes(exportPath), oldExport); }},
        {"backup of the working copy",
         [&](DbError* e) { return backups.keep(db.workingPath(), Backups::Reason::Retrieve, e); },
         [&] {
             // Hidden files are listed as well, so a leftover under a dotted name would count. The
             // filter keeps names that contain .mdb, and a folder that was never made gives an
             // empty list, which passes too.
             const QStringList left = QDir(backups.folder()).entryList(QDir::Files | QDir::Hidden);
             EXPECT_TRUE(left.filter(QStringLiteral(".mdb")).isEmpty())
                 << left.join(QLatin1Char(' ')).toStdString();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DbError error;
        bool written = true;
        {
            // The limit equals the old export's length, 10 bytes, so a file can grow that far and
            // no further. A write past a file size limit fails with EFBIG, which is why that
            // number is expected below and not the ENOSPC of a disk that is really full.
            const FileSizeLimit full(static_cast<rlim_t>(oldExport.size()));
            ASSERT_TRUE(full.active());
            written = c.write(&error);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error.number, EFBIG) << error.description.toStdString();
        c.unchanged();
    }
}

}  // namespace
