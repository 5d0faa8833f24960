// The activity log without a switcher: its file (rotation, one line a
// record), the activity window (filters, following, saving), the messages
// that reach it past the message sink, and the panels window with real
// clients on loopback.
#include "AppFixture.h"
#include "support/FreePort.h"

#include "app/ActivityLog.h"
#include "app/ActivityLogFile.h"
#include "control/TakeTracker.h"
#include "net/FaceList.h"
#include "panel/PanelCodec.h"
#include "panel/PanelService.h"
#include "serial/Senders.h"
#include "views/activity/ActivityWindow.h"
#include "views/activity/ClientsWindow.h"
#include "views/common/MessageBoxes.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDocks.h"
#include "views/main/MainMessages.h"

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Empty parts are dropped, so the newline that ends the last record adds no entry. A file that
// cannot be opened gives an empty list, which the size checks of the callers then report.
QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The same records go to two places with different fates: activity.log rotates under the flood,
// while the commands file takes the Program, Take and Lock records but none of the Web ones, which
// leaves exactly three lines in it.
TEST(ActivityLogFileTest, AFloodRotatesTheLogAwayButTheRunsOwnRecordsStayInTheirFile)
{
    TestFolder folder;
    // With this path a line is about 266 bytes long (23 for the time, 3 for the category, 237 of
    // text, two tabs and the newline), so 30000 of them come to nearly 8 million bytes.
    const QString path(200, QLatin1Char('p'));
    {
        ActivityLog log(folder.path());
        log.append(QStringLiteral("Program"), QStringLiteral("Started, version test"));
        log.append(QStringLiteral("Take"), QStringLiteral("Crosspoint view: take output 3 \u2190 input 4"));
        // More than the five files of activity.log hold.
        for (int i = 0; i < 30000; ++i)
            log.append(QStringLiteral("Web"), QStringLiteral("127.0.0.1: refused without a token: /") + path);
        log.append(QStringLiteral("Lock"), QStringLiteral("Crosspoint view: output 3 locked"));
        ASSERT_TRUE(log.file()->flush(30000));
        ASSERT_TRUE(log.commandsFile()->flush(30000));
    }
    QStringList all;
    for (int n = 0; n < ActivityLogFile::kFiles; ++n)
        all += linesOf(
            folder.file(n == 0 ? QStringLiteral("activity.log") : QStringLiteral("activity.log.%1").arg(n)));
    // If the first record were still in the rotated files, the flood would have been too small and
    // the commands file would prove nothing by having it.
    EXPECT_TRUE(all.filter(QStringLiteral("Started, version test")).isEmpty()) << "the flood did not rotate";
    const QStringList kept = linesOf(folder.file(QString::fromLatin1(ActivityLog::kCommandsFile)));
    ASSERT_EQ(kept.size(), 3) << kept.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(kept[0].endsWith(QStringLiteral("\tProgram\tStarted, version test")));
    EXPECT_TRUE(kept[1].contains(QStringLiteral("\tTake\t")));
    EXPECT_TRUE(kept[2].contains(QStringLiteral("\tLock\t")));
}

TEST(ActivityLogFileTest, AFileThatCannotTakeRecordsIsSaidOnceNeverWaitedOnAndItsMissesCounted)
{
    TestFolder folder;
    const QString fifo = folder.file(QStringLiteral("activity.log"));
    // The pipe takes the file's name before the log exists, so the log meets it from its first
    // attempt to open the file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ActivityLog log(folder.path());
    QStringList said;
    QObject::connect(&log, &ActivityLog::fileFailed, &log, [&said](const QString& text) { said << text; });
    // A pipe without a reader in the file's place: open() would wait for a
    // reader for ever.
    for (int i = 0; i < 100; ++i) log.append(QStringLiteral("Map"), QStringLiteral("record %1").arg(i));
    // flush() succeeds although nothing could be stored: it tells that the queue has been dealt
    // with, not that the records reached the disk.
    ASSERT_TRUE(log.file()->flush(30000));
    log.flushBatch();
    // A second round against the same failure, to show that the signal does not come again for it.
    for (int i = 0; i < 100; ++i) log.append(QStringLiteral("Map"), QStringLiteral("more %1").arg(i));
    ASSERT_TRUE(log.file()->flush(30000));
    log.flushBatch();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(fifo)) << said[0].toStdString();
    // The 200 records, and the record that says so.
    const int64_t lost = log.file()->lost();
    EXPECT_EQ(lost, 201);
    // Said in the window's records too, once.
    int inMemory = 0;
    for (const ActivityRecord& r : log.records())
        if (r.text.contains(QStringLiteral("The activity log cannot be written"))) ++inMemory;
    EXPECT_EQ(inMemory, 1);

    // The pipe gone, the file takes records again and says what it missed;
    // a later failure would be said again.
    ASSERT_TRUE(QFile::remove(fifo));
    log.append(QStringLiteral("Map"), QStringLiteral("back"));
    ASSERT_TRUE(log.file()->flush(30000));
    log.flushBatch();
    // The path now names an ordinary file that the log made itself once the pipe was out of the
    // way.
    const QStringList lines = linesOf(fifo);
    // The record that got through comes first and the count of the missed ones follows it, here
    // 201, so the gap is told only after writing works again.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tMap\tback")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("%1 records were not written").arg(lost)));
}

TEST(ActivityLogFileTest, RecordsInMemoryAreBoundedInBytesAndEachTextIsCut)
{
    ActivityLog log(QString{});
    const QString huge(100000, QLatin1Char('z'));
    // Uncut, these would take 600 times 200000 bytes, 120 million in all, so both the limit on one
    // text and the limit on the whole have to act.
    for (int i = 0; i < 600; ++i) log.append(QStringLiteral("Web"), huge);
    qint64 bytes = 0;
    for (const ActivityRecord& r : log.records()) {
        // The extra character is the ellipsis that marks a cut text, which the last check of this
        // test looks for.
        EXPECT_LE(r.text.size(), ActivityLog::kMaxTextChars + 1);
        // A QString holds UTF-16, two bytes a unit. Only the texts are added up here, not the
        // times or categories.
        bytes += 2 * r.text.size();
    }
    EXPECT_LE(bytes, ActivityLog::kKeptBytes);
    EXPECT_EQ(log.records().back().text.right(1), QString(QChar(0x2026)));
}

TEST(ActivityLogFileTest, RotatesAtItsSizeKeepsFiveFilesAndLosesNoLineBetweenThem)
{
    TestFolder folder;
    // The padding sets the length of a line: with a five-digit number it is 23 + 1 + 4 + 1 + 153 +
    // 1 = 183 bytes, and 45000 such lines make up the total given below.
    const QString padding(140, QLatin1Char('x'));
    constexpr int kRecords = 45000;  // about 8 MiB: the oldest records go
    {
        ActivityLog log(folder.path());
        for (int i = 1; i <= kRecords; ++i)
            log.append(QStringLiteral("Test"), QStringLiteral("record %1 ").arg(i) + padding);
        log.file()->flush();
        EXPECT_TRUE(log.file()->lastError().isEmpty()) << log.file()->lastError().toStdString();
    }
    const QDir dir(folder.path());
    // Comparing the whole list also shows that no sixth file was left behind. Sorting by name puts
    // the current file first and the oldest last.
    EXPECT_EQ(dir.entryList({QStringLiteral("activity.log*")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("activity.log"), QStringLiteral("activity.log.1"),
                           QStringLiteral("activity.log.2"), QStringLiteral("activity.log.3"),
                           QStringLiteral("activity.log.4")}));
    // Oldest file first: the numbers run on without a gap up to the last.
    int expected = -1;
    for (const QString& name : {QStringLiteral("activity.log.4"), QStringLiteral("activity.log.3"),
                                QStringLiteral("activity.log.2"), QStringLiteral("activity.log.1"),
                                QStringLiteral("activity.log")}) {
        const QString path = folder.file(name);
        EXPECT_LE(QFileInfo(path).size(), ActivityLogFile::kMaxBytes) << name.toStdString();
        if (name != QLatin1String("activity.log")) {
            // A rotated file has to be nearly full. Lines here are at most 183 bytes, so a file
            // closed because the next line would not fit has less than 200 bytes to spare.
            EXPECT_GT(QFileInfo(path).size(), ActivityLogFile::kMaxBytes - 200) << name.toStdString();
        }
        for (const QString& line : linesOf(path)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Time, category and text. A line torn in two by a rotation would fail here or at the
            // number below.
            ASSERT_EQ(fields.size(), 3) << line.toStdString();
            EXPECT_EQ(fields[1], QStringLiteral("Test"));
            // Part 1 between spaces is the number: "record 17 xxx" gives 17.
            const int n = fields[2].section(QLatin1Char(' '), 1, 1).toInt();
            // Which record is the oldest one left depends on how many files were dropped, so the
            // first line read sets the start of the count.
            if (expected < 0) expected = n;
            // The count runs on from one file to the next without a reset, so a line lost or
            // doubled at a rotation shows up as a wrong number at the start of the next file.
            ASSERT_EQ(n, expected) << name.toStdString();
            ++expected;
        }
    }
    // After the last line the count is one ahead: 45001 means that record 45000 is there and
    // nothing follows it.
    EXPECT_EQ(expected, kRecords + 1);
    // This holds while the oldest file has fewer than 15000 lines.
    EXPECT_GT(kRecords - linesOf(folder.file(QStringLiteral("activity.log.4"))).size(), 30000);

    // A new run appends to the current file.
    const qint64 before = QFileInfo(folder.file(QStringLiteral("activity.log"))).size();
    {
        ActivityLog again(folder.path());
        // There is no flush() here: the checks below rely on the log writing out what is queued
        // when it goes out of scope.
        again.append(QStringLiteral("Program"), QStringLiteral("Started\ron two lines"));
    }
    const QStringList last = linesOf(folder.file(QStringLiteral("activity.log")));
    EXPECT_GT(QFileInfo(folder.file(QStringLiteral("activity.log"))).size(), before);
    // The carriage return became " | ", which keeps a record on one line and so keeps the file
    // readable line by line.
    EXPECT_TRUE(last.last().endsWith(QLatin1String("\tProgram\tStarted | on two lines")))
        << last.last().toStdString();
    EXPECT_TRUE(QDateTime::fromString(last.last().section(QLatin1Char('\t'), 0, 0),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                    .isValid());
}

// The switcher's map frames in words: each frame mode by name, a frame that
// shows an output as it was is no change, and the counts of a burst read
// as English ("1 change to 1 output").
TEST(ActivityMapWords, FrameModesHaveNamesRepeatsAreNoChangesAndCountsAreGrammatical)
{
    System sys;
    // Eight channels, which the counts further down depend on.
    sys.m.XpointMap.resize(8);
    ActivityLog log{QString()};
    log.watch(sys);
    const auto mapTexts = [&] {
        QStringList out;
        for (const ActivityRecord& r : log.records())
            if (r.category == QLatin1String("Map")) out << r.text;
        return out;
    };
    // The map is changed before the signal is sent. The signal carries the output and the mode but
    // not the inputs, so the log has to find those in the map.
    sys.m.XpointMap.at(1, 2) = 1;
    emit sys.live.mapChanged(1, 1);
    sys.m.XpointMap.at(3, 4) = 1;
    emit sys.live.mapChanged(3, 0);
    emit sys.live.mapChanged(3, 0);  // the same frame again
    emit sys.live.mapChanged(1, 1);
    log.flushBatch();
    // Four signals make two records. The first change is told on its own; what follows is gathered
    // until flushBatch(), and there the two repeats do not count, which leaves one change to
    // output 3.
    EXPECT_EQ(mapTexts(),
              (QStringList{QStringLiteral("Switcher reports output 1: input 2 (call or priority "
                                          "listen, mode 0x01)"),
                           QStringLiteral("Switcher reports 1 change to 1 output: output 3: input 4 "
                                          "(listen, mode 0x00)")}));
    // A whole map sent again, as it was: nothing to record.
    for (int o = 1; o <= 8; ++o) emit sys.live.mapChanged(o, o == 1 ? 1 : 0);
    // Outputs 1 and 3 come with the inputs and mode they had, so of the eight only 8 - 2 = 6 are
    // news. An output without inputs still counts the first time it is reported.
    log.flushBatch();
    EXPECT_EQ(mapTexts().size(), 3);  // the outputs never reported before
    EXPECT_TRUE(mapTexts().last().startsWith(
        QStringLiteral("Switcher reports 6 changes to 6 outputs: output 2: no input")))
        << mapTexts().last().toStdString();
    // By now all eight outputs have been reported, so the same pass adds no record at all.
    for (int o = 1; o <= 8; ++o) emit sys.live.mapChanged(o, o == 1 ? 1 : 0);
    log.flushBatch();
    EXPECT_EQ(mapTexts().size(), 3);

    // A break not confirmed says it was a break.
    EXPECT_TRUE(TakeTracker::notConfirmedText(sys, 11, 3, 0x00, QStringLiteral("Desk"))
                    .startsWith(QStringLiteral("Break output 11 \u2190 input 3 not confirmed")));
    // Only the mode byte differs from the call above: 0x00 reads as a break, 0x02 as a take.
    EXPECT_TRUE(TakeTracker::notConfirmedText(sys, 11, 3, 0x02, QStringLiteral("Desk"))
                    .startsWith(QStringLiteral("Take output 11 \u2190 input 3 not confirmed")));
    // Every take mode byte has a name.
    for (const auto& [mode, text] :
         std::vector<std::pair<int, const char*>>{{0x02, "listen on, mode 0x02"},
                                                  {0x00, "listen off, mode 0x00"},
                                                  {0x13, "unknown mode, mode 0x13"}})
        EXPECT_EQ(ModeText(mode), QLatin1String(text));
}

class ActivityWindowTest : public AppTest {
protected:
    // The window is kept low so that a few hundred rows are sure to need scrolling.
    ActivityWindowTest() : log(folder.path()), window(log, ui) { window.resize(600, 200); }

    // Reads the rows from the model, which holds just those that pass the filters, so it works
    // whether or not the window is on screen.
    QStringList visibleTexts()
    {
        QStringList out;
        ActivityModel& m = window.model();
        for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, ActivityModel::Text).data().toString();
        return out;
    }

    // Declared before the window, which is built on it: members are made in this order and
    // destroyed in reverse, so the log outlives its window.
    ActivityLog log;
    ActivityWindow window;
};

TEST_F(ActivityWindowTest, FiltersByCategoryAndTextFollowsTheNewestAndSavesWhatIsShown)
{
    log.append(QStringLiteral("Link"), QStringLiteral("Connected - COM 1"));
    log.append(QStringLiteral("Take"), QStringLiteral("Crosspoint view: input 3 to output 5"));
    log.append(QStringLiteral("Take"), QStringLiteral("Panel slot 1: input 4 to output 5"));
    EXPECT_EQ(window.model().rowCount(), 0) << "records come in batches, not one by one";
    log.flushBatch();
    EXPECT_EQ(visibleTexts().size(), 3);

    window.categoryBox()->setCurrentIndex(window.categoryBox()->findText(QStringLiteral("Take")));
    EXPECT_EQ(visibleTexts(), (QStringList{QStringLiteral("Crosspoint view: input 3 to output 5"),
                                           QStringLiteral("Panel slot 1: input 4 to output 5")}));
    // Capitals against "Panel" in the record show that case does not matter. The category chosen
    // before still applies, so both filters must let a row through.
    window.textFilter()->setText(QStringLiteral("PANEL"));
    EXPECT_EQ(visibleTexts(), (QStringList{QStringLiteral("Panel slot 1: input 4 to output 5")}));
    // New records pass the same filter.
    log.append(QStringLiteral("Take"), QStringLiteral("Panel slot 2: input 1 to output 1"));
    // This text contains "Panel" but the category is Link, so it must stay out: two rows, not
    // three.
    log.append(QStringLiteral("Link"), QStringLiteral("Panel link poll"));
    log.flushBatch();
    EXPECT_EQ(visibleTexts().size(), 2);

    const QString saved = folder.file(QStringLiteral("saved.log"));
    ASSERT_TRUE(window.saveTo(saved));
    const QStringList lines = linesOf(saved);
    // Five records are in the log, and only the two that pass both filters are saved.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("\tTake\tPanel slot 1: input 4 to output 5")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("\tTake\tPanel slot 2: input 1 to output 1")));
    EXPECT_FALSE(window.saveTo(folder.file(QStringLiteral("no/such/folder/x.log"))));
    // The failed save is told to the user once, and the good one before it said nothing.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Activity"));

    // Following: at the end, new records scroll into view; scrolled back,
    // the view stays where the operator put it.
    window.textFilter()->clear();
    // Entry 0 lifts the category filter, so all the records below come into view.
    window.categoryBox()->setCurrentIndex(0);
    window.show();
    for (int i = 0; i < 200; ++i) log.append(QStringLiteral("Test"), QStringLiteral("filler %1").arg(i));
    log.flushBatch();
    // The scroll range follows from pending layout work, so the events have to run before the bar
    // is read.
    QCoreApplication::processEvents();
    QScrollBar* bar = window.table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(window.following());
    // Leaving the end is what stops the following; there is no separate switch to set.
    bar->setValue(10);
    EXPECT_FALSE(window.following());
    for (int i = 0; i < 50; ++i) log.append(QStringLiteral("Test"), QStringLiteral("more %1").arg(i));
    log.flushBatch();
    QCoreApplication::processEvents();
    // Fifty rows were added below, and the position did not move with them.
    EXPECT_EQ(bar->value(), 10);
    // Going back to the end is enough to follow again, which the next record proves.
    bar->setValue(bar->maximum());
    log.append(QStringLiteral("Test"), QStringLiteral("newest"));
    log.flushBatch();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(visibleTexts().last(), QStringLiteral("newest"));
}

// The window opens at the newest record, names crosspoint modes (the byte
// in the tooltip), and shows an earlier day from the log files once asked.
TEST_F(ActivityWindowTest, OpensAtTheNewestNamesModesAndReadsEarlierDaysFromTheFiles)
{
    for (int i = 0; i < 300; ++i) log.append(QStringLiteral("Test"), QStringLiteral("record %1").arg(i));
    // The last of 301 records, so the row count minus one finds it below.
    log.append(QStringLiteral("Take"), TakeText(3, 5, 0x8A));
    log.flushBatch();
    {
        // A window opened on a log that holds records already.
        ActivityWindow late(log, ui);
        late.resize(600, 200);
        late.show();
        QScrollBar* bar = late.table()->verticalScrollBar();
        // The jump to the end may need a turn of the event loop, hence the wait. The test for a
        // maximum above 0 rules out a bar that has no range yet, where 0 == 0 would pass.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 2000))
            << bar->value() << " of " << bar->maximum();
    }
    window.show();
    ActivityModel& m = window.model();
    const QModelIndex take = m.index(m.rowCount() - 1, ActivityModel::Text);
    // The log keeps the full text with the byte; the cell leaves the byte out and the tooltip
    // shows it.
    EXPECT_EQ(take.data().toString(), QStringLiteral("input 3 to output 5 (priority listen on)"));
    EXPECT_EQ(take.data(Qt::ToolTipRole).toString(),
              QStringLiteral("input 3 to output 5 (priority listen on, mode 0x8a)"));

    // Two earlier days in the rotated files, one line cut off by a killed run.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("activity.log.2"),
          "2026-12-16 09:00:00.000\tTake\tinput 3 to output 5 (listen on, mode 0x02)\n"
          "2026-12-16 09:00:01.500\tLink\tConnected - COM 1  (57600, 8, N, 1)\n");
    write(QStringLiteral("activity.log.1"),
          "2026-12-17 18:30:00.000\tMap\toutput 7: input 2 (priority listen off, mode 0x88)\n"
          "2026-12-17 18:31:0");
    QComboBox* source = window.sourceBox();
    // To begin with there is this run and one further entry. The days are listed only after that
    // entry has been chosen, so the files are not offered by day before.
    ASSERT_EQ(source->count(), 2);
    EXPECT_EQ(m.rowCount(), 301);
    window.chooseSource(1);
    QStringList items;
    for (int i = 0; i < source->count(); ++i) items << source->itemText(i);
    ASSERT_TRUE(items.contains(QStringLiteral("2026-12-17")) && items.contains(QStringLiteral("2026-12-16")))
        << items.join(QLatin1Char(' ')).toStdString();
    // The days stand newest first, the 17th directly above the 16th.
    EXPECT_EQ(items.indexOf(QStringLiteral("2026-12-17")) + 1, items.indexOf(QStringLiteral("2026-12-16")));
    EXPECT_TRUE(m.showingHistory());

    window.chooseSource(static_cast<int>(items.indexOf(QStringLiteral("2026-12-16"))));
    // The mode byte is left out of lines read back from a file as well, though the file has "mode
    // 0x02" in it.
    EXPECT_EQ(visibleTexts(), (QStringList{QStringLiteral("input 3 to output 5 (listen on)"),
                                           QStringLiteral("Connected - COM 1  (57600, 8, N, 1)")}));
    EXPECT_EQ(m.index(0, ActivityModel::Time).data().toString(), QStringLiteral("2026-12-16 09:00:00.000"));
    // The category filter holds for an earlier day too.
    window.categoryBox()->setCurrentIndex(window.categoryBox()->findText(QStringLiteral("Take")));
    EXPECT_EQ(visibleTexts(), (QStringList{QStringLiteral("input 3 to output 5 (listen on)")}));
    window.chooseSource(static_cast<int>(items.indexOf(QStringLiteral("2026-12-17"))));
    // The only whole record of that day is a Map one, so the Take filter, kept from the day
    // before, leaves nothing.
    EXPECT_TRUE(visibleTexts().isEmpty());
    window.categoryBox()->setCurrentIndex(0);
    // The half line "2026-12-17 18:31:0" does not appear: a line without a whole time is passed
    // over and does not spoil the rest of the day.
    EXPECT_EQ(visibleTexts(), (QStringList{QStringLiteral("output 7: input 2 (priority listen off)")}));

    // Back to this run, which goes on growing.
    window.chooseSource(0);
    EXPECT_FALSE(m.showingHistory());
    // The live records are as they were: 300 fillers and the take, with nothing added from the
    // files.
    EXPECT_EQ(m.rowCount(), 301);
    log.append(QStringLiteral("Test"), QStringLiteral("newest"));
    log.flushBatch();
    EXPECT_EQ(visibleTexts().last(), QStringLiteral("newest"));
}

TEST_F(AppTest, MessagesReachTheLogWithAndWithoutAMessageSink)
{
    ActivityLog log(folder.path());
    FrmMain frm(*rt, folder.path());
    // Without a log there is nothing to show, so the command stays disabled until
    // setActivityLog().
    EXPECT_FALSE(frm.action(QStringLiteral("ID_Activity"))->isEnabled());
    frm.setActivityLog(&log);
    EXPECT_TRUE(frm.action(QStringLiteral("ID_Activity"))->isEnabled());
    // Real boxes first, then a sink in front of them.
    frm.messages().showMessage(QStringLiteral("Control Error"), Ui::Icon::Exclamation,
                               QStringLiteral("Action Not Allowed On Inhibited Crosspoint"));
    frm.messages().showMessage(QStringLiteral("Control Error"), Ui::Icon::Exclamation,
                               QStringLiteral("Gathered\rinto the box"));
    QStringList sunk;
    // From here on the sink gets the messages. The log must still record them, so it cannot depend
    // on a box being opened.
    frm.messages().setMessageSink([&](const QString& title, Ui::Icon, const QString&) { sunk << title; });
    frm.messages().showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                               QStringLiteral("Error # 5 - locked"));
    EXPECT_EQ(sunk, QStringList{QStringLiteral("Database Error")});
    QStringList seen;
    for (const ActivityRecord& r : log.records()) seen << r.category + QLatin1Char('|') + r.text;
    // One record for each message, in order, whichever way it was shown. The database error is
    // filed under its own category, and a line break inside a message becomes " | ".
    EXPECT_EQ(seen, (QStringList{
                        QStringLiteral("Message|Control Error: Action Not Allowed On Inhibited Crosspoint"),
                        QStringLiteral("Message|Control Error: Gathered | into the box"),
                        QStringLiteral("Database|Database Error: Error # 5 - locked")}));
    frm.messages().boxes().closeAll();

    // The window is docked at the bottom and can float.
    frm.runCommand(QStringLiteral("ID_Activity"));
    ASSERT_NE(frm.docks().activityDock(), nullptr);
    EXPECT_EQ(frm.dockWidgetArea(frm.docks().activityDock()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(frm.docks().activityDock()->features() & QDockWidget::DockWidgetFloatable);
    log.flushBatch();
    // The window was opened after the three messages, so it has to take over the records the log
    // already held.
    EXPECT_EQ(frm.docks().activityWindow()->model().rowCount(), 3);
}

// A client on loopback that answers the identify request with `kind`.
class Client {
public:
    // The order follows the protocol: the service speaks first, so the answer is written only
    // after its request has arrived. qWaitFor() keeps the event loop turning meanwhile, which a
    // service in the same thread needs to accept and to send. Either wait gives up after 3 seconds
    // with false.
    bool connect(quint16 port, int kind)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(3000)) return false;
        if (!QTest::qWaitFor([&] { return m_socket.bytesAvailable() > 0; }, 3000)) return false;
        m_socket.readAll();  // the identify request
        m_socket.write(PanelCodec::identifyAnswer(static_cast<uint8_t>(kind)));
        // flush() is false also when there was nothing left to write, so an empty buffer counts as
        // sent.
        return m_socket.flush() || m_socket.bytesToWrite() == 0;
    }
    quint16 localPort() const { return m_socket.localPort(); }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

class ClientsWindowTest : public AppTest {
protected:
    // The settings have to be in the model before listen() reads them, and the log watches before
    // the service starts so that its first events are recorded. An empty list of hosts lets the
    // loopback clients in.
    void listen(const QString& allowed = {})
    {
        sys.m.IpPort = freePort();
        ASSERT_GT(sys.m.IpPort, 0);
        sys.m.IpBindAddress = QStringLiteral("127.0.0.1");
        sys.m.IpAllowedHosts = allowed;
        log.watch(sys);
        QString why;
        ASSERT_TRUE(rt->panel().listen(&why)) << why.toStdString();
    }
    // Puts the whole table into one string, a "face/name" pair for each row, so that a single
    // comparison checks the number of rows, their order and their contents.
    QString kinds()
    {
        QStringList out;
        const ClientsModel& m = window.model();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, ClientsModel::FaceColumn).data().toString() + QLatin1Char('/') +
                       m.index(r, ClientsModel::Name).data().toString();
        return out.join(QLatin1Char(';'));
    }
    bool logged(const QString& text) const
    {
        for (const ActivityRecord& r : log.records())
            if (r.text.contains(text)) return true;
        return false;
    }

    ActivityLog log{QString()};
    ClientsWindow window{rt->faces()};
};

TEST_F(ClientsWindowTest, ListsTwoPanelsWithTheirKindsDropsOneThatGoesAndDisconnectsTheOther)
{
    listen();
    window.show();
    Client automation, plx;
    // The order of these two calls decides the slots: the automation client gets slot 1 and the
    // soft panel slot 2.
    ASSERT_TRUE(automation.connect(static_cast<quint16>(sys.m.IpPort), 30));
    ASSERT_TRUE(plx.connect(static_cast<quint16>(sys.m.IpPort), 51));
    // connect() returns once the answer is sent, not once the service has read it, so the kinds
    // appear a little later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return kinds() == QStringLiteral(
                                  "Panels/slot 1, kind 30, automation connection;"
                                  "Panels/slot 2, kind 51, PLX-8 soft panel connection");
        },
        3000))
        << kinds().toStdString();
    ClientsModel& m = window.model();
    // Read while both are connected, because a socket that has closed gives 0 as its local port
    // and the log checks at the end need the real numbers.
    const quint16 automationPort = automation.localPort(), plxPort = plx.localPort();
    EXPECT_EQ(m.index(1, ClientsModel::Address).data().toString(),
              QStringLiteral("127.0.0.1:%1").arg(plxPort));
    EXPECT_FALSE(m.index(1, ClientsModel::Since).data().toString().isEmpty());
    // Index 1 is the soft panel only as long as both clients are there, so this must not be used
    // after the automation client has gone.
    const auto messagesIn = [&] { return rt->panel().clients().at(1).messagesIn; };
    EXPECT_EQ(messagesIn(), 1);                             // the identify answer
    EXPECT_GE(rt->panel().clients().at(1).messagesOut, 1);  // the identify request
    plx.socket().write(PanelCodec::linkPoll());
    EXPECT_TRUE(QTest::qWaitFor([&] { return messagesIn() == 2; }, 2000));

    automation.socket().disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.rowCount() == 1; }, 3000));
    // The panel moves up to row 0 but stays slot 2: a slot number belongs to the connection and is
    // not the row.
    EXPECT_EQ(kinds(), QStringLiteral("Panels/slot 2, kind 51, PLX-8 soft panel connection"));

    // The button needs a selected row, and none has been selected yet.
    EXPECT_FALSE(window.disconnectButton()->isEnabled());
    window.table()->selectRow(0);
    ASSERT_TRUE(window.disconnectButton()->isEnabled());
    window.disconnectButton()->click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return plx.socket().state() == QAbstractSocket::UnconnectedState; }, 3000));
    // No wait is needed here: by the time the client sees its connection closed, the row has
    // already gone.
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_TRUE(logged(
        QStringLiteral("The operator disconnects slot 2 (127.0.0.1:%1, kind 51, PLX-8 soft panel connection)")
            .arg(plxPort)));
    EXPECT_TRUE(logged(QStringLiteral("Slot 1: 127.0.0.1:%1 identified as kind 30, automation connection")
                           .arg(automationPort)));
}

TEST_F(ClientsWindowTest, ARefusedConnectionIsLogged)
{
    // Only another host is allowed, so a client on loopback has to be turned away.
    listen(QStringLiteral("10.9.9.9"));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(sys.m.IpPort));
    // The log is watched rather than the socket, since the connection may come up for a moment
    // before the service drops it.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logged(QStringLiteral("Refused a connection from 127.0.0.1")); }, 3000));
    EXPECT_EQ(window.model().rowCount(), 0);
}

}  // namespace
