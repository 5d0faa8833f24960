/*
 * Creates a new configuration database in a temporary folder for each test and checks its tables,
 * indexes, default rows and constraints through plain SQL. Statements that must work go through
 * query(), which records a failure, while those whose refusal is the point go through accepts(),
 * which just reports the result. No test sees another's changes, but the updates within one test
 * build on each other.
 */
#include "db/Schema.h"
#include "db/SqlConnection.h"
#include "support/TestFolder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace {

class NewDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbError err;
        ASSERT_TRUE(CreateConfigDatabase(m_dir.file(QStringLiteral("Tolk.mdb")), &err))
            << err.description.toStdString();
        ASSERT_TRUE(m_conn.open(&err));
    }
    // The query comes back standing before its first row, so the caller has to call next() before
    // reading a value. A failed statement is recorded with the database's own text, and the test
    // goes on with a query that yields no rows.
    QSqlQuery query(const QString& sql)
    {
        QSqlQuery q(m_conn.database());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        return q;
    }
    // The name is quoted because fields such as "B1 Type" hold a space. A missing row gives an
    // invalid QVariant, whose text is empty.
    QVariant field(int station, const QString& name)
    {
        QSqlQuery q = query(QStringLiteral("SELECT %1 FROM Stations WHERE StationNum = %2")
                                .arg(Schema::quoted(name))
                                .arg(station));
        return q.next() ? q.value(0) : QVariant();
    }
    // An edit the table must refuse.
    bool accepts(const QString& sql)
    {
        QSqlQuery q(m_conn.database());
        return q.exec(sql);
    }

    // m_dir has to be declared before m_conn, whose path comes from it. The connection object may
    // exist before the file does; SetUp() creates the file and then opens it.
    TestFolder m_dir;
    SqlConnection m_conn{m_dir.file(QStringLiteral("Tolk.mdb"))};
};

TEST_F(NewDatabase, HasOneInfoRowAnd128StationRowsWithoutGaps)
{
    QSqlQuery info = query(QStringLiteral("SELECT * FROM DbInfo"));
    ASSERT_TRUE(info.next());
    EXPECT_EQ(info.value(QStringLiteral("DbaseVer")).toString(), QStringLiteral("Version 2.12 - 04/17/2002"));
    EXPECT_EQ(info.value(QStringLiteral("StationCount")).toInt(), 64);
    EXPECT_EQ(info.value(QStringLiteral("LabelCount")).toInt(), 128);
    EXPECT_EQ(info.value(QStringLiteral("OptoCount")).toInt(), 64);
    EXPECT_FALSE(info.next());

    // Four numbers rule out gaps and repeats together: 128 different station numbers, the lowest 1
    // and the highest 128, leave no number out.
    QSqlQuery rows =
        query(QStringLiteral("SELECT count(*), min(StationNum), max(StationNum), "
                             "count(DISTINCT StationNum) FROM Stations"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toInt(), 128);
    EXPECT_EQ(rows.value(1).toInt(), 1);
    EXPECT_EQ(rows.value(2).toInt(), 128);
    EXPECT_EQ(rows.value(3).toInt(), 128);
}

TEST_F(NewDatabase, StationsHas109FieldsInOrderAndBothNamedIndexes)
{
    QSqlQuery q = query(QStringLiteral("SELECT * FROM Stations LIMIT 1"));
    const QSqlRecord rec = q.record();
    // 13 fields for the station, then Type, First and Prog for each of 32 buttons: 13 + 32 * 3 =
    // 109. Button n starts at 13 + 3 * (n - 1), so B32 starts at 106 and its Prog is field 108.
    ASSERT_EQ(rec.count(), 109);
    EXPECT_EQ(rec.fieldName(0), QStringLiteral("StationNum"));
    EXPECT_EQ(rec.fieldName(12), QStringLiteral("OptoStations"));
    EXPECT_EQ(rec.fieldName(13), QStringLiteral("B1 Type"));
    EXPECT_EQ(rec.fieldName(14), QStringLiteral("B1 First"));
    EXPECT_EQ(rec.fieldName(15), QStringLiteral("B1 Prog"));
    EXPECT_EQ(rec.fieldName(108), QStringLiteral("B32 Prog"));
    for (int i = 0; i < rec.count(); ++i) EXPECT_EQ(rec.fieldName(i), Schema::stationFields()[i]);

    QSqlQuery idx =
        query(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list('Stations') ORDER BY name"));
    ASSERT_TRUE(idx.next());
    EXPECT_EQ(idx.value(0).toString(), QStringLiteral("Label"));
    EXPECT_EQ(idx.value(1).toInt(), 0);
    ASSERT_TRUE(idx.next());
    EXPECT_EQ(idx.value(0).toString(), QStringLiteral("StationNum"));
    EXPECT_EQ(idx.value(1).toInt(), 1);
}

TEST_F(NewDatabase, DefaultRowsFollowTheNumberingRules)
{
    struct Expect {
        int row;
        const char* field;
        QVariant value;
    };
    const QString one64 = Schema::flagString(64, 64);
    // The rows lie where the numbering turns over. Inputs come eight to a KDI: row 9 gives (9 - 1)
    // / 8 + 1 = 2 and channel 1. Outputs come two to a KDT: row 9 gives (9 - 1) / 2 + 1 = 5 and
    // channel A, row 64 gives 32 and channel B. From row 65 the names turn virtual and the Ext.
    // labels, opto channel and inhibit flag start again at 1.
    const std::vector<Expect> cases = {
        {1, "Label", QStringLiteral("Sta. 001")},
        {1, "SysOutput", QStringLiteral("KDT(1) - Ch A")},
        {1, "SysInput", QStringLiteral("KDI(1) - Ch 1")},
        {1, "Notes", QStringLiteral("Notes for Station 001")},
        {9, "SysInput", QStringLiteral("KDI(2) - Ch 1")},
        {9, "SysOutput", QStringLiteral("KDT(5) - Ch A")},
        {64, "Label", QStringLiteral("Sta. 064")},
        {64, "SysInput", QStringLiteral("KDI(8) - Ch 8")},
        {64, "SysOutput", QStringLiteral("KDT(32) - Ch B")},
        {64, "Inhibits", one64},
        {64, "Hidden", 0},
        {65, "Label", QStringLiteral("Ext. 001")},
        {65, "InLabel", QStringLiteral("Inpt 065")},
        {65, "Notes", QStringLiteral("Notes for Channel 065")},
        {65, "SysInput", QStringLiteral("Virtual Input 065")},
        {65, "SysOutput", QStringLiteral("Virtual Output 065")},
        {65, "Hidden", 1},
        {65, "OptoChannel", 1},
        {65, "OptoFirst", 1},
        {65, "Inhibits", Schema::flagString(64, 1)},
        {128, "InLabel", QStringLiteral("Inpt 128")},
        {128, "SysOutput", QStringLiteral("Virtual Output 128")},
        {7, "OptoType", 254},
        {7, "OptoStations", Schema::flagString(64, 7)},
        {7, "Relays", Schema::flagString(64, 0)},
        {7, "B32 Type", 0},
        {7, "B32 First", 32},
        {7, "B32 Prog", Schema::flagString(64, 32)},
    };
    for (const Expect& e : cases) {
        const QVariant v = field(e.row, QString::fromLatin1(e.field));
        EXPECT_EQ(v.toString(), e.value.toString()) << "row " << e.row << " " << e.field;
    }
}

TEST_F(NewDatabase, ConstraintsRejectOversizedLabelsEmptyProgAndDuplicateKeys)
{
    // Nine characters are refused and eight accepted, which fixes the limit at eight. The accepted
    // updates also show that statements of this form are valid, so a refusal comes from the value.
    EXPECT_FALSE(accepts(QStringLiteral("UPDATE Stations SET Label = '123456789' WHERE StationNum = 1")));
    EXPECT_TRUE(accepts(QStringLiteral("UPDATE Stations SET Label = '12345678' WHERE StationNum = 1")));
    EXPECT_TRUE(accepts(QStringLiteral("UPDATE Stations SET Label = '', Notes = '' WHERE StationNum = 1")));
    EXPECT_FALSE(accepts(QStringLiteral("UPDATE Stations SET \"B1 Prog\" = '' WHERE StationNum = 1")));
    // Station 2 exists already, so the unique index refuses this. Were it accepted, row 1 would be
    // gone, and the updates below would match no row and succeed.
    EXPECT_FALSE(accepts(QStringLiteral("UPDATE Stations SET StationNum = 2 WHERE StationNum = 1")));
    EXPECT_FALSE(accepts(QStringLiteral("UPDATE Stations SET Hidden = 40000 WHERE StationNum = 1")));
    EXPECT_FALSE(accepts(QStringLiteral("UPDATE Stations SET OptoType = 'x' WHERE StationNum = 1")));
    EXPECT_FALSE(accepts(QStringLiteral("UPDATE Stations SET Notes = '%1' WHERE StationNum = 1")
                             .arg(QString(129, QLatin1Char('n')))));
}

}  // namespace
