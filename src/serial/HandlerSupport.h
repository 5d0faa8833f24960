#pragma once

#include "core/LiveState.h"
#include "core/TableCursor.h"
#include "db/DbError.h"
#include "serial/FrameCodec.h"

#include <QString>

struct System;

// What the inbound handlers share besides the codec.

// The frame type that carries `table` (0 for None).
FrameType FrameTypeOf(SwitcherTable table);

// A frame taken in or refused (LiveState::frameReported): the table it
// holds, the station or output it carries (0 for a table of all), its
// description for the retrieve list, its length and its status.
void ReportFrame(System& sys, SwitcherTable table, int station, const QString& description, int bytes,
                 int status);

// A failed store of received data: "Database Error" box naming the frame.
void ShowStoreError(System& sys, const QString& description, const DbError& error);

// Remembers where StationsRs stands and puts it back when it goes out of
// scope, whatever happened in between.
class CursorReturn {
public:
    explicit CursorReturn(TableCursor* rs) : m_rs(rs), m_mark(rs ? rs->bookmark() : 0) {}
    ~CursorReturn()
    {
        if (m_rs && m_mark != 0) m_rs->setBookmark(m_mark);
    }
    CursorReturn(const CursorReturn&) = delete;
    CursorReturn& operator=(const CursorReturn&) = delete;

private:
    TableCursor* m_rs;
    TableCursor::Bookmark m_mark;
};

// One transaction around the row writes of a table that touches many rows,
// so that it is stored in one write to disk. Rolled back unless committed.
class RowBatch {
public:
    explicit RowBatch(System& sys);
    ~RowBatch();
    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;
    bool commit(DbError* error);

private:
    void rollback();

    System& m_sys;
    bool m_open = false;
};
