// The retrieve session against the fake port: the request, the list, the
// completion rule, the captions and Cancel.
#include "SessionFixture.h"

#include "db/Backups.h"
#include "serial/Frames.h"
#include "serial/HandlerSupport.h"
#include "support/StoredLabel.h"

#include <QDir>
#include <QFile>

#include <QSignalSpy>
#include <QTest>

namespace {

using RetrieveTest = SessionTest;

// What a handler reports of a frame of `table`.
FrameReport report(SwitcherTable table, int station, const QString& description, int bytes, int status)
{
    // The table goes in twice, as the frame type worked out by FrameTypeOf and as the table
    // itself, so the two agree in every report built here. The caller chooses the description
    // freely, and it may contradict both.
    return {static_cast<uint8_t>(FrameTypeOf(table)), station, description, bytes, status, table};
}

// Builds a complete frame for the port to receive. The number of buttons and the length of each
// prog string come from the same model as the FrameCounts, so the frame fits the system under
// test.
QByteArray buttonFrame(const SystemModel& m, int station)
{
    ButtonFrame f;
    f.station = station;
    f.buttons.resize(static_cast<size_t>(m.ButtonCount));
    for (auto& b : f.buttons) b.prog = QString(m.StationCount, QLatin1Char('0'));
    return BuildButtonFrame(f, FrameCounts::of(m));
}

// Takes a whole retrieve through the fake port: Ok starts it, two frames arrive as bytes, and a
// second Ok closes the dialog. Completion and closing are separate steps, and the poll comes back
// with the second one.
TEST_F(RetrieveTest, ARetrieveCompletesOnTheLastStationsButtonDataEvenWithAFailedChecksum)
{
    RetrieveSession session(sys, *link);
    QSignalSpy closeViews(&session, &RetrieveSession::closeViewsRequested);
    QSignalSpy finished(&session, &RetrieveSession::finished);
    EXPECT_EQ(session.caption(), QStringLiteral("Retrieve System Data"));
    EXPECT_TRUE(session.explanationVisible());
    EXPECT_FALSE(session.listVisible());

    session.ok();
    EXPECT_EQ(closeViews.count(), 1);
    EXPECT_TRUE(sys.m.RetrieveActive);
    EXPECT_FALSE(link->pollEnabled());
    EXPECT_FALSE(session.okEnabled());
    EXPECT_TRUE(session.listVisible());
    EXPECT_FALSE(session.explanationVisible());
    // Drops whatever was written up to now, so that the next bytes seen are the request alone.
    port.takeWritten();
    // The request goes out half a second after Ok.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !port.written.isEmpty(); }, 2000));
    EXPECT_EQ(port.takeWritten(), bytes({0xE7}));

    // Station 63 arrives intact, station 64 with a bad checksum.
    const QByteArray s63 = buttonFrame(sys.m, 63);
    QByteArray s64 = buttonFrame(sys.m, 64);
    // XOR with 1 changes the byte whatever its value. The length and the last byte stay as they
    // were, so the frame is reported with a failed checksum and not with a wrong size or a missing
    // end.
    s64[s64.size() - 2] = static_cast<char>(s64[s64.size() - 2] ^ 0x01);
    // Both frames arrive in one piece, so the receiving side has to split them before two rows can
    // appear.
    port.receive(s63 + s64);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.rows().size() == 2; }, 2000));

    EXPECT_EQ(session.rows()[0].message, QStringLiteral("Station 63 Button Data"));
    EXPECT_EQ(session.rows()[0].status, QStringLiteral("OK"));
    EXPECT_EQ(session.rows()[1].message, QStringLiteral("Station 64 Button Data"));
    EXPECT_EQ(session.rows()[1].size, QString::number(s64.size()) + QStringLiteral(" Bytes"));
    EXPECT_EQ(session.rows()[1].status, QStringLiteral("Failed Csum"));
    // The retrieve counts as successful although its last row failed: what ends it is that the
    // last station's button frame came, not that it was good.
    EXPECT_TRUE(session.bSuccessfull());
    EXPECT_FALSE(sys.m.RetrieveActive);
    // The total takes in the frame with the failed checksum as well.
    EXPECT_EQ(session.caption(),
              QStringLiteral("Retrieval Completed (%1 Bytes)").arg(s63.size() + s64.size()));
    EXPECT_TRUE(session.okEnabled());
    EXPECT_FALSE(session.cancelEnabled());
    EXPECT_FALSE(link->pollEnabled());  // until Ok closes the dialog
    EXPECT_EQ(finished.count(), 0);

    // In the completed state Ok closes instead of starting another retrieve: it emits finished,
    // gives the poll back and resets the caption.
    session.ok();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(link->pollEnabled());
    EXPECT_EQ(session.caption(), QStringLiteral("Retrieve System Data"));
}

// Feeds reports straight into updateStatus, without bytes on the port, so that sizes and status
// codes can be chosen at will.
TEST_F(RetrieveTest, CaptionsCountTheBytesOfEveryListedFrame)
{
    RetrieveSession session(sys, *link);
    session.ok();
    struct Row {
        SwitcherTable table;
        int station;
        const char* message;
        int bytes;
        int status;
        const char* word;
        const char* caption;
    };
    // The rows build on one another, so their order matters. The total runs 1028, 1049, 1070,
    // 1091, then 1091 + 18909 = 20000, and the last row adds 0. Failed rows count too, and a
    // status without a word of its own, here 9, gives an empty text. The last row completes the
    // retrieve because the fixture's last station is 64; its caption has no blank after the
    // bracket, unlike those before it.
    const Row rows[] = {
        {SwitcherTable::OutputLabels, 0, "Output Alpha Table", 1028, 0, "OK",
         "Retrieving System Data ( 1028 Bytes)"},
        {SwitcherTable::Inhibits, 1, "Output 1 Inhibit Map", 21, 2, "Size Error",
         "Retrieving System Data ( 1049 Bytes)"},
        {SwitcherTable::Inhibits, 2, "Output 2 Inhibit Map", 21, 3, "Channel Error",
         "Retrieving System Data ( 1070 Bytes)"},
        {SwitcherTable::Inhibits, 3, "Output 3 Inhibit Map", 21, 4, "Missing EOM",
         "Retrieving System Data ( 1091 Bytes)"},
        {SwitcherTable::Optos, 0, "Something Else", 18909, 9, "", "Retrieving System Data ( 20000 Bytes)"},
        {SwitcherTable::Buttons, 64, "Station 64 Button Data", 0, 1, "Failed Csum",
         "Retrieval Completed (20000 Bytes)"},
    };
    for (const Row& r : rows) {
        session.updateStatus(report(r.table, r.station, QString::fromLatin1(r.message), r.bytes, r.status));
        EXPECT_EQ(session.rows().back().status, QLatin1String(r.word)) << r.message;
        EXPECT_EQ(session.caption(), QLatin1String(r.caption)) << r.message;
    }
    EXPECT_EQ(session.lSysRetrvBytes(), 20000);
    // Once completed, later reports are not listed.
    session.updateStatus(report(SwitcherTable::Optos, 0, QStringLiteral("Late"), 5, 0));
    EXPECT_EQ(session.rows().size(), std::size(rows));
}

// The last frame is known by its type and station, not by what the list
// calls it.
TEST_F(RetrieveTest, TheRetrieveEndsOnTheLastStationsButtonTableWhateverItsDescription)
{
    const int last = sys.m.StationCount;
    struct Case {
        const char* name;
        FrameReport frame;
        bool ends;
    };
    // Two cases end the retrieve and two do not. The latter each have one half of the rule right,
    // the button table or the last number, along with the description of the real last frame.
    const Case cases[] = {
        {"the last button table described otherwise",
         report(SwitcherTable::Buttons, last, QStringLiteral("Tasten der letzten Sprechstelle"), 645, 0),
         true},
        {"the last button table with a failed checksum",
         report(SwitcherTable::Buttons, last, QString(), 645, 1), true},
        {"an earlier station's button table",
         report(SwitcherTable::Buttons, last - 1, QStringLiteral("Station %1 Button Data").arg(last), 645, 0),
         false},
        {"another table with the last button table's description",
         report(SwitcherTable::Inhibits, last, QStringLiteral("Station %1 Button Data").arg(last), 21, 0),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RetrieveSession session(sys, *link);
        session.ok();
        // The report comes by the signal here, so this also covers the session's connection to
        // sys.live, which a direct call of updateStatus would bypass.
        emit sys.live.frameReported(c.frame);
        ASSERT_EQ(session.rows().size(), 1u);
        EXPECT_EQ(session.rows().back().message, c.frame.description);
        EXPECT_EQ(session.bSuccessfull(), c.ends);
        EXPECT_EQ(session.state(),
                  c.ends ? RetrieveSession::State::Completed : RetrieveSession::State::Retrieving);
        EXPECT_EQ(sys.m.RetrieveActive, !c.ends);
        // The cases share sys and link, so each session is ended before the next one starts.
        session.cancel();
    }
}

// What a cancelled retrieve did not store is known by each row's table and
// number: a row whose text names another table (or another number) counts
// for the table it holds, and a failed row for none.
TEST_F(RetrieveTest, WhatWasNotRetrievedGoesByTableAndNumberNotByTheRowsText)
{
    const int outputs = sys.m.ChannelCount;
    const int stations = sys.m.StationCount;
    // The frames below number outputs up to 6. With at least 3 stations, the button frame of
    // station 2 is not the last one and leaves the retrieve running.
    ASSERT_GE(outputs, 6);
    ASSERT_GE(stations, 3);
    RetrieveSession session(sys, *link);
    session.ok();
    // Inhibits 1, 2, 3 and 6 arrive intact. Number 4 has a size error and 5 comes only as a
    // crosspoint table, which leaves 4 to 5 and 7 onwards missing. Relays hold 1 and buttons hold
    // 2, whatever their texts say. The input labels fail their checksum, and no opto frame comes
    // at all.
    const FrameReport frames[] = {
        report(SwitcherTable::OutputLabels, 0, QStringLiteral("Input Alpha Labels"), 1028, 0),
        report(SwitcherTable::InputLabels, 0, QStringLiteral("Input Alpha Labels"), 1028, 1),
        report(SwitcherTable::Inhibits, 1, QStringLiteral("Output 1 Relay Assignments"), 21, 0),
        report(SwitcherTable::Inhibits, 2, QStringLiteral("Output 1 Relay Assignments"), 21, 0),
        report(SwitcherTable::Inhibits, 3, QStringLiteral("Output 3 Inhibit Map"), 21, 0),
        report(SwitcherTable::Inhibits, 4, QStringLiteral("Output 4 Inhibit Map"), 21, 2),
        report(SwitcherTable::Crosspoints, 5, QStringLiteral("Output 5 Inhibit Map"), 21, 0),
        report(SwitcherTable::Inhibits, 6, QStringLiteral("Output 6 Inhibit Map"), 21, 0),
        report(SwitcherTable::Relays, 1, QStringLiteral("Station 1 Button Data"), 21, 0),
        report(SwitcherTable::Buttons, 2, QStringLiteral("Output 2 Inhibit Map"), 645, 0),
    };
    for (const FrameReport& f : frames) emit sys.live.frameReported(f);
    ASSERT_EQ(session.rows().size(), std::size(frames));
    ASSERT_EQ(session.state(), RetrieveSession::State::Retrieving);
    // Neighbouring numbers are joined into ranges and a single one stands alone, as in "1, 3 to".
    // Crosspoints get no line, although only those of output 5 came.
    EXPECT_EQ(session.notRetrieved(),
              (QStringList{
                  QStringLiteral("Input labels were not retrieved"),
                  QStringLiteral("Opto data was not retrieved"),
                  QStringLiteral("The inhibits of outputs 4 to 5, 7 to %1 were not retrieved").arg(outputs),
                  QStringLiteral("The relays of outputs 2 to %1 were not retrieved").arg(outputs),
                  QStringLiteral("Button data of stations 1, 3 to %1 were not retrieved").arg(stations),
              }));
}

TEST_F(RetrieveTest, CancelStopsTheRetrieveSwitchesThePollOnAndClosesTheDialog)
{
    {
        // Cancel before the request went out: nothing is sent.
        RetrieveSession session(sys, *link);
        QSignalSpy finished(&session, &RetrieveSession::finished);
        session.ok();
        // Puts a row in the list, so that Cancel has something to hide.
        session.updateStatus(
            report(SwitcherTable::OutputLabels, 0, QStringLiteral("Output Alpha Table"), 1028, 0));
        port.takeWritten();
        session.cancel();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(sys.m.RetrieveActive);
        EXPECT_TRUE(link->pollEnabled());
        EXPECT_EQ(session.caption(), QStringLiteral("Retrieve System Data"));
        EXPECT_FALSE(session.listVisible());
        // Longer than the half second between Ok and the request, so a request still pending would
        // show up here.
        QTest::qWait(700);
        EXPECT_TRUE(port.takeWritten().isEmpty());
    }
    {
        // Cancel in Ready closes at once and leaves the poll alone.
        RetrieveSession session(sys, *link);
        QSignalSpy finished(&session, &RetrieveSession::finished);
        session.cancel();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(link->pollEnabled());
    }
    {
        // A completed retrieve whose dialog goes without Ok still gives the
        // poll back.
        auto session = std::make_unique<RetrieveSession>(sys, *link);
        session->ok();
        session->updateStatus(
            report(SwitcherTable::Buttons, 64, QStringLiteral("Station 64 Button Data"), 645, 0));
        EXPECT_FALSE(link->pollEnabled());
        // Destroys the session while the poll is still off; the destructor has to switch it on
        // again.
        session.reset();
        EXPECT_TRUE(link->pollEnabled());
        EXPECT_FALSE(sys.m.RetrieveActive);
    }
}

TEST_F(RetrieveTest, TheConfigurationInUseIsBackedUpBeforeTheRequestGoesOut)
{
    // An edit of this run, in the working copy only.
    TableCursor& rs = *sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(4));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("Label"), QStringLiteral("EDITED"));
    ASSERT_TRUE(rs.update());
    const Backups backups = Backups::besideMaster(db.masterPath());

    RetrieveSession session(sys, *link);
    session.ok();
    port.takeWritten();
    EXPECT_TRUE(backups.list().empty());  // the views are still closing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.written.isEmpty(); }, 2000));
    EXPECT_EQ(port.takeWritten(), bytes({0xE7}));
    // The request has just been seen on the port, so a backup found now was made before it or
    // along with it, not at some later time.
    const std::vector<Backups::Entry> list = backups.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].reason, Backups::Reason::Retrieve);
    // The label is read from the backup file itself, which shows that the backup holds the edited
    // working copy and not merely the master as last saved.
    EXPECT_EQ(storedLabel(list[0].path, 4), QStringLiteral("EDITED"));

    // A backup folder that cannot be made stops the retrieve before the request.
    session.cancel();
    // The first retrieve created this folder, so it has to go before a file can take its name.
    ASSERT_TRUE(QDir(backups.folder()).removeRecursively());
    // cleanPath drops a trailing slash, with which the name could not be opened as a file.
    QFile blocker(QDir::cleanPath(backups.folder()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder goes
    blocker.close();
    RetrieveSession second(sys, *link);
    QSignalSpy finished(&second, &RetrieveSession::finished);
    port.takeWritten();
    second.ok();
    // The failure shows up only after ok() has returned, so the test waits for finished, which
    // here reports a retrieve that never started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
    // Looks for the request byte instead of expecting silence, because the poll is on again by now
    // and may write bytes of its own.
    EXPECT_FALSE(port.takeWritten().contains(static_cast<char>(0xE7)));
    EXPECT_FALSE(sys.m.RetrieveActive);
    EXPECT_TRUE(link->pollEnabled());
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().title, QStringLiteral("Database Error"));
    EXPECT_TRUE(ui.messages.back().text.startsWith(
        QStringLiteral("The configuration in use could not be backed up, so the retrieve was not started.")));
}

}  // namespace
