#pragma once

#include <QSqlTableModel>

// The Stations table as the station labels grid edits it: the seven columns
// of AlphasColumns in their order, one row per station, a row stored when the
// operator leaves it. Rows are never added or removed here.
class AlphasModel final : public QSqlTableModel {
    Q_OBJECT
public:
    explicit AlphasModel(QSqlDatabase db, QObject* parent = nullptr);

    // Binds the table and reads its rows sorted by `column`; false with
    // lastError() set when the table cannot be read.
    bool bind(int column, Qt::SortOrder order);
    // Re-reads the rows in a new order (the caller stores any pending row first).
    bool sortBy(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Refuses texts longer than the field or with a character that has no
    // code in the switcher's 8-bit character set, and Hidden values other
    // than 0 and 1.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Stores the row with pending edits (the item views call this when the
    // operator leaves a row or confirms an edit). True when nothing was
    // pending or the row was stored.
    bool submit() override;
    // The reason the last store was refused while its row is still pending.
    QString notStoredReason() const { return m_notStored; }

    // The row of station `station`, or -1.
    int rowOfStation(int station) const;
    // True when `text` is the row's station number or part of one of its
    // labels or module names (case ignored); every row matches empty text.
    bool rowMatches(int row, const QString& text) const;
    // True when the row holds edits that are not stored.
    bool rowDirty(int row) const;

signals:
    // A "Station Label" or "Input Label" cell received a new text.
    void labelEdited();
    // A cell of station `station` took a new value in place of `before`.
    void cellEdited(int station, int column, const QVariant& before, const QVariant& after);
    // The pending row has been written to the table.
    void rowStored();
    // The table refused the pending row; the grid keeps what was typed,
    // marked as not stored, until a later store succeeds.
    void storeFailed(const QSqlError& error);

protected:
    QString selectStatement() const override;

private:
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_notStored;
};
