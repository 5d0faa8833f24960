// Whatever stores in the configuration in use (a view's edit, a table from
// the switcher on the line, a label import, a restore) announces it on
// System::changes, and the open views show it from that signal alone.
#include "FrmMainFixture.h"

#include "core/TableCursor.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "serial/Frames.h"
#include "support/ChangeLog.h"
#include "views/buttons/ButtonsOperationBox.h"
#include "views/buttons/ButtonsTile.h"
#include "views/buttons/FrmButtons.h"
#include "views/labels/AlphasColumns.h"
#include "views/labels/AlphasModel.h"
#include "views/labels/FrmAlphas.h"
#include "views/labels/LabelsTransfer.h"
#include "views/levels/FrmInptLevel.h"
#include "views/main/ConfigCommands.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapModel.h"

#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>

#include <functional>

namespace {

using namespace AlphasColumns;
using Picture = XmapModel::Picture;

// Fixture for the tests below, which run against the started main window with its three views
// open. The helpers store by the routes outside the views: frames built for the fake switcher
// line, a label import and a restore. Frames are sized from the counts in sys.m, so they match the
// configuration in use.
class ConfigChangesInTheMainWindow : public FrmMainTest {
protected:
    // The tests use the database and the three views without checking them again. A failed ASSERT
    // here makes GoogleTest skip the test body, so a null pointer is reported rather than
    // dereferenced.
    void SetUp() override
    {
        frm->start();
        ASSERT_NE(sys.m.ConfigDb, nullptr);
        ASSERT_NE(frm->xmapView(), nullptr);
        ASSERT_NE(frm->buttonsView(), nullptr);
        ASSERT_NE(frm->alphasView(), nullptr);
    }

    // Reads one field of a station's row through the shared StationsRs cursor, and gives "<no
    // row>" when the station is missing, which can't be mistaken for an empty field.
    QString stored(int station, const QString& field) const
    {
        TableCursor& rs = *sys.m.StationsRs;
        // The tests take the button view's station from this cursor's current row, so the row has
        // to be put back after the seek.
        const TableCursor::Bookmark mark = rs.bookmark();
        const QString text = rs.seek(station) ? rs.text(field) : QStringLiteral("<no row>");
        rs.setBookmark(mark);
        return text;
    }

    // Each label carries its own number padded to three digits, so prefix "Out" gives station 3
    // "Out003" and a label stored on the wrong row would show.
    QByteArray labelTable(int kind, const QString& prefix) const
    {
        LabelTableFrame f;
        f.kind = kind;
        for (int i = 1; i <= sys.m.LabelCount; ++i)
            f.labels.push_back(QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')).toLatin1());
        return BuildLabelTableFrame(f, FrameCounts::of(sys.m));
    }

    // All buttons of the station get the same type, so a test may check whichever tile it likes.
    QByteArray buttonTable(int station, int type) const
    {
        ButtonFrame f;
        f.station = station;
        for (int b = 1; b <= sys.m.ButtonCount; ++b)
            f.buttons.push_back({type, 1, Schema::flagString(sys.m.StationCount, station)});
        return BuildButtonFrame(f, FrameCounts::of(sys.m));
    }

    // Writes the CSV to a file and imports it through the labels view's transfer. True only if the
    // import finished within ten seconds and reported success.
    bool importLabels(const QByteArray& csv)
    {
        const QString path = folder.file(QStringLiteral("labels.csv"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size()) return false;
        // Closing flushes the buffered bytes; the import opens the file by its path and must find
        // all of them.
        out.close();
        LabelsTransfer* transfer = frm->alphasView()->transfer();
        // The spy has to exist before importFrom(), because the finish may be signalled before
        // that call returns.
        QSignalSpy finished(transfer, &LabelsTransfer::importFinished);
        if (!transfer->importFrom(path) && finished.isEmpty()) return false;
        // Waits only if nothing has been signalled yet: wait() looks for a new signal and would
        // time out on one already caught.
        return (!finished.isEmpty() || finished.wait(10000)) && finished.takeFirst().at(0).toBool();
    }

    // Keeps a copy of the working database first, so that the list has a backup to restore. The
    // wait counts only a signal that arrives after restoreFrom() has returned.
    bool restoreBackup()
    {
        DbError err;
        const Backups backups = Backups::besideMaster(sys.m.ConfigDb->masterPath());
        if (!backups.keep(sys.m.ConfigDb->workingPath(), Backups::Reason::Retrieve, &err)) return false;
        QSignalSpy done(frm->configCommands(), &ConfigCommands::replaceFinished);
        if (!frm->configCommands()->restoreFrom(backups.list().front().path)) return false;
        return done.wait(10000) && done.takeFirst().at(0).toBool();
    }
};

TEST_F(ConfigChangesInTheMainWindow, EverySourceOfAStoreAnnouncesWhatItStored)
{
    ChangeLog log(sys.changes);
    const int all = sys.m.StationCount;
    struct Case {
        const char* source;
        std::function<void()> store;
        QStringList announced;
    };
    // The expected texts are built here, before the first store runs. The station of the button
    // case is therefore the cursor's row at this moment, and the earlier cases must not move it.
    const std::vector<Case> cases = {
        {"a label typed in the labels view",
         [&] {
             // Model rows count from 0, so row 2 is station 3, announced as one label starting at
             // 3. The edit is stored by submit(), not by setData().
             AlphasModel* model = frm->alphasView()->model();
             ASSERT_TRUE(model->setData(model->index(2, StationLabel), QStringLiteral("CAM 3")));
             ASSERT_TRUE(model->submit());
         },
         {QStringLiteral("labels(Outputs,3,1)")}},
        {"an inhibit toggled in the crosspoint view",
         [&] {
             frm->xmapView()->setCurrentCell(8, 10);  // output 7, input 9
             frm->xmapView()->toggleXpointInhibit();
         },
         {QStringLiteral("inhibits(7)")}},
        {"an operation chosen in the button view",
         [&] { frm->buttonsView()->buttonOptions()->option(1)->click(); },
         {QStringLiteral("buttons(%1)").arg(sys.m.StationsRs->intValue(QStringLiteral("StationNum")))}},
        {"an input label table on the line",
         [&] { port->receive(labelTable(kInputLabels, QStringLiteral("In"))); },
         {QStringLiteral("labels(Inputs,1,%1)").arg(sys.m.LabelCount)}},
        {"a button table on the line",
         [&] { port->receive(buttonTable(9, 254)); },
         {QStringLiteral("buttons(9)")}},
        {"an inhibit table on the line",
         [&] {
             port->receive(BuildInhibitFrame({11, Schema::flagString(64, 2)}, FrameCounts::of(sys.m)));
         },
         {QStringLiteral("inhibits(11)")}},
        {"a label import",
         [&] {
             // One row is imported, yet the announcement covers the whole label range, outputs
             // before inputs.
             ASSERT_TRUE(importLabels("Station,Label,Input Label,Hidden,Notes\n1,Director,Dir Mic,No,\n"));
         },
         {QStringLiteral("labels(Outputs,1,%1)").arg(sys.m.LabelCount),
          QStringLiteral("labels(Inputs,1,%1)").arg(sys.m.LabelCount)}},
        {"a restore", [&] { ASSERT_TRUE(restoreBackup()); }, {QStringLiteral("stations(1,%1)").arg(all)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Drops what came before, so the comparison sees this store's announcements alone; an
        // extra one fails as well as a missing one.
        log.take();
        // No event loop runs between the store and the check, so a frame's announcement must come
        // before receive() returns. A failed ASSERT inside a case leaves only its lambda, and the
        // loop goes on.
        c.store();
        EXPECT_EQ(log.take(), c.announced);
    }
}

TEST_F(ConfigChangesInTheMainWindow, TablesFromTheSwitcherShowInEveryOpenViewAtOnce)
{
    frm->runCommand(QStringLiteral("ID_SourceLevelControl"));
    FrmInptLevel* level = frm->dialogs().levelView();
    ASSERT_NE(level, nullptr);
    FrmXmap* xmap = frm->xmapView();
    FrmButtons* buttons = frm->buttonsView();
    const int shown = sys.m.StationsRs->intValue(QStringLiteral("StationNum"));
    // The starting states differ from the expected ones, so the checks at the end can't pass on a
    // view that never changed.
    ASSERT_EQ(xmap->model().picture(5, 3), Picture::None);
    ASSERT_NE(buttons->tile(20)->typeWord(), QStringLiteral("NULL"));

    port->receive(labelTable(kOutputLabels, QStringLiteral("Out")));
    port->receive(labelTable(kInputLabels, QStringLiteral("Mic")));
    port->receive(BuildInhibitFrame({5, Schema::flagString(64, 3)}, FrameCounts::of(sys.m)));
    // Aimed at the station the button view is showing, since its tiles would not reflect another
    // station's table.
    port->receive(buttonTable(shown, 254));

    const QString output3 = stored(3, QStringLiteral("Label"));
    const QString input2 = stored(2, QStringLiteral("InLabel"));
    ASSERT_TRUE(output3.startsWith(QStringLiteral("Out003")));
    ASSERT_TRUE(input2.startsWith(QStringLiteral("Mic002")));
    EXPECT_EQ(xmap->model().outputLabel(3), output3);
    EXPECT_EQ(xmap->model().picture(5, 3), Picture::RedDot);
    // The level view counts inputs from 0, so 1 is input 2; the labels model's row 2 is likewise
    // station 3, while the crosspoint model takes the station number itself.
    EXPECT_EQ(level->inputLabel(1), input2);
    EXPECT_EQ(frm->alphasView()->model()->index(2, StationLabel).data().toString(), output3);
    EXPECT_EQ(buttons->tile(20)->typeWord(), QStringLiteral("NULL"));
    EXPECT_EQ(stored(shown, Schema::buttonType(20)), QStringLiteral("254"));
}

TEST_F(ConfigChangesInTheMainWindow, ALabelEditedInTheLabelsViewShowsInTheCrosspointHeaderWithNoCall)
{
    AlphasModel* model = frm->alphasView()->model();
    // Row 5 is station 6, whose input name the crosspoint model is then asked for.
    ASSERT_TRUE(model->setData(model->index(5, InputLabel), QStringLiteral("Talkback")));
    ASSERT_TRUE(model->submit());
    EXPECT_EQ(frm->xmapView()->model().inputName(6), QStringLiteral("Talkback"));
}

TEST_F(ConfigChangesInTheMainWindow, ALabelsRowNotYetStoredKeepsItsEditWhenATableComesIn)
{
    AlphasModel* model = frm->alphasView()->model();
    ASSERT_TRUE(model->setData(model->index(3, StationLabel), QStringLiteral("Typed")));
    ASSERT_TRUE(model->isDirty());
    port->receive(labelTable(kOutputLabels, QStringLiteral("Line")));
    // The table does reach the database beneath the unsaved edit; only the row on screen keeps the
    // typed text.
    EXPECT_TRUE(stored(4, QStringLiteral("Label")).startsWith(QStringLiteral("Line004")));
    EXPECT_EQ(model->index(3, StationLabel).data().toString(), QStringLiteral("Typed"));
    // Submitting afterwards overwrites the switcher's label: station 4 goes from "Line004" to
    // "Typed", and the crosspoint view follows.
    ASSERT_TRUE(model->submit());
    EXPECT_EQ(stored(4, QStringLiteral("Label")), QStringLiteral("Typed"));
    EXPECT_EQ(frm->xmapView()->model().outputLabel(4), QStringLiteral("Typed"));
}

}  // namespace
