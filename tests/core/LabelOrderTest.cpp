// The order of the label sort table: alphabetical as people read it, case
// and accents aside, ties by station.
#include "core/LabelOrder.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Renders each sorted entry as label:station, so that entries with equal labels can still be told
// apart. The label is filled in before the station, so a test label must not contain a place
// marker such as %2, which the second arg() would replace.
QStringList order(const std::vector<LabelOrder::Entry>& in)
{
    QStringList out;
    for (const LabelOrder::Entry& e : LabelOrder::sorted(in))
        out << QStringLiteral("%1:%2").arg(e.label).arg(e.station);
    return out;
}

TEST(LabelOrder, AccentedAndMixedCaseLabelsSortAmongTheirLetters)
{
    // Stations follow the input order, so the expected list shows where each entry moved. Sorting
    // by character code would put "Zulu" before "anchor" and "Ärger" after both. Here Ø counts as
    // O, so "ober" precedes "Øst" by its second letter, and the empty label comes first.
    const std::vector<LabelOrder::Entry> in = {
        {QStringLiteral("Zulu"), 1},   {QStringLiteral("Ärger"), 2},  {QStringLiteral("Émile"), 3},
        {QStringLiteral("anchor"), 4}, {QStringLiteral("Bravo"), 5},  {QStringLiteral("echo"), 6},
        {QStringLiteral("Øst"), 7},    {QStringLiteral("ober"), 8},   {QStringLiteral(""), 9},
        {QStringLiteral("Fox"), 10},   {QStringLiteral("ñandu"), 11}, {QStringLiteral("Nora"), 12},
    };
    EXPECT_EQ(order(in),
              (QStringList{QStringLiteral(":9"), QStringLiteral("anchor:4"), QStringLiteral("Ärger:2"),
                           QStringLiteral("Bravo:5"), QStringLiteral("echo:6"), QStringLiteral("Émile:3"),
                           QStringLiteral("Fox:10"), QStringLiteral("ñandu:11"), QStringLiteral("Nora:12"),
                           QStringLiteral("ober:8"), QStringLiteral("Øst:7"), QStringLiteral("Zulu:1")}));
}

TEST(LabelOrder, LabelsThatDifferOnlyInCaseOrAccentsKeepStationOrder)
{
    // Each group compares equal, so the stations decide, whatever the input order.
    const std::vector<LabelOrder::Entry> in = {
        {QStringLiteral("EMILE"), 30}, {QStringLiteral("Émile"), 4}, {QStringLiteral("emile"), 12},
        {QStringLiteral("Cafe"), 9},   {QStringLiteral("CAFÉ"), 2},  {QStringLiteral("café"), 5},
    };
    // The EMILE group goes in as 30, 4, 12 and must come out as 4, 12, 30, so merely keeping the
    // input order of equal labels would fail.
    EXPECT_EQ(order(in), (QStringList{QStringLiteral("CAFÉ:2"), QStringLiteral("café:5"),
                                      QStringLiteral("Cafe:9"), QStringLiteral("Émile:4"),
                                      QStringLiteral("emile:12"), QStringLiteral("EMILE:30")}));
}

TEST(LabelOrder, BlanksAndDigitsCountAsWritten)
{
    // No numeric sorting: "Sta. 10" comes before "Sta. 9", as in a phone book.
    const std::vector<LabelOrder::Entry> in = {
        {QStringLiteral("Sta. 9"), 1},
        {QStringLiteral("Sta. 10"), 2},
        {QStringLiteral("Sta.10"), 3},
        {QStringLiteral("Sta 9"), 4},
    };
    const QStringList got = order(in);
    // The two labels first differ after "Sta. ", where 1 sorts before 9. The places of the other
    // two entries are left open.
    EXPECT_LT(got.indexOf(QStringLiteral("Sta. 10:2")), got.indexOf(QStringLiteral("Sta. 9:1")));
    EXPECT_EQ(got.size(), 4);
}

}  // namespace
