/*
 * Walks a table by a list of rowids and keys taken once in open(), and reads field values only
 * when they are asked for. The move methods, seek() and setBookmark() go through position(), which
 * drops an unfinished edit. Rows already read are kept in a store shared by the reading methods,
 * and checkDataVersion() empties it when the database's change counters have moved. An edit runs
 * edit(), setValue(), update(): its values wait in m_pending, where value() sees them first. The
 * row list itself is not renewed until open() runs again.
 */
#include "db/SqlTableCursor.h"

#include "db/Schema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// Reads nothing yet. With an empty keyField the rows go by rowid, and seek() and lookup() find
// nothing.
SqlTableCursor::SqlTableCursor(QSqlDatabase db, QString table, QString keyField)
    : m_db(std::move(db)), m_table(std::move(table)), m_key(std::move(keyField))
{
}

bool SqlTableCursor::open(DbError* error)
{
    // The lists below are appended to, so a second open() must start from empty ones.
    close();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Schema::quoted(m_table)))) {
        m_error = toDbError(q.lastError());
        if (error) *error = m_error;
        return false;
    }
    while (q.next()) {
        const QString name = q.value(1).toString();
        // The size before the append is the new field's index. Lower-case keys let callers name
        // fields in any case.
        m_fieldIndex.insert(name.toLower(), static_cast<int>(m_fields.size()));
        m_fields << name;
    }
    // SQLite answers table_info for an unknown table with no rows instead of an error, so a
    // missing table shows only here.
    if (m_fields.isEmpty()) {
        m_error = {3011, QStringLiteral("The table '%1' does not exist.").arg(m_table)};
        if (error) *error = m_error;
        return false;
    }
    const QString order = m_key.isEmpty() ? QStringLiteral("rowid") : Schema::quoted(m_key);
    const QString keyCol = m_key.isEmpty() ? QStringLiteral("rowid") : Schema::quoted(m_key);
    // Fetches just the rowid and key of each row; m_rowids and m_keys stay parallel, with one
    // entry each per row in cursor order.
    if (!q.exec(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY %3")
                    .arg(keyCol, Schema::quoted(m_table), order))) {
        m_error = toDbError(q.lastError());
        if (error) *error = m_error;
        m_fields.clear();
        m_fieldIndex.clear();
        return false;
    }
    while (q.next()) {
        m_rowids.push_back(q.value(0).toLongLong());
        m_keys.push_back(q.value(1));
    }
    m_open = true;
    position(m_rowids.empty() ? -1 : 0);
    return true;
}

void SqlTableCursor::close()
{
    m_open = false;
    m_fields.clear();
    m_fieldIndex.clear();
    m_rowids.clear();
    m_keys.clear();
    forgetRows();
    m_select.reset();
    m_version.reset();
    // No successful reading of the counters equals this pair, so the first check after a reopening
    // starts from an empty store.
    m_dataVersion = {-1, -1};
    m_updates.clear();
    m_pos = -1;
    m_noMatch = false;
    cancelUpdate();
}

// Takes -1 for before the first row up to rowCount() for past the last, and does not check the
// range itself.
void SqlTableCursor::position(int pos)
{
    cancelUpdate();
    m_noMatch = false;
    m_pos = pos;
    m_current = nullptr;
}

// m_current points into m_rows, so the two must be cleared together here and wherever rows are
// erased.
void SqlTableCursor::forgetRows()
{
    m_rows.clear();
    m_current = nullptr;
}

void SqlTableCursor::forget(qint64 rowid)
{
    m_rows.erase(rowid);
    m_current = nullptr;
}

void SqlTableCursor::checkDataVersion() const
{
    // data_version moves when another connection commits, total_changes()
    // when a statement on this one writes (this cursor's own updates, or
    // anyone's query on the same connection).
    if (!m_version) {
        m_version.emplace(m_db);
        m_version->setForwardOnly(true);
        if (!m_version->prepare(
                QStringLiteral("SELECT data_version, total_changes() FROM pragma_data_version"))) {
            m_version.reset();
            m_rows.clear();  // cannot tell: read every row afresh
            m_current = nullptr;
            m_dataVersion = {-1, -1};
            return;
        }
    }
    std::pair<qint64, qint64> version{-1, -1};
    if (m_version->exec() && m_version->next())
        version = {m_version->value(0).toLongLong(), m_version->value(1).toLongLong()};
    m_version->finish();
    // A failed query leaves -1, which empties the store each time. This cursor's own update()
    // counts as a change too: going from (5, 12) to (5, 13) drops every kept row, not just the one
    // written.
    if (version.first < 0 || version != m_dataVersion) {
        m_rows.clear();
        m_current = nullptr;
    }
    m_dataVersion = version;
}

TableCursor::Version SqlTableCursor::writeVersion() const
{
    checkDataVersion();
    return m_dataVersion;
}

const SqlTableCursor::Row* SqlTableCursor::currentRow() const
{
    if (!hasCurrent()) return nullptr;
    // While m_current is set no version check is made, so repeated reads of one row cost no query.
    // A move, an update, refresh() or a check made by another method clears it.
    if (m_current) return m_current;
    checkDataVersion();
    const qint64 rowid = m_rowids[static_cast<size_t>(m_pos)];
    // The first row asked for is read alone (a view opening on its station);
    // the second fills the store in one go, as a walk over every row (the
    // tables for the switcher and the panels) costs about as much in one
    // query for all rows as in a few queries for one.
    auto it = m_rows.find(rowid);
    if (it == m_rows.end() && !m_rows.empty()) {
        readAllRows();
        it = m_rows.find(rowid);
    }
    // Also reached when readAllRows() failed or did not find the row. A row deleted since open()
    // fails here as well and gives null.
    if (it == m_rows.end()) {
        Row row;
        if (!readRow(rowid, row)) return nullptr;
        it = m_rows.emplace(rowid, std::move(row)).first;
    }
    m_current = &it->second;
    return m_current;
}

void SqlTableCursor::readAllRows() const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT rowid, * FROM %1").arg(Schema::quoted(m_table)))) return;
    const int fields = static_cast<int>(m_fields.size());
    while (q.next()) {
        Row row(static_cast<size_t>(fields));
        for (int i = 0; i < fields; ++i) row[static_cast<size_t>(i)] = q.value(i + 1);
        // emplace leaves a row that is already in the store as it is. Column 0 is the rowid, which
        // is why the fields above start at i + 1.
        m_rows.emplace(q.value(0).toLongLong(), std::move(row));
    }
}

// False when the query fails and also when the row is gone. The statement is prepared once and
// reused for later rows until close().
bool SqlTableCursor::readRow(qint64 rowid, Row& out) const
{
    if (!m_select) {
        m_select.emplace(m_db);
        m_select->setForwardOnly(true);
        if (!m_select->prepare(
                QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(Schema::quoted(m_table)))) {
            m_error = toDbError(m_select->lastError());
            m_select.reset();
            return false;
        }
    }
    QSqlQuery& q = *m_select;
    q.bindValue(0, rowid);
    if (!q.exec() || !q.next()) {
        m_error = toDbError(q.lastError());
        q.finish();
        return false;
    }
    // SELECT * gives the fields in table order, as open() listed them.
    out.resize(static_cast<size_t>(m_fields.size()));
    for (int i = 0; i < m_fields.size(); ++i) out[static_cast<size_t>(i)] = q.value(i);
    // Ends the read, so that the other connection may write meanwhile.
    q.finish();
    return true;
}

void SqlTableCursor::moveFirst() { position(m_rowids.empty() ? -1 : 0); }
void SqlTableCursor::moveLast() { position(m_rowids.empty() ? -1 : rowCount() - 1); }
void SqlTableCursor::moveNext()
{
    // After a failed seek() the cursor stands on no row, and a step leads off the table on that
    // side: with 3 rows, movePrevious() goes to -1, not to the last row at 2.
    if (m_noMatch) return position(rowCount());
    // Stops one past the end: with 128 rows, 127 goes to 128 and stays there.
    position(std::min(m_pos + 1, rowCount()));
}
void SqlTableCursor::movePrevious()
{
    if (m_noMatch) return position(-1);
    position(std::max(m_pos - 1, -1));
}

int SqlTableCursor::indexOfKey(const QVariant& key) const
{
    if (!m_open || m_key.isEmpty()) return -1;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        // Keys are integers here; compare as numbers when both are.
        bool a = false, b = false;
        // The text "12" therefore matches the number 12. With duplicate keys the first row in
        // cursor order wins.
        const qlonglong x = m_keys[i].toLongLong(&a), y = key.toLongLong(&b);
        if ((a && b) ? x == y : m_keys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

bool SqlTableCursor::seek(const QVariant& key)
{
    if (!m_open || m_key.isEmpty()) return false;
    const int i = indexOfKey(key);
    if (i >= 0) {
        position(i);
        return true;
    }
    position(rowCount());
    // Must follow position(), which clears the flag.
    m_noMatch = true;
    return false;
}

// Leaves the cursor where it is and ignores values waiting in an edit. An empty optional means no
// such field or row, or a failed query; a NULL in the database comes back as a null QVariant
// instead.
std::optional<QVariant> SqlTableCursor::lookup(const QVariant& key, const QString& field) const
{
    const auto f = m_fieldIndex.constFind(field.toLower());
    const int i = indexOfKey(key);
    if (f == m_fieldIndex.constEnd() || i < 0) return std::nullopt;
    const qint64 rowid = m_rowids[static_cast<size_t>(i)];
    checkDataVersion();
    const auto r = m_rows.find(rowid);
    if (r != m_rows.end()) return r->second[static_cast<size_t>(*f)];
    // One field of one row: far cheaper than the whole row, or all of them.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                       .arg(Schema::quoted(m_fields[*f]), Schema::quoted(m_table))))
        return std::nullopt;
    q.bindValue(0, rowid);
    if (!q.exec() || !q.next()) return std::nullopt;
    return q.value(0);
}

TableCursor::Bookmark SqlTableCursor::bookmark() const
{
    // The rowid serves as the bookmark, with 0 for no current row.
    return hasCurrent() ? m_rowids[static_cast<size_t>(m_pos)] : 0;
}

bool SqlTableCursor::setBookmark(Bookmark b)
{
    for (size_t i = 0; i < m_rowids.size(); ++i) {
        if (m_rowids[i] == b) {
            position(static_cast<int>(i));
            return true;
        }
    }
    // Unlike a failed seek(), an unknown bookmark leaves the position and any edit untouched.
    return false;
}

QVariant SqlTableCursor::value(const QString& field) const
{
    const auto it = m_fieldIndex.constFind(field.toLower());
    if (it == m_fieldIndex.constEnd()) return {};
    // A field set in the running edit is answered from there; the others still come from the row
    // as stored.
    if (m_editing) {
        const auto p = m_pending.constFind(*it);
        if (p != m_pending.constEnd()) return *p;
    }
    const Row* row = currentRow();
    if (row == nullptr) return {};
    return (*row)[static_cast<size_t>(*it)];
}

// Gives the field for the first `limit` rows in cursor order, from the store when it holds all of
// those rows and otherwise from one query.
QVariantList SqlTableCursor::columnValues(const QString& field, int limit) const
{
    QVariantList out;
    const auto it = m_fieldIndex.constFind(field.toLower());
    if (it == m_fieldIndex.constEnd()) return out;
    const int n = std::min(limit, rowCount());
    const auto column = static_cast<size_t>(*it);
    checkDataVersion();
    for (int i = 0; i < n; ++i) {
        const auto r = m_rows.find(m_rowids[static_cast<size_t>(i)]);
        if (r == m_rows.end()) break;
        out << r->second[column];
    }
    if (out.size() == n) return out;

    // Rows not read yet: one query for the one field costs far less than
    // reading every field of every row (a view's first look at the table
    // after a start or a retrieve).
    out.clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The query has no ORDER BY, so its results are gathered by rowid and then put in cursor
    // order.
    QHash<qint64, QVariant> byRow;
    if (q.exec(QStringLiteral("SELECT rowid, %1 FROM %2")
                   .arg(Schema::quoted(m_fields[*it]), Schema::quoted(m_table)))) {
        while (q.next()) byRow.insert(q.value(0).toLongLong(), q.value(1));
    }
    for (int i = 0; i < n; ++i) {
        const auto v = byRow.constFind(m_rowids[static_cast<size_t>(i)]);
        // Stops at a row that is gone instead of skipping it, so that entry i always belongs to
        // row i; the list may be shorter than asked for.
        if (v == byRow.constEnd()) break;
        out << *v;
    }
    return out;
}

int SqlTableCursor::intValue(const QString& field, int fallback) const
{
    const QVariant v = value(field);
    bool ok = false;
    const int n = v.toInt(&ok);
    // Null is tested separately so that an empty field gives the fallback and not 0.
    return (v.isNull() || !ok) ? fallback : n;
}

QString SqlTableCursor::text(const QString& field) const { return value(field).toString(); }

bool SqlTableCursor::edit()
{
    if (!hasCurrent()) {
        m_error = {3021, QStringLiteral("No current record.")};
        return false;
    }
    // A second edit() on the same row discards what the first had set.
    m_pending.clear();
    m_editing = true;
    return true;
}

void SqlTableCursor::setValue(const QString& field, const QVariant& value)
{
    if (!m_editing) return;
    const auto it = m_fieldIndex.constFind(field.toLower());
    // An unknown field is dropped without an error, and update() stores the rest.
    if (it != m_fieldIndex.constEnd()) m_pending.insert(*it, value);
}

// Ends the edit whether the write succeeds or fails, so a retry has to begin with edit() again. An
// edit that set no field writes nothing and succeeds.
bool SqlTableCursor::update(DbError* error)
{
    if (!m_editing || !hasCurrent()) {
        m_error = {3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit.")};
        if (error) *error = m_error;
        return false;
    }
    if (!m_pending.isEmpty()) {
        QStringList sets;
        QVariantList values;
        for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
            sets << Schema::quoted(m_fields[it.key()]) + QStringLiteral(" = ?");
            values << it.value();
        }
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                .arg(Schema::quoted(m_table), sets.join(QStringLiteral(", ")));
        // The SQL text depends on which fields were set, so each combination is prepared once and
        // found again by its text.
        auto it = m_updates.find(sql);
        if (it == m_updates.end()) {
            QSqlQuery prepared(m_db);
            if (!prepared.prepare(sql)) {
                m_error = toDbError(prepared.lastError());
                if (error) *error = m_error;
                cancelUpdate();
                forget(m_rowids[static_cast<size_t>(m_pos)]);
                return false;
            }
            it = m_updates.insert(sql, prepared);
        }
        QSqlQuery& q = *it;
        int at = 0;
        for (const QVariant& v : values) q.bindValue(at++, v);
        // The rowid takes the last placeholder: with two fields set they bind at 0 and 1, and the
        // rowid at 2.
        q.bindValue(at, m_rowids[static_cast<size_t>(m_pos)]);
        const bool stored = q.exec();
        q.finish();
        if (!stored) {
            m_error = toDbError(q.lastError());
            if (error) *error = m_error;
            cancelUpdate();
            forget(m_rowids[static_cast<size_t>(m_pos)]);
            return false;
        }
        // The key of a row may have been edited.
        if (!m_key.isEmpty()) {
            const auto k = m_fieldIndex.constFind(m_key.toLower());
            // Lets seek() find the row under its new key. The row keeps its place in the list,
            // even if the new key would sort elsewhere, until the next open(). This has to happen
            // before cancelUpdate() empties m_pending.
            if (k != m_fieldIndex.constEnd() && m_pending.contains(*k))
                m_keys[static_cast<size_t>(m_pos)] = m_pending.value(*k);
        }
    }
    cancelUpdate();
    // Read again when next asked for: the database may have converted what
    // was stored.
    forget(m_rowids[static_cast<size_t>(m_pos)]);
    return true;
}

// Nothing has to be undone in the row, since setValue() writes only to m_pending.
void SqlTableCursor::cancelUpdate()
{
    m_editing = false;
    m_pending.clear();
}

void SqlTableCursor::refresh()
{
    // Drops the current row so that its next reading comes from the database; during an edit it
    // does nothing.
    if (hasCurrent() && !m_editing) forget(m_rowids[static_cast<size_t>(m_pos)]);
}
