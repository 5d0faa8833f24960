/*
 * Builds each outgoing frame and hands it to the serial port, and words modes, takes and gains for
 * the activity log. Every sender opens a Transmission for its scope: it marks the line busy,
 * remembers the first failure and settles the end of the send in its destructor, so an early
 * return needs no cleanup. The output, button and opto senders read rows through the shared
 * StationsRs cursor, while the label sender runs a query of its own. A count or bool goes back to
 * the caller, and the failure text goes to a message box.
 */
#include "serial/Senders.h"

#include "core/ErrorText.h"
#include "core/LabelOrder.h"
#include "core/System.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "platform/SerialPort.h"
#include "serial/Counts.h"
#include "serial/Frames.h"
#include "serial/HandlerSupport.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// One call of a sender: TxBusy from the start, every frame handed to the
// port whole, the drained notice armed after the last byte, or one message
// box for the first failure (TxBusy then stays set until a later send
// completes, as the notice was never armed).
class Transmission {
public:
    // While TxBusy is set, SwitcherLink::pollTick returns at once, so no poll byte is written
    // among the frames. SwitcherLink::onDrained clears it again once the notice armed in the
    // destructor has come.
    Transmission(System& sys, QString firstLine) : m_sys(sys), m_firstLine(std::move(firstLine))
    {
        m_sys.m.TxBusy = true;
    }
    // The failure test comes first: a send that wrote three frames and failed on the fourth shows
    // its message and arms no notice.
    ~Transmission()
    {
        if (m_failed) {
            showFailure();
        } else if (!m_wrote) {
            m_sys.m.TxBusy = false;  // nothing queued: nothing will drain
        } else {
            // The port cannot be null here, as m_wrote is set only after write() has checked it.
            m_sys.port->setDrainedNotice(true);
        }
    }
    // A copy would run the destructor a second time and repeat the message or the notice.
    Transmission(const Transmission&) = delete;
    Transmission& operator=(const Transmission&) = delete;

    bool failed() const { return m_failed; }

    // After a failure further frames are refused without touching the port, so a table never
    // continues behind a gap.
    bool write(const QByteArray& frame)
    {
        if (m_failed) return false;
        if (m_sys.port == nullptr || !m_sys.port->isOpen())
            return fail(8018, QStringLiteral("Operation valid only when the port is open"));
        if (!m_sys.port->write(frame)) return fail(m_sys.port->errorNumber(), m_sys.port->errorString());
        m_wrote = true;
        return true;
    }

    // Only the first failure is kept, since later ones usually follow from it. The result is false
    // in every case, so that a caller can return it directly.
    bool fail(long long number, const QString& description)
    {
        if (!m_failed) {
            m_failed = true;
            m_number = number;
            m_description = description;
        }
        return false;
    }
    bool fail(const DbError& e) { return fail(e.number, e.description); }

    // The counts and the cursor every table sender needs.
    bool tablesReady()
    {
        const QString problem = CountsProblem(m_sys.m);
        if (!problem.isEmpty())
            return fail(5, QStringLiteral("Invalid procedure call or argument: ") + problem);
        // Checked here so that the table senders may use the cursor without a null test of their
        // own.
        if (m_sys.m.StationsRs == nullptr)
            return fail(91, QStringLiteral("Object variable or With block variable not set"));
        return true;
    }

    // The callback holds a pointer to this object and must not be called after the Transmission is
    // gone; the senders pass it straight to a frame builder.
    ProgressTick tick() const
    {
        return [this] { emit m_sys.live.sendProgress(); };
    }

private:
    void showFailure()
    {
        // Without a user interface the failure shows only in the sender's return value.
        if (!m_sys.ui) return;
        m_sys.ui->showMessage(QStringLiteral("Serial Communications Error"), Ui::Icon::Critical,
                              ErrorText::errorLines(m_firstLine, m_number, m_description));
    }

    System& m_sys;
    QString m_firstLine;
    bool m_wrote = false;
    bool m_failed = false;
    long long m_number = 0;
    QString m_description;
};

const DbError kNoCurrentRecord{3021, QStringLiteral("No current record.")};

// Stations 1..last for kAllStations, else the one station.
std::pair<int, int> stationRange(int station, int last)
{
    // With last = 64, kAllStations gives 1 to 64 and station 5 gives 5 to 5. A single station is
    // not compared with last; if it has no row, the seek in the loop skips it.
    return station == kAllStations ? std::pair{1, last} : std::pair{station, station};
}

// Inhibit maps and relay assignments of outputs, one frame each.
int downloadOutputSets(System& sys, int station, bool inhibits)
{
    Transmission tx(sys, inhibits ? QStringLiteral("Error Sending Inhibits Table")
                                  : QStringLiteral("Error Sending Relay Table"));
    if (!tx.tablesReady()) return 0;
    int sent = 0;
    const FrameCounts c = FrameCounts::of(sys.m);
    TableCursor* rs = sys.m.StationsRs;
    // Declared after tx and therefore destroyed before it, so this guard has finished by the time
    // a failure message opens.
    CursorReturn keep(rs);
    // These tables belong to outputs, hence ChannelCount; the button sender runs to StationCount.
    const auto [first, last] = stationRange(station, sys.m.ChannelCount);
    const QString field = inhibits ? QStringLiteral("Inhibits") : QStringLiteral("Relays");
    for (int n = first; n <= last; ++n) {
        if (!rs->seek(n)) continue;  // a missing row is skipped
        const OutputSetFrame f{n, rs->text(field)};
        const QByteArray frame =
            inhibits ? BuildInhibitFrame(f, c, tx.tick()) : BuildRelayFrame(f, c, tx.tick());
        // The frames before the failed one stay counted: a refusal at the fourth frame returns 3.
        if (!tx.write(frame)) return sent;
        ++sent;
    }
    return sent;
}

}  // namespace

bool SendTakeCommand(System& sys, int input, int output, int mode)
{
    Transmission tx(sys, QStringLiteral("Error Sending Take Command"));
    // The frame takes mode, output, input, the reverse of the parameter order.
    return tx.write(BuildTakeFrame({mode, output, input}));
}

bool SendGainCommand(System& sys, int channel, int level)
{
    Transmission tx(sys, QStringLiteral("Error Sending Gain Command"));
    return tx.write(BuildGainCommandFrame({channel, level}));
}

// Sends two frames, the sort order and then the labels, and returns 1 only if the port took both.
int DownloadAlphaTable(System& sys, LabelTable labels)
{
    Transmission tx(sys, QStringLiteral("Error Sending Alpha Table"));
    if (!tx.tablesReady()) return 0;
    if (sys.m.ConfigDb == nullptr) {
        tx.fail(91, QStringLiteral("Object variable or With block variable not set"));
        return 0;
    }
    const bool outputs = labels == LabelTable::Outputs;
    const QString field = outputs ? QStringLiteral("Label") : QStringLiteral("InLabel");
    // A query of its own, so StationsRs does not move. The rows go out in
    // alphabetical order without regard to case or accents; equal labels
    // keep station order.
    QSqlQuery q(sys.m.ConfigDb->connection());
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT StationNum, Hidden, %1 FROM Stations ORDER BY StationNum").arg(field))) {
        tx.fail(toDbError(q.lastError()));
        return 0;
    }
    std::vector<LabelOrder::Entry> rows;
    QHash<int, bool> hidden;
    while (q.next()) {
        const int station = q.value(0).toInt();
        rows.push_back({q.value(2).toString(), station});
        hidden.insert(station, q.value(1).toInt() == 1);
    }
    // next() returns false at the end and on an error alike; without this test a read that broke
    // off would pass for a short table.
    if (q.lastError().isValid()) {
        tx.fail(toDbError(q.lastError()));
        return 0;
    }
    // The loop below indexes LabelCount entries, so fewer rows would read past the end of the
    // vector.
    if (rows.size() < static_cast<size_t>(sys.m.LabelCount)) {
        tx.fail(kNoCurrentRecord);
        return 0;
    }
    rows = LabelOrder::sorted(std::move(rows));
    LabelSortFrame sort;
    LabelTableFrame table;
    sort.kind = table.kind = outputs ? kOutputLabels : kInputLabels;
    for (int i = 0; i < sys.m.LabelCount; ++i) {
        // Both frames are filled in the same sorted order, so position i means the same station in
        // each. With station 1 "Desk" and station 2 "Bar", the stations go out as 2, 1 and the
        // labels as Bar, Desk.
        const LabelOrder::Entry& row = rows[static_cast<size_t>(i)];
        sort.stations.push_back(row.station);
        table.labels.push_back(WireLabel(row.label, hidden.value(row.station)));
    }
    const FrameCounts c = FrameCounts::of(sys.m);
    if (!tx.write(BuildLabelSortFrame(sort, c))) return 0;
    return tx.write(BuildLabelTableFrame(table, c, tx.tick())) ? 1 : 0;
}

int DownloadInhibitTable(System& sys, int station) { return downloadOutputSets(sys, station, true); }

int DownloadRelayTable(System& sys, int station) { return downloadOutputSets(sys, station, false); }

int DownloadButtonTable(System& sys, int station)
{
    Transmission tx(sys, QStringLiteral("Error Sending Button Table"));
    if (!tx.tablesReady()) return 0;
    int sent = 0;
    const FrameCounts c = FrameCounts::of(sys.m);
    TableCursor* rs = sys.m.StationsRs;
    CursorReturn keep(rs);
    const auto [first, last] = stationRange(station, sys.m.StationCount);
    for (int n = first; n <= last; ++n) {
        if (!rs->seek(n)) continue;  // a missing row is skipped
        ButtonFrame f;
        f.station = n;
        for (int b = 1; b <= c.buttons; ++b) {
            // Each button's set covers exactly the stations, whatever the
            // length of the stored text, so the frame has its fixed length.
            f.buttons.push_back({rs->intValue(Schema::buttonType(b)), rs->intValue(Schema::buttonFirst(b)),
                                 rs->text(Schema::buttonProg(b))});
        }
        if (!tx.write(BuildButtonFrame(f, c, tx.tick()))) return sent;
        ++sent;
    }
    return sent;
}

// Optos are matched to rows by position, not by station number: opto 1 is the first row of the
// cursor, opto 2 the next. All of them share one frame, so a table with too few rows sends
// nothing.
int DownloadOptoData(System& sys)
{
    Transmission tx(sys, QStringLiteral("Error Sending Opto Programming Data"));
    if (!tx.tablesReady()) return 0;
    TableCursor* rs = sys.m.StationsRs;
    CursorReturn keep(rs);
    rs->moveFirst();
    OptoFrame f;
    for (int i = 1; i <= sys.m.OptoCount; ++i) {
        if (!rs->hasCurrent()) {
            tx.fail(kNoCurrentRecord);
            return 0;
        }
        f.optos.push_back(
            {rs->intValue(QStringLiteral("OptoType")), rs->intValue(QStringLiteral("OptoChannel")),
             rs->intValue(QStringLiteral("OptoFirst")), rs->text(QStringLiteral("OptoStations"))});
        rs->moveNext();
    }
    return tx.write(BuildOptoFrame(f, FrameCounts::of(sys.m), tx.tick())) ? 1 : 0;
}

QString ModeName(int mode)
{
    switch (mode) {
    case 0x00: return QStringLiteral("listen off");
    case 0x02: return QStringLiteral("listen on");
    case 0x03: return QStringLiteral("take");
    case 0x88: return QStringLiteral("priority listen off");
    case 0x8A: return QStringLiteral("priority listen on");
    case 0x84: return QStringLiteral("call off");
    case 0x86: return QStringLiteral("call on");
    default: return QStringLiteral("unknown mode");
    }
}

// The same byte reads differently here than in ModeName: 0x00 is "listen off" in a take but
// "listen" in a map.
QString MapModeText(int mode)
{
    const QString byte = QStringLiteral("mode 0x%1").arg(mode, 2, 16, QLatin1Char('0'));
    switch (mode) {
    case 0x00: return QStringLiteral("listen, ") + byte;
    case 0x01: return QStringLiteral("call or priority listen, ") + byte;
    default: return QStringLiteral("unknown mode, ") + byte;
    }
}

QString ModeText(int mode)
{
    // Two hexadecimal digits, padded with zero and in lower case: 2 gives "mode 0x02", 138 gives
    // "mode 0x8a".
    const QString byte = QStringLiteral("mode 0x%1").arg(mode, 2, 16, QLatin1Char('0'));
    return ModeName(mode) + QStringLiteral(", ") + byte;
}

QString TakeText(int input, int output, int mode)
{
    return QStringLiteral("input %1 to output %2 (%3)").arg(input).arg(output).arg(ModeText(mode));
}

QString GainText(int channel, int level)
{
    return QStringLiteral("channel %1 gain %2").arg(channel + 1).arg(level);
}
