/*
 * Checks the cursor over the 128 default Stations rows: movement, seeking, bookmarks, buffered
 * edits, column reads and lookups by key. The fixture opens a database for each test, which then
 * writes through the cursor or with plain SQL on its own or a second connection, and reads back
 * through the cursor to catch stale rows. An edit goes seek, edit, setValue, update; until update
 * the new values live only in the cursor's buffer.
 */
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "support/TestFolder.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

class Cursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbError err;
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test uses a
        // database that failed to open.
        ASSERT_TRUE(m_db.open(&err)) << err.description.toStdString();
    }
    TableCursor& rs() { return m_db.stations(); }

    // Declared before m_db because members are built in this order and m_db takes its path;
    // destruction runs the other way, database first.
    TestFolder m_dir;
    ConfigDatabase m_db{m_dir.path()};
};

TEST_F(Cursor, MovesInKeyOrderWithBofAndEof)
{
    rs().moveLast();
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 128);
    // One step past row 128 leaves no current row, so a field reads as an invalid QVariant and not
    // as the last row's value.
    rs().moveNext();
    EXPECT_TRUE(rs().eof());
    EXPECT_FALSE(rs().value(QStringLiteral("Label")).isValid());
    rs().moveFirst();
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 1);
    // bof is a position ahead of row 1, so the moveNext after it lands on 1, not 2.
    rs().movePrevious();
    EXPECT_TRUE(rs().bof());
    rs().moveNext();
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 1);
}

TEST_F(Cursor, SeekFindsOrLeavesNoCurrentRowAndBookmarksReturn)
{
    ASSERT_TRUE(rs().seek(12));
    const TableCursor::Bookmark mark = rs().bookmark();
    // A failed seek gives up row 12 instead of staying there, which is why edit() must refuse;
    // going back to the bookmark also clears noMatch.
    EXPECT_FALSE(rs().seek(129));
    EXPECT_TRUE(rs().noMatch());
    EXPECT_FALSE(rs().hasCurrent());
    EXPECT_FALSE(rs().edit());
    ASSERT_TRUE(rs().setBookmark(mark));
    EXPECT_FALSE(rs().noMatch());
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 12);
    EXPECT_FALSE(rs().seek(0));
    // A text key finds the row with the integer key 64.
    EXPECT_TRUE(rs().seek(QStringLiteral("64")));
    EXPECT_EQ(rs().text(QStringLiteral("Label")), QStringLiteral("Sta. 064"));
}

TEST_F(Cursor, AnEditIsStoredInOneWriteOrNotAtAll)
{
    ASSERT_TRUE(rs().seek(3));
    ASSERT_TRUE(rs().edit());
    // The good value is set before the refused one: were fields written one by one, "CAM 3" would
    // remain after the failure.
    rs().setValue(QStringLiteral("Label"), QStringLiteral("CAM 3"));
    rs().setValue(Schema::buttonProg(1), QStringLiteral(""));  // refused by the table
    DbError err;
    EXPECT_FALSE(rs().update(&err));
    EXPECT_TRUE(err.isSet());
    EXPECT_EQ(rs().text(QStringLiteral("Label")), QStringLiteral("Sta. 003"));

    // No new seek is needed, as the failed update leaves row 3 current.
    ASSERT_TRUE(rs().edit());
    rs().setValue(QStringLiteral("Label"), QStringLiteral("CAM 3"));
    rs().setValue(Schema::buttonType(2), 1);
    ASSERT_TRUE(rs().update(&err)) << err.description.toStdString();
    EXPECT_EQ(rs().text(QStringLiteral("Label")), QStringLiteral("CAM 3"));
    EXPECT_EQ(rs().intValue(Schema::buttonType(2)), 1);
}

TEST_F(Cursor, ASecondConnectionSeesStoredEditsAtOnceAndTheOtherWayRound)
{
    DbError err;
    auto second = m_db.openSecondConnection(&err);
    ASSERT_NE(second, nullptr);

    ASSERT_TRUE(rs().seek(7));
    ASSERT_TRUE(rs().edit());
    rs().setValue(QStringLiteral("InLabel"), QStringLiteral("PGM"));
    ASSERT_TRUE(rs().update());
    {
        QSqlQuery q(second->database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT InLabel FROM Stations WHERE StationNum = 7")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("PGM"));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = 'DIR' WHERE StationNum = 8")));
    }
    ASSERT_TRUE(rs().seek(8));
    EXPECT_EQ(rs().text(QStringLiteral("Label")), QStringLiteral("DIR"));
}

// The cursor keeps the rows it has read; a row read before a write must not
// be served stale afterwards, whoever wrote.
TEST_F(Cursor, ARowReadBeforeIsReadAgainAfterAnyWrite)
{
    DbError err;
    auto second = m_db.openSecondConnection(&err);
    ASSERT_NE(second, nullptr);
    const auto labelOf = [&](int station) {
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a lambda
        // that returns a string.
        EXPECT_TRUE(rs().seek(station));
        return rs().text(QStringLiteral("Label"));
    };
    const struct {
        const char* writer;
        // The second writer shares the cursor's connection but bypasses its update(), so the
        // cursor has to notice that write too.
        QSqlDatabase db;
    } writers[] = {{"second connection", second->database()}, {"own connection", m_db.connection()}};
    int station = 10;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        EXPECT_EQ(labelOf(station), QStringLiteral("Sta. %1").arg(station, 3, 10, QLatin1Char('0')));
        // Leaves the row, so that the next labelOf has to come back to it.
        rs().moveFirst();
        QSqlQuery q(w.db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("UPDATE Stations SET Label = 'NEW' WHERE StationNum = %1").arg(station)));
        EXPECT_EQ(labelOf(station), QStringLiteral("NEW"));
        // Station 10 serves the first writer and 11 the second, so each starts from a default
        // label.
        ++station;
    }

    // A write undone by a rollback on the cursor's own connection.
    QSqlDatabase own = m_db.connection();
    ASSERT_TRUE(own.transaction());
    ASSERT_TRUE(rs().seek(20));
    ASSERT_TRUE(rs().edit());
    rs().setValue(QStringLiteral("Label"), QStringLiteral("UNDONE"));
    ASSERT_TRUE(rs().update());
    EXPECT_EQ(labelOf(20), QStringLiteral("UNDONE"));
    ASSERT_TRUE(own.rollback());
    // Drops the rows kept from inside the transaction; one of them holds the undone label.
    rs().forgetRows();
    EXPECT_EQ(labelOf(20), QStringLiteral("Sta. 020"));
}

// A column read for the views: key order, fresh after another connection's
// write, and the cursor and its edit buffer left as they stood.
TEST_F(Cursor, AColumnIsReadInKeyOrderWithoutMovingTheCursor)
{
    DbError err;
    auto second = m_db.openSecondConnection(&err);
    ASSERT_NE(second, nullptr);
    {
        QSqlQuery q(second->database());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = NULL WHERE StationNum = 2")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = 'LAST' WHERE StationNum = 128")));
    }
    ASSERT_TRUE(rs().seek(5));
    ASSERT_TRUE(rs().edit());
    rs().setValue(QStringLiteral("Label"), QStringLiteral("PENDING"));

    // The field name matches in any case. A NULL keeps its place, so index i stands for station i
    // + 1: three[1] is station 2.
    const QVariantList three = rs().columnValues(QStringLiteral("label"), 3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0].toString(), QStringLiteral("Sta. 001"));
    EXPECT_TRUE(three[1].isNull());
    EXPECT_EQ(three[2].toString(), QStringLiteral("Sta. 003"));
    // A limit above the row count gives just the rows there are.
    const QVariantList all = rs().columnValues(QStringLiteral("Label"), 500);
    ASSERT_EQ(all.size(), 128);
    EXPECT_EQ(all[127].toString(), QStringLiteral("LAST"));
    EXPECT_TRUE(rs().columnValues(QStringLiteral("NoSuchField"), 3).isEmpty());

    // The column reads above ran with an edit open; it must still be open, with its buffered
    // label, and store to row 5.
    EXPECT_TRUE(rs().editing());
    EXPECT_EQ(rs().text(QStringLiteral("Label")), QStringLiteral("PENDING"));
    ASSERT_TRUE(rs().update());
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 5);
    EXPECT_EQ(rs().columnValues(QStringLiteral("Label"), 5).value(4).toString(), QStringLiteral("PENDING"));

    // From the rows held (a row asked for fills the store with all of them),
    // and from the table again once another connection deleted a row.
    rs().forgetRows();
    rs().moveFirst();
    ASSERT_EQ(rs().text(QStringLiteral("Label")), QStringLiteral("Sta. 001"));
    // The list in all was read before update(), so index 4 still has station 5's old label; the
    // expected list swaps in the new one between stations 1 to 4 and 6 to 128.
    EXPECT_EQ(rs().columnValues(QStringLiteral("Label"), 128),
              all.mid(0, 4) + QVariantList{QStringLiteral("PENDING")} + all.mid(5));
    QSqlQuery q(second->database());
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Stations WHERE StationNum = 3")));
    // With station 3 gone the list ends at the gap, giving stations 1 and 2 although five were
    // asked for. Going on would put station 4 at index 2, where station 3 belongs.
    EXPECT_EQ(rs().columnValues(QStringLiteral("Label"), 5).size(), 2);
}

// One field of a row by its key, for a label shown on another station's
// button: the cursor stays, another connection's write shows at once.
TEST_F(Cursor, AFieldIsLookedUpByKeyWithoutMovingTheCursor)
{
    DbError err;
    auto second = m_db.openSecondConnection(&err);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(rs().seek(9));
    // value_or turns a missing result into an empty text, so the comparison fails without reading
    // an empty optional.
    EXPECT_EQ(rs().lookup(12, QStringLiteral("label")).value_or(QVariant()).toString(),
              QStringLiteral("Sta. 012"));
    QSqlQuery q(second->database());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET InLabel = 'ISO 3' WHERE StationNum = 12")));
    EXPECT_EQ(rs().lookup(12, QStringLiteral("InLabel")).value_or(QVariant()).toString(),
              QStringLiteral("ISO 3"));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = NULL WHERE StationNum = 13")));
    // The optional keeps two cases apart: a stored NULL comes back as a null value, while an
    // unknown key or field gives no value at all.
    const std::optional<QVariant> none = rs().lookup(13, QStringLiteral("Label"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isNull());
    EXPECT_FALSE(rs().lookup(129, QStringLiteral("Label")).has_value());
    EXPECT_FALSE(rs().lookup(12, QStringLiteral("NoSuchField")).has_value());
    EXPECT_EQ(rs().intValue(QStringLiteral("StationNum")), 9);
}

}  // namespace
