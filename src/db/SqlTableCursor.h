#pragma once

#include "core/TableCursor.h"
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

// The table cursor (core/TableCursor.h) on a table of the configuration
// database. A row is read when one of its fields is first asked for and kept
// for the next visit, until the database changes under the cursor: any write
// (a commit through another connection such as the labels grid's, a
// statement on this one) empties the store, so edits stored any way show.
// Walking the table for one field is then cheap after the first walk, and
// positioning without reading costs nothing.
class SqlTableCursor final : public TableCursor {
public:
    // keyField empty: rows in stored order, no seek.
    SqlTableCursor(QSqlDatabase db, QString table, QString keyField = {});
    SqlTableCursor(const SqlTableCursor&) = delete;
    SqlTableCursor& operator=(const SqlTableCursor&) = delete;

    bool open(DbError* error = nullptr);
    void close();
    bool isOpen() const override { return m_open; }
    const QString& table() const override { return m_table; }
    const QStringList& fields() const override { return m_fields; }
    int rowCount() const override { return static_cast<int>(m_rowids.size()); }

    void moveFirst() override;
    void moveLast() override;
    void moveNext() override;
    void movePrevious() override;
    bool bof() const override { return m_pos < 0 || m_rowids.empty(); }
    bool eof() const override { return m_pos >= rowCount() || m_rowids.empty(); }

    bool seek(const QVariant& key) override;
    std::optional<QVariant> lookup(const QVariant& key, const QString& field) const override;
    bool noMatch() const override { return m_noMatch; }

    Bookmark bookmark() const override;
    bool setBookmark(Bookmark b) override;

    QVariant value(const QString& field) const override;
    int intValue(const QString& field, int fallback = 0) const override;
    QString text(const QString& field) const override;
    QVariantList columnValues(const QString& field, int limit) const override;

    bool edit() override;
    void setValue(const QString& field, const QVariant& value) override;
    bool update(DbError* error = nullptr) override;
    void cancelUpdate() override;
    bool editing() const override { return m_editing; }

    void refresh() override;
    Version writeVersion() const override;
    void forgetRows() override;

    const DbError& lastError() const override { return m_error; }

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
