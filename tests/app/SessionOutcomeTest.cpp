// What the operator is told at the end of a retrieve or a download: the
// frames that failed, marked and counted; a switcher that does not answer;
// the tables a cancelled download did not send; the outcome of every send.
#include "SessionFixture.h"

#include "core/TableCursor.h"
#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/HandlerSupport.h"
#include "serial/Senders.h"
#include "views/dialogs/FrmSysInfo.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <set>

namespace {

using OutcomeTest = SessionTest;

// Station `station`'s button data with button 1 listening to station 1 only.
QByteArray buttonFrame(const SystemModel& m, int station, bool corrupt)
{
    ButtonFrame f;
    f.station = station;
    f.buttons.resize(static_cast<size_t>(m.ButtonCount));
    // One character per station, '0' for not listening. With 4 stations the string starts as 0000,
    // and setting index 0 below makes button 1 read 1000, so index n stands for station n + 1.
    for (auto& b : f.buttons) b.prog = QString(m.StationCount, QLatin1Char('0'));
    f.buttons[0].prog[0] = QLatin1Char('1');
    QByteArray frame = BuildButtonFrame(f, FrameCounts::of(m));
    // Flips the lowest bit of the byte just before the closing 0xFF. Length and end byte stay as
    // they were, so the frame is still recognised as one and fails only on its content.
    if (corrupt) frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x01);
    return frame;
}

// Reads the button 1 string back from the stations table, through the cursor the model shares with
// the program. A station without a row gives an empty string, which the startsWith checks on '1'
// would reject.
QString storedProg(System& sys, int station)
{
    TableCursor* rs = sys.m.StationsRs;
    CursorReturn keep(rs);
    return rs->seek(station) ? rs->text(Schema::buttonProg(1)) : QString();
}

// Collects each activity log entry as "category: text", for example "Send: Button data sent: 64
// tables", in the order the signals arrive.
struct Noted {
    QStringList records;
    explicit Noted(System& sys)
    {
        QObject::connect(&sys.live, &LiveState::noted, &context,
                         [this](const QString& category, const QString& text) {
                             records << category + QStringLiteral(": ") + text;
                         });
    }
    // Receiver of the connection, which ends with it. Declared last, it is destroyed first, so no
    // signal can reach records once that list is gone.
    QObject context;
};

TEST_F(OutcomeTest, ARetrieveWithFailedFramesCountsThemMarksExactlyThoseRowsAndCanBeRepeated)
{
    Noted noted(sys);
    RetrieveSession session(sys, *link);
    FrmSysInfo dialog(session);
    dialog.resize(600, 360);
    dialog.show();
    EXPECT_FALSE(dialog.retrieveAgainButton()->isVisible());
    dialog.okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.written.isEmpty(); }, 2000));
    // Empties the port, so that the later wait for written bytes can only be met by the repeated
    // request.
    port.takeWritten();

    // Stations 25 to 64 give 40 rows with station = 25 + row, so the two bad frames belong to rows
    // 5 and 16.
    const std::set<int> bad = {30, 41};
    const QString before30 = storedProg(sys, 30);
    QByteArray frames;
    // The frame of station 64 has to come last: the retrieve completes on it, as the repeat below
    // shows with only two frames.
    for (int s = 25; s <= 64; ++s) frames += buttonFrame(sys.m, s, bad.count(s) > 0);
    port.receive(frames);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state() == RetrieveSession::State::Completed; }, 5000));

    ASSERT_EQ(dialog.list()->topLevelItemCount(), 40);
    EXPECT_EQ(session.failedCount(), 2);
    for (int row = 0; row < 40; ++row) {
        const bool failed = bad.count(25 + row) > 0;
        EXPECT_EQ(dialog.rowMarkedFailed(row), failed) << row;
        EXPECT_EQ(dialog.list()->topLevelItem(row)->text(2),
                  failed ? QStringLiteral("Failed Csum") : QStringLiteral("OK"));
    }
    // The tables that failed keep what was stored; the others are new.
    EXPECT_EQ(storedProg(sys, 30), before30);
    EXPECT_TRUE(storedProg(sys, 31).startsWith(QLatin1Char('1')));
    const QString summary = QStringLiteral(
        "2 of 40 tables failed and were not stored: they keep their stored values. Retrieve Again asks the "
        "switcher for all of them once more.");
    EXPECT_TRUE(dialog.summaryLabel()->isVisible());
    EXPECT_EQ(dialog.summaryLabel()->text(), summary);
    // The byte count covers all that was received, the two failed frames included.
    EXPECT_TRUE(noted.records.contains(
        QStringLiteral("Retrieve: Retrieval Completed (%1 Bytes): ").arg(frames.size()) + summary));
    // The list ends at the first failure, not at the last row.
    const QTreeWidgetItem* top = dialog.list()->itemAt(QPoint(4, 2));
    // The point lies in the top visible row, which must be row 5 (station 30) and not row 0.
    // itemAt gives null where there is no row, hence the assert before top is used.
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0), QStringLiteral("Station 30 Button Data"));

    // Retrieve Again: the list starts afresh and the request goes out again.
    ASSERT_TRUE(dialog.retrieveAgainButton()->isVisible());
    dialog.retrieveAgainButton()->click();
    // Checked straight after the click, without running the event loop: the list, label and
    // buttons are reset at once, while the request itself is waited for below.
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.summaryLabel()->isVisible());
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    EXPECT_TRUE(sys.m.RetrieveActive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.written.isEmpty(); }, 2000));
    // Exactly one byte: a poll written during the retrieve would show up here as well.
    EXPECT_EQ(port.takeWritten(), bytes({0xE7}));
    // Station 30 now arrives intact and replaces the stored value that the failed frame left
    // alone; station 64 ends the retrieve, so the summary counts 2 tables and not 40.
    port.receive(buttonFrame(sys.m, 30, false) + buttonFrame(sys.m, 64, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.state() == RetrieveSession::State::Completed; }, 5000));
    EXPECT_TRUE(storedProg(sys, 30).startsWith(QLatin1Char('1')));
    EXPECT_EQ(dialog.summaryLabel()->text(), QStringLiteral("All 2 tables were received and stored."));
    EXPECT_FALSE(dialog.rowMarkedFailed(0));
    EXPECT_FALSE(dialog.rowMarkedFailed(1));
    dialog.okButton()->click();
    EXPECT_TRUE(link->pollEnabled());
}

TEST_F(OutcomeTest, ASilentSwitcherIsReportedFiveSecondsAfterTheRequestAndCancelStaysAvailable)
{
    RetrieveSession session(sys, *link);
    FrmSysInfo dialog(session);
    dialog.show();
    dialog.okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.written.isEmpty(); }, 2000));
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    EXPECT_FALSE(dialog.summaryLabel()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.noAnswer(); }, RetrieveSession::kNoAnswerMs + 3000));
    // The stopwatch starts only when the test notices the request, slightly after the session
    // began to wait, so the measured time may fall a little short of the limit. The 50 ms allow
    // for that.
    EXPECT_GE(sinceRequest.elapsed(), RetrieveSession::kNoAnswerMs - 50);
    EXPECT_TRUE(dialog.summaryLabel()->isVisible());
    EXPECT_TRUE(dialog.summaryLabel()->text().startsWith(QStringLiteral("The switcher does not answer")));
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    EXPECT_TRUE(dialog.retrieveAgainButton()->isVisible());
    // No answer is a flag beside the state and does not end the retrieve, which is why a late
    // frame can still be stored.
    EXPECT_EQ(session.state(), RetrieveSession::State::Retrieving);

    // A late frame is still taken, and the word goes.
    port.receive(buttonFrame(sys.m, 12, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.rows().size() == 1; }, 2000));
    EXPECT_FALSE(session.noAnswer());
    EXPECT_FALSE(dialog.summaryLabel()->isVisible());

    // The spy must exist before the click, since the dialog finishes within it and nothing is
    // waited for afterwards.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.cancelButton()->click();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(link->pollEnabled());
}

// A download cancelled part way names the tables it did not send, in the
// status bar, the activity log and a message; one that ends says how many
// tables went out.
TEST_F(OutcomeTest, ACancelledDownloadNamesTheTablesItDidNotSend)
{
    struct Case {
        bool buttonsOnly;
        const char* cancelAt;  // the caption at which the operator cancels
        int tablesSent;
        QStringList unsent;
    };
    // The table named in the caption still counts as sent: cancelling at station 11 gives 11
    // tables, and the unsent range starts at 12. A single station left over is worded in the
    // singular. In the full download, three single tables and 64 inhibit tables make 67; the 64
    // relay tables bring it to 131.
    const Case cases[] = {
        {true,
         "Download Status (Button Programming Sta 11)",
         11,
         {QStringLiteral("Button data of stations 12 to 64 were not sent")}},
        {true,
         "Download Status (Button Programming Sta 63)",
         63,
         {QStringLiteral("Button data of station 64 was not sent")}},
        {false,
         "Download Status (Inhibits)",
         1 + 1 + 1 + 64,
         {QStringLiteral("Relays were not sent"),
          QStringLiteral("Button data of stations 1 to 64 were not sent")}},
        {false,
         "Download Status (Pause)",
         1 + 1 + 1 + 64 + 64,
         {QStringLiteral("Button data of stations 1 to 64 were not sent")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        // The recording ui outlives the cases, so it is cleared for each; otherwise the exact
        // comparisons below would also see the previous case's messages.
        ui.messages.clear();
        ui.statusMessages.clear();
        Noted noted(sys);
        const DownloadKind kind = c.buttonsOnly ? DownloadKind::ButtonData : DownloadKind::AllData;
        sys.m.DownloadInterval = 2;
        DownloadSession session(sys, *link, kind);
        QObject::connect(&session, &DownloadSession::changed, &session, [&] {
            // Cancels from inside the session's own signal. The state test keeps a further change
            // with the same caption from cancelling again once the session has left Running.
            if (session.state() == DownloadSession::State::Running &&
                session.caption() == QLatin1String(c.cancelAt))
                session.cancel();
        });
        session.ok();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return session.state() == DownloadSession::State::Closed; }, 10000));
        EXPECT_EQ(session.tablesSent(), c.tablesSent);
        EXPECT_EQ(session.unsentTables(), c.unsent);
        const QString outcome = QStringLiteral("Download cancelled after %1 tables: ").arg(c.tablesSent) +
                                c.unsent.join(QStringLiteral("; "));
        // Compares the whole list, so a second status message, such as one for a finished
        // download, would fail the test.
        EXPECT_EQ(ui.statusMessages, QStringList{outcome});
        EXPECT_EQ(noted.records, QStringList{QStringLiteral("Send: ") + outcome});
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].title, QStringLiteral("Download Cancelled"));
        for (const QString& line : c.unsent) EXPECT_TRUE(ui.messages[0].text.contains(line));
        port.takeWritten();
    }
}

TEST_F(OutcomeTest, ADownloadThatEndsTellsHowManyTablesWentOutOnceTheLineHasCarriedThem)
{
    Noted noted(sys);
    const DownloadKind kind = DownloadKind::ButtonData;
    sys.m.DownloadInterval = 0;  // every table queued at once
    // Written bytes stay pending in the port until the test carries them, which separates queued
    // from sent.
    port.stallWrites = true;
    DownloadSession session(sys, *link, kind);
    session.ok();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.bytesPending() > 0; }, 2000));
    QTest::qWait(20);
    EXPECT_TRUE(ui.statusMessages.isEmpty());  // still on the line
    port.carryAll();
    // No wait is needed: the session closes and reports while carryAll delivers the last bytes.
    ASSERT_EQ(session.state(), DownloadSession::State::Closed);
    EXPECT_EQ(ui.statusMessages, QStringList{QStringLiteral("Button data sent: 64 tables")});
    EXPECT_EQ(noted.records, QStringList{QStringLiteral("Send: Button data sent: 64 tables")});
    EXPECT_TRUE(ui.messages.empty());
}

// A single send is told once its last byte has left the line; one that could
// not go out, or whose line went away under it, says so.
TEST_F(OutcomeTest, ASingleSendIsToldOnceTheLineHasCarriedIt)
{
    Noted noted(sys);
    port.stallWrites = true;
    // The number the callback returns is the count of tables named in the outcome, here 64.
    link->sendWithPollOff(QStringLiteral("Inhibits"), [&] { return DownloadInhibitTable(sys, 9999); });
    EXPECT_TRUE(ui.statusMessages.isEmpty());
    EXPECT_TRUE(link->outcomePending());
    // Leaves a single byte on the line, the last moment at which the outcome must still be held
    // back.
    port.carry(port.bytesPending() - 1);
    EXPECT_TRUE(ui.statusMessages.isEmpty());
    port.carryAll();
    EXPECT_EQ(ui.statusMessages, QStringList{QStringLiteral("Inhibits sent: 64 tables")});
    EXPECT_EQ(noted.records, QStringList{QStringLiteral("Send: Inhibits sent: 64 tables")});

    // Writes are still stalled, so both tables are pending when the device goes. The two return
    // values are added up, giving the 2 in the message.
    link->sendWithPollOff(QStringLiteral("Alphas"), [&] {
        return DownloadAlphaTable(sys, LabelTable::Outputs) + DownloadAlphaTable(sys, LabelTable::Inputs);
    });
    port.loseDevice();
    EXPECT_EQ(ui.statusMessages.last(),
              QStringLiteral(
                  "Alphas not sent in full: the line to the switcher was lost with 2 tables on their way"));

    ui.messages.clear();
    // The device is already lost here, so the send fails at once and leaves no outcome to wait
    // for.
    link->sendWithPollOff(QStringLiteral("Opto data"), [&] { return DownloadOptoData(sys); });
    EXPECT_EQ(ui.statusMessages.last(), QStringLiteral("Opto data not sent"));
    ASSERT_EQ(ui.messages.size(), 1u);  // the sender's own box says why
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Serial Communications Error"));
    EXPECT_FALSE(link->outcomePending());
}

}  // namespace
