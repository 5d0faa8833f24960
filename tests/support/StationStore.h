#pragma once

#include "core/TableCursor.h"

#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

// One field of one Stations row read or written through the shared cursor, as
// a test sets a row up or looks at it; the cursor is put back on the row it
// stood on, as the program's own handlers leave it.
inline QString stationText(TableCursor& rs, int station, const QString& field)
{
    const TableCursor::Bookmark mark = rs.bookmark();
    rs.seek(station);
    const QString v = rs.text(field);
    rs.setBookmark(mark);
    return v;
}

inline void storeStationField(TableCursor& rs, int station, const QString& field, const QVariant& value)
{
    const TableCursor::Bookmark mark = rs.bookmark();
    ASSERT_TRUE(rs.seek(station));
    ASSERT_TRUE(rs.edit());
    rs.setValue(field, value);
    ASSERT_TRUE(rs.update());
    rs.setBookmark(mark);
}
