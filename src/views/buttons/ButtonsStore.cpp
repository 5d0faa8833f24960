/*
 * Reads and writes station rows through the one cursor that the rest of the program also moves.
 * Every access fetches that cursor anew through cursor(), so a closed or absent table ends in a
 * fallback value or a false result. Writes go through store(), which edits and updates the current
 * row and only then announces the station number. seekStation() is the one method here that moves
 * the cursor, and a guard object puts it back when the row is not found.
 */
#include "views/buttons/ButtonsStore.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Ui.h"

namespace {

// Puts the cursor back where a lookup found it: on its row, or before the
// first or after the last row.
class CursorKeeper {
public:
    explicit CursorKeeper(TableCursor& rs)
        : m_rs(rs), m_bookmark(rs.bookmark()), m_bof(!rs.hasCurrent() && rs.bof())
    {
    }
    // A bookmark of 0 counts as no row. Without a usable bookmark the position is rebuilt by
    // stepping off an end: first row then one back, or last row then one on. A row whose bookmark
    // is refused also ends after the last row, since m_bof is false for it.
    ~CursorKeeper()
    {
        if (m_released) return;
        if (m_bookmark != 0 && m_rs.setBookmark(m_bookmark)) return;
        if (m_bof) {
            m_rs.moveFirst();
            m_rs.movePrevious();
        } else {
            m_rs.moveLast();
            m_rs.moveNext();
        }
    }
    // The cursor stays where the caller moved it.
    void release() { m_released = true; }
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;

private:
    TableCursor& m_rs;
    TableCursor::Bookmark m_bookmark;
    bool m_bof;
    bool m_released = false;
};

QString nullLabelCaption(int k) { return QStringLiteral("Sta. %1").arg(k, 3, 10, QLatin1Char('0')); }

}  // namespace

// A cursor that exists but is not open is reported as null, so callers need only one test.
TableCursor* ButtonsStore::cursor() const
{
    TableCursor* rs = m_sys.m.StationsRs;
    return rs != nullptr && rs->isOpen() ? rs : nullptr;
}

bool ButtonsStore::hasStation() const
{
    const TableCursor* rs = cursor();
    return rs != nullptr && rs->hasCurrent();
}

QVariant ButtonsStore::value(const QString& field) const
{
    const TableCursor* rs = cursor();
    return rs ? rs->value(field) : QVariant();
}

int ButtonsStore::intValue(const QString& field, int fallback) const
{
    const TableCursor* rs = cursor();
    return rs ? rs->intValue(field, fallback) : fallback;
}

QString ButtonsStore::text(const QString& field) const
{
    const TableCursor* rs = cursor();
    return rs ? rs->text(field) : QString();
}

bool ButtonsStore::store(const Fields& fields)
{
    TableCursor* rs = cursor();
    // With no current row the result is false and no message box appears.
    if (rs == nullptr || !rs->hasCurrent()) return false;
    DbError err;
    bool ok = rs->edit();
    if (ok) {
        for (const auto& f : fields) rs->setValue(f.first, f.second);
        ok = rs->update(&err);
    } else {
        // A refused edit leaves its reason in the cursor, while a failed update fills err itself.
        err = rs->lastError();
    }
    if (!ok && m_sys.ui != nullptr) {
        m_sys.ui->showMessage(QStringLiteral("Control Error"), Ui::Icon::Critical,
                              ErrorText::errorLines(QStringLiteral("Error Storing Station Programming"),
                                                    err.number, err.description));
    }
    if (ok) {
        const int station = rs->intValue(QStringLiteral("StationNum"));
        // Directly connected slots run inside the emit, so the flag must be set around it for
        // FrmButtons to skip re-reading its own store.
        m_announcing = true;
        emit m_sys.changes.buttonsChanged(station);
        m_announcing = false;
    }
    return ok;
}

bool ButtonsStore::storeFlag(const QString& field, int k, bool on, int length)
{
    return store({{field, ButtonsFlags::with(text(field), k, on, length)}});
}

bool ButtonsStore::seekStation(int row)
{
    TableCursor* rs = cursor();
    if (rs == nullptr) return false;
    // Must be built before the seek, because it records the position to return to.
    CursorKeeper keep(*rs);
    if (!rs->seek(row)) return false;
    keep.release();
    return true;
}

std::optional<QString> ButtonsStore::labelOfRow(int row, const QString& field) const
{
    const TableCursor* rs = cursor();
    if (rs == nullptr) return std::nullopt;
    const std::optional<QVariant> v = rs->lookup(row, field);
    if (!v) return std::nullopt;
    return v->toString();
}

QStringList ButtonsStore::captions(ButtonsOperations::CaptionSource source, int count,
                                   const QString& channelPrefix) const
{
    using ButtonsOperations::CaptionSource;
    QStringList out;
    if (source == CaptionSource::Channel) {
        for (int k = 1; k <= count; ++k)
            out << channelPrefix + QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
        return out;
    }
    const QString field =
        source == CaptionSource::Label ? QStringLiteral("Label") : QStringLiteral("InLabel");
    if (const TableCursor* rs = cursor()) {
        const QVariantList labels = rs->columnValues(field, count);
        // Captions follow row order, not StationNum: if station 2 has no row, station 3 supplies
        // caption 2.
        for (int k = 1; k <= labels.size(); ++k) {
            const QVariant& v = labels[k - 1];
            out << (v.isNull() ? nullLabelCaption(k) : v.toString());
        }
    }
    // Positions without a row are captioned like a station without a label.
    for (int k = static_cast<int>(out.size()) + 1; k <= count; ++k) out << nullLabelCaption(k);
    return out;
}
