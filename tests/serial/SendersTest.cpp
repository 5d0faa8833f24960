// The senders' bookkeeping: TxBusy and the drained notice, progress ticks,
// skipped rows, and the "Serial Communications Error" messages.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"

#include <QSqlQuery>

namespace {

using Senders = SerialTest;

const QString kTitle = QStringLiteral("Serial Communications Error");

// Rebuilds the message a failed send must show: the first line, two carriage returns, then the
// error line. `number` brings its own leading space, so " 3021" gives "Error #  3021 - " with two
// spaces; dropping it breaks each full-text comparison.
QString failureText(const char* firstLine, const char* number, const QString& description)
{
    return QLatin1String(firstLine) + QChar(13) + QChar(13) + QStringLiteral("Error # ") +
           QLatin1String(number) + QStringLiteral(" - ") + description;
}

TEST_F(Senders, ASendIsBusyUntilThePortHasDrained)
{
    SwitcherLink link(sys);
    // With the map and the tally both in, the next poll is the plain status poll 0xED. Without
    // these flags it would ask for the map first, and the last check would fail.
    sys.m.MapComplete = sys.m.TallyReceived = true;
    SendTakeCommand(sys, 3, 4, 2);
    EXPECT_TRUE(sys.m.TxBusy);
    EXPECT_TRUE(port.armed());
    port.takeWritten();
    // The take's own bytes were removed just before, so an empty port here means that the poll
    // held back while TxBusy was set.
    link.pollTick();
    EXPECT_TRUE(port.takeWritten().isEmpty());
    port.drain();
    EXPECT_FALSE(sys.m.TxBusy);
    EXPECT_FALSE(port.armed());
    link.pollTick();
    EXPECT_EQ(port.takeWritten(), bytes({0xED}));
}

TEST_F(Senders, EveryTableTicksTheProgressOncePerFieldGroupOrCharacter)
{
    struct Row {
        const char* what;
        std::function<void()> send;
        int ticks;
        int bytes;
    };
    // Ticks follow the data, not the bytes. 64 flags tick once per group of eight, giving 8 for
    // one output; a station's 32 buttons give 32 * 2 + 32 * 8 = 320. The label call writes two
    // frames, 261 + 1028 = 1289 bytes, but ticks only for its 128 * 8 characters.
    const std::vector<Row> rows = {
        {"inhibits of one output", [&] { DownloadInhibitTable(sys, 1); }, 8, 21},
        {"relays of every output", [&] { DownloadRelayTable(sys, 9999); }, 64 * 8, 64 * 21},
        {"buttons of one station", [&] { DownloadButtonTable(sys, 12); }, 32 * 2 + 32 * 8, 645},
        {"optos", [&] { DownloadOptoData(sys); }, 64 * 11, 1411},
        {"input labels", [&] { DownloadAlphaTable(sys, LabelTable::Inputs); }, 128 * 8, 261 + 1028},
    };
    for (const Row& r : rows) {
        ui.progressTicks = 0;
        r.send();
        EXPECT_EQ(ui.progressTicks, r.ticks) << r.what;
        EXPECT_EQ(port.takeWritten().size(), r.bytes) << r.what;
        // Draining ends this send, so the next row starts with an idle port.
        EXPECT_TRUE(port.drain()) << r.what;
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Senders, ButtonSetsCoverExactlyTheStationsWhateverTheStoredLength)
{
    sys.m.StationCount = 32;
    setField(3, Schema::buttonProg(1), QString(64, QLatin1Char('1')));  // longer than 32
    setField(3, Schema::buttonProg(2), QStringLiteral("1"));            // shorter
    DownloadButtonTable(sys, 3);
    const QByteArray frame = port.takeWritten();
    // With 32 stations a set is four groups of eight flags at two bytes each. The frame is 3
    // bytes, then 128 for types and first stations, 32 * 8 = 256 for the sets and 2 at the end:
    // 389.
    ASSERT_EQ(frame.size(), 2 * (32 * 4 + 64) + 5);
    const int sets = 3 + 32 * 4;
    // Each group travels as its low seven bits, then the eighth, so eight set flags are 0x7F, 1.
    // The first flag is the lowest bit.
    EXPECT_EQ(frame.mid(sets, 8), bytes({0x7F, 1, 0x7F, 1, 0x7F, 1, 0x7F, 1}));  // button 1
    EXPECT_EQ(frame.mid(sets + 8, 8), bytes({1, 0, 0, 0, 0, 0, 0, 0}));          // button 2
}

TEST_F(Senders, MissingRowsAreSkippedAndACallThatSendsNothingIsNotBusy)
{
    QSqlQuery q(db.connection());
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum IN (2, 3)")));
    ASSERT_TRUE(rs().open());
    // Parks the cursor away from the rows the download visits, to show that it is put back
    // afterwards.
    ASSERT_TRUE(rs().seek(40));
    DownloadInhibitTable(sys, 9999);
    EXPECT_EQ(port.takeWritten().size(), 62 * 21);
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 40);
    port.drain();

    DownloadButtonTable(sys, 3);
    EXPECT_TRUE(port.takeWritten().isEmpty());
    // Nothing was written, so no drained notice would follow to clear TxBusy, and a flag left set
    // would hold back the polls.
    EXPECT_FALSE(sys.m.TxBusy);
    EXPECT_FALSE(port.armed());
    EXPECT_TRUE(ui.messages.empty());

    // Fewer rows than optos: the opto frame cannot be built.
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum > 60")));
    ASSERT_TRUE(rs().open());
    DownloadOptoData(sys);
    EXPECT_TRUE(port.takeWritten().isEmpty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, failureText("Error Sending Opto Programming Data", " 3021",
                                               QStringLiteral("No current record.")));
}

TEST_F(Senders, FailuresAreReportedOnceAndLeaveTxBusySet)
{
    port.close();
    SendTakeCommand(sys, 1, 1, 3);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, kTitle);
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Critical);
    EXPECT_EQ(ui.messages[0].text, failureText("Error Sending Take Command", " 8018",
                                               QStringLiteral("Operation valid only when the port is open")));
    // The failed send leaves TxBusy set with no drained notice armed, so callers can't take TxBusy
    // as proof that bytes are on their way.
    EXPECT_TRUE(sys.m.TxBusy);
    EXPECT_FALSE(port.armed());

    ASSERT_TRUE(port.open(QStringLiteral("/dev/fake")));
    // Three frames pass and the fourth fails. The loop stops there with a single message, not one
    // for each of the 61 outputs left.
    port.writesBeforeFailure = 3;
    DownloadRelayTable(sys, 9999);
    EXPECT_EQ(port.takeWritten().size(), 3 * 21);  // the rest of the outputs are not sent
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text,
              failureText("Error Sending Relay Table", " 7", QStringLiteral("Input/output error")));
    EXPECT_FALSE(port.armed());

    // Now the first write of each call fails. Four calls add one message each to the two already
    // there, making six.
    port.writesBeforeFailure = 0;
    SendGainCommand(sys, 1, 1);
    DownloadAlphaTable(sys, LabelTable::Outputs);
    DownloadInhibitTable(sys, 1);
    DownloadButtonTable(sys, 1);
    ASSERT_EQ(ui.messages.size(), 6u);
    EXPECT_TRUE(ui.messages[2].text.startsWith(QStringLiteral("Error Sending Gain Command\r\r")));
    EXPECT_TRUE(ui.messages[3].text.startsWith(QStringLiteral("Error Sending Alpha Table\r\r")));
    EXPECT_TRUE(ui.messages[4].text.startsWith(QStringLiteral("Error Sending Inhibits Table\r\r")));
    EXPECT_TRUE(ui.messages[5].text.startsWith(QStringLiteral("Error Sending Button Table\r\r")));
}

TEST_F(Senders, UnusableCountsBuildNoFrame)
{
    sys.m.StationCount = 70;
    DownloadButtonTable(sys, 1);
    EXPECT_TRUE(port.written.isEmpty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("StationCount is 70")));
}

}  // namespace
