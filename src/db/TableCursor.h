#pragma once

#include "db/DbError.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// A table cursor in the manner of a desktop database engine: rows in key
// order (or in stored order for a table without a key), a current row,
// BOF/EOF, an equality seek on the key field, bookmarks, and an edit buffer
// that stores a row in one write. A row is read when one of its fields is
// first asked for and kept for the next visit, until the database changes
// under the cursor: any write (a commit through another connection such as
// the labels grid's, a statement on this one) empties the store, so edits
// stored any way show. Walking the table for one field is then cheap after the
// first walk, and positioning without reading costs nothing.
class TableCursor {
public:
    using Bookmark = qint64;

    // keyField empty: rows in stored order, no seek.
    TableCursor(QSqlDatabase db, QString table, QString keyField = {});

    bool open(DbError* error = nullptr);
    void close();
    bool isOpen() const { return m_open; }
    const QString& table() const { return m_table; }
    const QStringList& fields() const { return m_fields; }
    int rowCount() const { return static_cast<int>(m_rowids.size()); }

    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    bool bof() const { return m_pos < 0 || m_rowids.empty(); }
    bool eof() const { return m_pos >= rowCount() || m_rowids.empty(); }
    bool hasCurrent() const { return !bof() && !eof(); }

    // Equality seek on the key field. On no match the cursor has no current
    // row (noMatch() is true) until it is moved or a bookmark is set.
    bool seek(const QVariant& key);
    // One field of the row with this key, as stored, without moving the
    // cursor; none when there is no such row or field.
    std::optional<QVariant> lookup(const QVariant& key, const QString& field) const;
    bool noMatch() const { return m_noMatch; }

    // The current row's bookmark (0 when there is none); setBookmark returns
    // to that row and is false when it no longer exists.
    Bookmark bookmark() const;
    bool setBookmark(Bookmark b);

    // Field values of the current row; invalid when there is no current row
    // or no such field. A stored NULL reads as a null QVariant.
    QVariant value(const QString& field) const;
    int intValue(const QString& field, int fallback = 0) const;
    QString text(const QString& field) const;
    // One field of the first `limit` rows in cursor order, as stored, without
    // moving the cursor or touching its edit buffer. Stops at a row that is
    // gone.
    QVariantList columnValues(const QString& field, int limit) const;

    // Edit buffer: edit() starts it on the current row, setValue() changes a
    // field in it, update() stores all changes in one write and re-reads the
    // row. cancelUpdate() drops it. update() without edit() fails.
    bool edit();
    void setValue(const QString& field, const QVariant& value);
    bool update(DbError* error = nullptr);
    void cancelUpdate();
    bool editing() const { return m_editing; }

    // Re-reads the current row (for a caller that knows another connection
    // stored it).
    void refresh();
    // Changes whenever the database has been written, any way (a first
    // element below 0: it cannot be told). For whoever keeps something built
    // from the rows.
    using Version = std::pair<qint64, qint64>;
    Version writeVersion() const;

    // Forgets every row read (after a rolled-back transaction on the
    // cursor's own connection, whose writes the store cannot see undone).
    void forgetRows();

    const DbError& lastError() const { return m_error; }

private:
    using Row = std::vector<QVariant>;
    void position(int pos);
    int indexOfKey(const QVariant& key) const;  // -1 when no row has it
    // The current row, read now if it is not held; null without one.
    const Row* currentRow() const;
    bool readRow(qint64 rowid, Row& out) const;
    void readAllRows() const;
    // Empties the store when the database has been written since it was filled.
    void checkDataVersion() const;
    void forget(qint64 rowid);

    QSqlDatabase m_db;
    QString m_table;
    QString m_key;
    QStringList m_fields;
    QHash<QString, int> m_fieldIndex;  // lower-cased name -> column
    std::vector<qint64> m_rowids;      // rows in cursor order
    std::vector<QVariant> m_keys;      // key value per row (key tables only)
    int m_pos = -1;
    bool m_open = false;
    bool m_noMatch = false;
    // Rows read, by rowid (node-based: the current row's address holds).
    mutable std::unordered_map<qint64, Row> m_rows;
    mutable const Row* m_current = nullptr;
    // The row reader, prepared once: parsing a select of a hundred fields
    // costs far more than running it.
    mutable std::optional<QSqlQuery> m_select;
    mutable std::optional<QSqlQuery> m_version;
    mutable Version m_dataVersion{-1, -1};
    // Row writers, prepared once for each set of fields they store.
    QHash<QString, QSqlQuery> m_updates;
    bool m_editing = false;
    QHash<int, QVariant> m_pending;
    mutable DbError m_error;
};
