// The configuration tables the switcher sends: labels, buttons, inhibits,
// relays and optos, stored in the Stations table.
#include "core/Cp1252.h"
#include "core/LiveState.h"
#include "core/System.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "db/Schema.h"
#include "serial/Counts.h"
#include "serial/Frames.h"
#include "serial/HandlerSupport.h"
#include "serial/InboundHandlers.h"

#include <QStringList>

namespace {

const QChar LF = QChar(10);

// Kinds other than kInputLabels count as output labels, so a frame refused before its kind was
// read goes by the record's default, kOutputLabels.
QString labelsDescription(int kind)
{
    return kind == kInputLabels ? QStringLiteral("Input Alpha Labels")
                                : QStringLiteral("Output Alpha Labels");
}

// The table a label frame of `kind` holds, told as labelsDescription tells it.
SwitcherTable labelsTable(int kind)
{
    return kind == kInputLabels ? SwitcherTable::InputLabels : SwitcherTable::OutputLabels;
}

// Inhibit maps and relay assignments: one flag field of one output's row.
bool receiveOutputSet(System& sys, const QByteArray& frame, bool inhibits)
{
    // The two frames share one layout and one way of storing; the flag picks the wording, the
    // table, the parser, the field and the signal, and these five choices must agree.
    const QString what = inhibits ? QStringLiteral(" Inhibit Map") : QStringLiteral(" Relay Assignments");
    auto description = [&](int n) { return QStringLiteral("Output %1").arg(n) + what; };
    const SwitcherTable table = inhibits ? SwitcherTable::Inhibits : SwitcherTable::Relays;
    // The counts fix the frame's length, so they are checked before parsing. Nothing has been read
    // at this point, hence the number 0 in the report.
    if (!CountsAreUsable(sys.m)) {
        ReportFrame(sys, table, 0, description(0), static_cast<int>(frame.size()), StatusSizeError);
        return false;
    }
    const FrameCounts c = FrameCounts::of(sys.m);
    OutputSetFrame f;
    // The parser fills f.output as far as it got, so a refused frame can still be listed under its
    // output; it stays 0 when the failure came earlier.
    const int status = inhibits ? ParseInhibitFrame(frame, c, &f) : ParseRelayFrame(frame, c, &f);
    const int bytes = static_cast<int>(frame.size());
    if (status != StatusOk) {
        ReportFrame(sys, table, f.output, description(f.output), bytes, status);
        return false;
    }
    TableCursor* rs = sys.m.StationsRs;
    DbError error;
    bool stored = false;
    bool found = false;
    {
        // The block ends before anything is reported or signalled, so that listeners find the
        // cursor on the row where it stood before the frame came.
        CursorReturn keep(rs);
        // found keeps two failures apart: a missing row is only reported, while a row that could
        // not be written also brings up the database error. Both are listed as StatusChannelError.
        found = rs != nullptr && rs->seek(f.output);
        if (found && rs->edit()) {
            rs->setValue(inhibits ? QStringLiteral("Inhibits") : QStringLiteral("Relays"), f.members);
            stored = rs->update(&error);
        } else if (found) {
            error = rs->lastError();
        }
    }
    if (!stored) {
        if (found) ShowStoreError(sys, description(f.output), error);
        ReportFrame(sys, table, f.output, description(f.output), bytes, StatusChannelError);
        return false;
    }
    ReportFrame(sys, table, f.output, description(f.output), bytes, StatusOk);
    // An output's relays are its station's programming.
    if (inhibits) {
        emit sys.changes.inhibitsChanged(f.output);
    } else {
        emit sys.changes.buttonsChanged(f.output);
    }
    return true;
}

}  // namespace

// Stores one label table, label i in row i, and returns true only when every row was written. A
// database error undoes the whole batch; a missing row ends the run but keeps the rows before it.
bool ReceiveAlphaLabels(System& sys, const QByteArray& frame)
{
    const int bytes = static_cast<int>(frame.size());
    if (!CountsAreUsable(sys.m)) {
        // The kind is still unread here, so the report names the input labels whichever table the
        // frame holds.
        ReportFrame(sys, labelsTable(kInputLabels), 0, labelsDescription(kInputLabels), bytes,
                    StatusSizeError);
        return false;
    }
    LabelTableFrame f;
    const int status = ParseLabelTableFrame(frame, FrameCounts::of(sys.m), &f);
    const QString description = labelsDescription(f.kind);
    auto report = [&](int frameStatus) {
        ReportFrame(sys, labelsTable(f.kind), 0, description, bytes, frameStatus);
    };
    if (status != StatusOk) {
        report(status);
        return false;
    }
    TableCursor* rs = sys.m.StationsRs;
    if (rs == nullptr) {
        report(StatusChannelError);
        return false;
    }
    const QString field = f.kind == kOutputLabels ? QStringLiteral("Label") : QStringLiteral("InLabel");
    bool missing = false;
    bool failed = false;
    int stored = 0;  // rows 1 .. stored hold the new labels
    DbError error;
    QStringList unknownFirst;
    {
        CursorReturn keep(rs);
        // Declared after keep and therefore destroyed before it: a rollback, which makes the
        // cursor forget its rows, is over before the cursor is put back. If no transaction could
        // be opened, commit() returns true and each update stands by itself.
        RowBatch batch(sys);
        for (int i = 1; i <= sys.m.LabelCount; ++i) {
            if (!rs->seek(i)) {
                missing = true;  // the rows before it keep their new labels
                break;
            }
            // The row's old label must be read before it is overwritten, as it may supply the
            // hidden first character. With "STUDIO 1" stored, "{TUDIO 1" leaves "STUDIO 1"; with
            // "CAMERA 2" stored it becomes " TUDIO 1" and firstUnknown is set.
            const ReceivedLabel label = FromWireLabel(Cp1252::decode(f.labels[static_cast<size_t>(i - 1)]),
                                                      rs->value(field).toString());
            rs->edit();
            rs->setValue(field, label.label);
            // Hidden is only ever set here: a label that comes without the "{" leaves the field as
            // it is. Output and input labels write the same field.
            if (label.hidden) rs->setValue(QStringLiteral("Hidden"), 1);
            if (label.firstUnknown) unknownFirst << QString::number(i);
            if (!rs->update(&error)) {
                failed = true;
                break;
            }
            stored = i;
        }
        // After a failed update commit() is skipped, and the batch rolls back as the block ends. A
        // missing row does not count as failed, so the rows before it are committed.
        if (!failed && !batch.commit(&error)) failed = true;
    }
    const LabelTable table = f.kind == kOutputLabels ? LabelTable::Outputs : LabelTable::Inputs;
    // Told only after the commit, since after a rollback no blank was stored. A partly saved table
    // is included.
    if (!failed && !unknownFirst.isEmpty()) {
        const QString rows =
            (unknownFirst.size() == 1 ? QStringLiteral("station ") : QStringLiteral("stations ")) +
            unknownFirst.join(QStringLiteral(", "));
        emit sys.live.noted(
            QStringLiteral("Labels"),
            description + QStringLiteral(": the first character of the hidden label of ") + rows +
                QStringLiteral(" was not known (the switcher does not send it); stored with a "
                               "blank in its place"));
    }
    // Tested before missing because both can be set: when the commit fails after a missing row,
    // the partial save did not happen either and must not be announced.
    if (failed) {
        ShowStoreError(sys, description, error);
        report(StatusChannelError);
        return false;
    }
    if (missing) {
        if (sys.ui) {
            sys.ui->showNotice(
                QStringLiteral("Serial Communications Error"), Ui::Icon::Exclamation,
                QStringLiteral("Error in format of received Alpha Label message (Channel Not Found).") + LF +
                    QStringLiteral("This message only partially saved."));
        }
        // The frame itself was sound, so it is listed as OK although the caller gets false. With
        // 128 labels and no row 65, rows 1 to 64 are announced; with no row 1, stored is 0 and
        // there is no range to announce.
        report(StatusOk);
        if (stored > 0) emit sys.changes.labelsChanged(table, 1, stored);
        return false;
    }
    report(StatusOk);
    emit sys.changes.labelsChanged(table, 1, stored);
    // Sent for a complete table only; a partial one is announced by labelsChanged alone.
    emit sys.changes.labelTableReceived(table);
    return true;
}

// Stores the buttons of one station. They all lie in that station's row and go out in a single
// update, so no RowBatch is needed.
bool ReceiveButtonData(System& sys, const QByteArray& frame)
{
    auto description = [](int n) { return QStringLiteral("Station %1 Button Data").arg(n); };
    const int bytes = static_cast<int>(frame.size());
    auto report = [&](int station, int frameStatus) {
        ReportFrame(sys, SwitcherTable::Buttons, station, description(station), bytes, frameStatus);
    };
    if (!CountsAreUsable(sys.m)) {
        report(0, StatusSizeError);
        return false;
    }
    ButtonFrame f;
    const int status = ParseButtonFrame(frame, FrameCounts::of(sys.m), &f);
    if (status != StatusOk) {
        report(f.station, status);
        return false;
    }
    TableCursor* rs = sys.m.StationsRs;
    DbError error;
    bool found = false;
    bool stored = false;
    {
        CursorReturn keep(rs);
        found = rs != nullptr && rs->seek(f.station);
        if (found && rs->edit()) {
            // Field names count buttons from 1, the vector from 0.
            for (int b = 1; b <= static_cast<int>(f.buttons.size()); ++b) {
                const ButtonFrame::Button& button = f.buttons[static_cast<size_t>(b - 1)];
                rs->setValue(Schema::buttonProg(b), button.prog);
                rs->setValue(Schema::buttonFirst(b), button.first);
                rs->setValue(Schema::buttonType(b), button.type);
            }
            stored = rs->update(&error);
        } else if (found) {
            error = rs->lastError();
        }
    }
    if (!stored) {
        if (found) ShowStoreError(sys, description(f.station), error);
        report(f.station, StatusChannelError);
        return false;
    }
    report(f.station, StatusOk);
    emit sys.changes.buttonsChanged(f.station);
    return true;
}

bool ReceiveInhibitMap(System& sys, const QByteArray& frame) { return receiveOutputSet(sys, frame, true); }

bool ReceiveRelayAssignments(System& sys, const QByteArray& frame)
{
    return receiveOutputSet(sys, frame, false);
}

// Stores the opto table whole or, on a database error, rolls the batch back. A table with too few
// rows is refused before the first write, unlike labels, which are kept up to the gap.
bool ReceiveOptoData(System& sys, const QByteArray& frame)
{
    const QString description = QStringLiteral("Opto Programming Data");
    const int bytes = static_cast<int>(frame.size());
    auto report = [&](int frameStatus) {
        ReportFrame(sys, SwitcherTable::Optos, 0, description, bytes, frameStatus);
    };
    if (!CountsAreUsable(sys.m)) {
        report(StatusSizeError);
        return false;
    }
    OptoFrame f;
    const int status = ParseOptoFrame(frame, FrameCounts::of(sys.m), &f);
    if (status != StatusOk) {
        report(status);
        return false;
    }
    TableCursor* rs = sys.m.StationsRs;
    // Opto i lives in row i: without enough rows nothing is written.
    if (rs == nullptr || rs->rowCount() < static_cast<int>(f.optos.size())) {
        report(StatusChannelError);
        return false;
    }
    DbError error;
    bool stored = true;
    {
        CursorReturn keep(rs);
        RowBatch batch(sys);
        // Rows are matched by position, not by seek: the walk starts at the first row and moves on
        // once per opto, so it relies on the cursor's row order being the opto order.
        rs->moveFirst();
        for (const OptoFrame::Opto& o : f.optos) {
            if (!rs->edit()) {
                error = rs->lastError();
                stored = false;
                break;
            }
            rs->setValue(QStringLiteral("OptoType"), o.type);
            rs->setValue(QStringLiteral("OptoChannel"), o.channel);
            rs->setValue(QStringLiteral("OptoFirst"), o.first);
            rs->setValue(QStringLiteral("OptoStations"), o.stations);
            if (!rs->update(&error)) {
                stored = false;
                break;
            }
            // After the last opto this can step beyond the last row; keep brings the cursor back.
            rs->moveNext();
        }
        if (stored && !batch.commit(&error)) stored = false;
    }
    if (!stored) {
        ShowStoreError(sys, description, error);
        report(StatusChannelError);
        return false;
    }
    report(StatusOk);
    // One signal covers the table, as opto programming is announced as a button change of all
    // stations.
    emit sys.changes.buttonsChanged(kAllStations);
    return true;
}
