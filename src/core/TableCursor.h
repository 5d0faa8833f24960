#pragma once

#include "core/DbError.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

// A table cursor in the manner of a desktop database engine, as the model's
// shared cursors (SystemModel::StationsRs, DbInfoRs) are: rows in key order
// (or in stored order for a table without a key), a current row, BOF/EOF,
// an equality seek on the key field, bookmarks, and an edit buffer that
// stores a row in one write. The db layer implements it on the configuration
// database (db/SqlTableCursor.h); every layer above reads and writes rows
// through it.
class TableCursor {
public:
    using Bookmark = qint64;
    // Changes whenever the database has been written, any way (a first
    // element below 0: it cannot be told).
    using Version = std::pair<qint64, qint64>;

    virtual ~TableCursor() = default;

    virtual bool isOpen() const = 0;
    virtual const QString& table() const = 0;
    virtual const QStringList& fields() const = 0;
    virtual int rowCount() const = 0;

    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    virtual void moveNext() = 0;
    virtual void movePrevious() = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    bool hasCurrent() const { return !bof() && !eof(); }

    // Equality seek on the key field. On no match the cursor has no current
    // row (noMatch() is true) until it is moved or a bookmark is set.
    virtual bool seek(const QVariant& key) = 0;
    // One field of the row with this key, as stored, without moving the
    // cursor; none when there is no such row or field.
    virtual std::optional<QVariant> lookup(const QVariant& key, const QString& field) const = 0;
    virtual bool noMatch() const = 0;

    // The current row's bookmark (0 when there is none); setBookmark returns
    // to that row and is false when it no longer exists.
    virtual Bookmark bookmark() const = 0;
    virtual bool setBookmark(Bookmark b) = 0;

    // Field values of the current row; invalid when there is no current row
    // or no such field. A stored NULL reads as a null QVariant.
    virtual QVariant value(const QString& field) const = 0;
    virtual int intValue(const QString& field, int fallback = 0) const = 0;
    virtual QString text(const QString& field) const = 0;
    // One field of the first `limit` rows in cursor order, as stored, without
    // moving the cursor or touching its edit buffer. Stops at a row that is
    // gone.
    virtual QVariantList columnValues(const QString& field, int limit) const = 0;

    // Edit buffer: edit() starts it on the current row, setValue() changes a
    // field in it, update() stores all changes in one write and re-reads the
    // row. cancelUpdate() drops it. update() without edit() fails.
    virtual bool edit() = 0;
    virtual void setValue(const QString& field, const QVariant& value) = 0;
    virtual bool update(DbError* error = nullptr) = 0;
    virtual void cancelUpdate() = 0;
    virtual bool editing() const = 0;

    // Re-reads the current row (for a caller that knows another connection
    // stored it).
    virtual void refresh() = 0;
    // For whoever keeps something built from the rows.
    virtual Version writeVersion() const = 0;
    // Forgets every row read (after a rolled-back transaction on the
    // cursor's own connection, whose writes the store cannot see undone).
    virtual void forgetRows() = 0;

    virtual const DbError& lastError() const = 0;
};
