#pragma once

#include "core/FlagString.h"
#include "views/buttons/ButtonsOperations.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct System;
class TableCursor;

// The programming view's access to the station on which the shared cursor
// StationsRs stands: field reads, lookups in other rows (which always return
// the cursor to where it stood) and stores of the current row in one write.
// Without an open database every read is empty and every store does nothing.
class ButtonsStore final {
public:
    explicit ButtonsStore(System& sys) : m_sys(sys) {}

    System& system() { return m_sys; }
    TableCursor* cursor() const;
    bool hasStation() const;  // the cursor stands on a row

    QVariant value(const QString& field) const;
    int intValue(const QString& field, int fallback = 0) const;
    QString text(const QString& field) const;

    using Fields = QList<QPair<QString, QVariant>>;
    // Stores the fields in the current row and tells ConfigChanges. A
    // failure is shown as a "Control Error" message box and returns false.
    bool store(const Fields& fields);
    // A store of this one is being told (its own view need not re-read).
    bool announcing() const { return m_announcing; }
    // Replaces character k of a flag field and stores the row.
    bool storeFlag(const QString& field, int k, bool on, int length);

    // Moves the cursor to the row whose StationNum is `row`; when there is
    // none, the cursor stays where it stood and the result is false.
    bool seekStation(int row);

    // `field` ("Label" or "InLabel") of the row whose StationNum is `row`;
    // nothing when there is no such row.
    std::optional<QString> labelOfRow(int row, const QString& field) const;
    // Captions of positions 1..count read from the rows in StationNum order
    // from the first row; a null label gives "Sta. 007". For Channel,
    // `channelPrefix` followed by the two-digit position.
    QStringList captions(ButtonsOperations::CaptionSource source, int count,
                         const QString& channelPrefix) const;

private:
    System& m_sys;
    bool m_announcing = false;
};
