/*
 * Feeds the grid by overriding the hooks of QSqlTableModel: sortBy sets the order that
 * selectStatement writes into the query, setData checks a value before the base class caches it,
 * and submit writes the cached row. Display texts and row marks are worked out on reading, so
 * lookups and comparisons go to the base class's EditRole value instead. A failed submit leaves
 * its reason in m_notStored, which headerData shows until a later store succeeds.
 */
#include "views/labels/AlphasModel.h"

#include "core/Cp1252.h"
#include "views/labels/AlphasColumns.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QStringList>

using namespace AlphasColumns;

namespace {

const QString kTable = QStringLiteral("Stations");

}  // namespace

AlphasModel::AlphasModel(QSqlDatabase db, QObject* parent) : QSqlTableModel(parent, db)
{
    // Edits wait in the model's cache until the row is left or submit() is called, so several
    // changed cells of one row are written together.
    setEditStrategy(OnRowChange);
}

bool AlphasModel::bind(int column, Qt::SortOrder order)
{
    setTable(kTable);
    if (lastError().isValid()) return false;
    // The table's key is its unique StationNum index; updates name the row by it.
    QSqlIndex key(kTable, QStringLiteral("StationNum"));
    key.append(QSqlField(QStringLiteral("StationNum"), QMetaType(QMetaType::Int), kTable));
    // Has to follow setTable, which sets the primary key it finds in the database and would
    // replace this one.
    setPrimaryKey(key);
    if (!sortBy(column, order)) return false;
    for (int c = 0; c < Count; ++c) setHeaderData(c, Qt::Horizontal, caption(c));
    return true;
}

bool AlphasModel::sortBy(int column, Qt::SortOrder order)
{
    // select() calls selectStatement(), which reads both members, so they are set first. They keep
    // the new order even when the select fails.
    m_sortColumn = column;
    m_sortOrder = order;
    if (!select()) return false;
    // SQLite does not report result sizes, so rows come in batches; the grid
    // edits the whole table, so read it all now.
    while (canFetchMore()) fetchMore();
    return true;
}

QString AlphasModel::selectStatement() const
{
    const QSqlDriver* driver = database().driver();
    auto name = [driver](int c) { return driver->escapeIdentifier(field(c), QSqlDriver::FieldName); };
    QStringList fields;
    // Column c of the result has to be AlphasColumns index c, so the fields are named in that
    // order, whatever order the table has.
    for (int c = 0; c < Count; ++c) fields << name(c);
    QString sql =
        QStringLiteral("SELECT ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + kTable;
    if (!filter().isEmpty()) sql += QStringLiteral(" WHERE ") + filter();
    // Equal labels keep station order, so a sort is the same every time.
    sql += QStringLiteral(" ORDER BY ") + name(m_sortColumn) +
           (m_sortOrder == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    // Station numbers are unique, so a sort by station has no ties and needs no second term.
    if (m_sortColumn != Station) sql += QStringLiteral(", ") + name(Station) + QStringLiteral(" ASC");
    return sql;
}

QVariant AlphasModel::data(const QModelIndex& index, int role) const
{
    if (index.column() == Hidden && role == Qt::DisplayRole) {
        const QVariant v = QSqlTableModel::data(index, Qt::EditRole);
        // An empty field shows blank, not "No". A stored 2, which setData would refuse, shows as
        // "2", while editors still get the raw number.
        if (v.isNull()) return QString();
        switch (v.toInt()) {
        case 0: return QStringLiteral("No");
        case 1: return QStringLiteral("Yes");
        default: return v.toString();
        }
    }
    // A note is often wider than its column: the tip shows it whole.
    if (index.column() == Notes && role == Qt::ToolTipRole)
        return QSqlTableModel::data(index, Qt::DisplayRole);
    return QSqlTableModel::data(index, role);
}

bool AlphasModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid()) return QSqlTableModel::setData(index, value, role);
    const int column = index.column();
    QVariant stored = value;
    if (isText(column)) {
        const QString text = value.toString();
        if (text.size() > info(column).maxLength || !Cp1252::isEncodable(text)) return false;
        stored = text;
    } else if (column == Hidden) {
        bool ok = false;
        const int v = value.toInt(&ok);
        // toInt gives 0 for text it can't read, so without the ok test "abc" would be stored as 0.
        if (!ok || (v != 0 && v != 1)) return false;
        stored = v;
    }
    // Read before the base call replaces it: undo needs the old value, and retyping the same text
    // must not count as an edit.
    const QVariant before = QSqlTableModel::data(index, Qt::EditRole);
    if (!QSqlTableModel::setData(index, stored, role)) return false;
    emit headerDataChanged(Qt::Vertical, index.row(), index.row());
    if (isLabel(column) && before.toString() != stored.toString()) emit labelEdited();
    if (before != stored) {
        const int station = QSqlTableModel::data(this->index(index.row(), Station), Qt::EditRole).toInt();
        emit cellEdited(station, column, before, stored);
    }
    return true;
}

int AlphasModel::rowOfStation(int station) const
{
    // Finds a station anywhere in the table because sortBy leaves no batch unfetched.
    for (int r = 0; r < rowCount(); ++r) {
        if (QSqlTableModel::data(index(r, Station), Qt::EditRole).toInt() == station) return r;
    }
    return -1;
}

bool AlphasModel::rowMatches(int row, const QString& text) const
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) return true;
    bool number = false;
    const int station = wanted.toInt(&number);
    // The number has to match whole: "12" finds station 12 but not 112, unless one of the texts
    // below contains "12".
    if (number && QSqlTableModel::data(index(row, Station), Qt::EditRole).toInt() == station) return true;
    for (int c : {StationLabel, InputLabel, SysInput, SysOutput}) {
        if (QSqlTableModel::data(index(row, c), Qt::EditRole)
                .toString()
                .contains(wanted, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool AlphasModel::rowDirty(int row) const
{
    for (int c = 0; c < Count; ++c) {
        if (isDirty(index(row, c))) return true;
    }
    return false;
}

Qt::ItemFlags AlphasModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    // Updates and undo steps find a row by its station number, so the grid offers no editor for
    // it.
    if (index.column() == Station) f &= ~Qt::ItemIsEditable;
    return f;
}

QVariant AlphasModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The row selector marks the row whose edits are not stored yet, and
    // the row the table refused.
    if (orientation == Qt::Vertical && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        if (!rowDirty(section)) return QString();
        // The reason is held once for the model, not per row; the dirty test above decides which
        // row shows it.
        const bool refused = !m_notStored.isEmpty();
        if (role == Qt::ToolTipRole)
            return refused ? tr("Not stored: %1").arg(m_notStored) : tr("Not stored yet");
        return refused ? QStringLiteral("\u26A0") : QStringLiteral("\u270E");
    }
    return QSqlTableModel::headerData(section, orientation, role);
}

bool AlphasModel::submit()
{
    if (!isDirty()) return true;
    if (submitAll()) {
        const bool hadFailed = !m_notStored.isEmpty();
        // Cleared before the header signal, because headerData reads it when the view repaints the
        // marks.
        m_notStored.clear();
        if (hadFailed && rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        emit rowStored();
        return true;
    }
    // What the operator typed stays in the row, marked, until a store
    // succeeds: a failed write must not throw the work away.
    const QSqlError error = lastError();
    m_notStored = error.text();
    if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    emit storeFailed(error);
    return false;
}
