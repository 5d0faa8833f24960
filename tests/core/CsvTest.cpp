// Comma-separated text as spreadsheets write it.
#include "core/Csv.h"

#include <gtest/gtest.h>

namespace {

TEST(Csv, QuotedFieldsHoldDelimitersQuotesAndLineBreaks)
{
    // Three kinds of line end are mixed here, CRLF, LF and a lone CR, and each counts as one line.
    // The last record has no line end at all and must still come out.
    const QString text = QStringLiteral(
        "a,\"b,c\",\"say \"\"hi\"\"\"\r\n"
        "2,\"two\r\nlines\",x\n"
        "\n"
        "3,,\r"
        "4");
    const Csv::Parsed p = Csv::parse(text);
    ASSERT_EQ(p.records.size(), 4u);
    EXPECT_EQ(p.records[0].fields,
              (QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("say \"hi\"")}));
    EXPECT_EQ(p.records[1].fields,
              (QStringList{QStringLiteral("2"), QStringLiteral("two\r\nlines"), QStringLiteral("x")}));
    EXPECT_EQ(p.records[1].line, 2);
    // The record after a quoted line break starts two lines on; the empty line is skipped.
    EXPECT_EQ(p.records[2].line, 5);
    EXPECT_EQ(p.records[2].fields, (QStringList{QStringLiteral("3"), QString(), QString()}));
    EXPECT_EQ(p.records[3].line, 6);
    EXPECT_EQ(p.records[3].fields, QStringList{QStringLiteral("4")});
    // Zero means that no quote was left open, which works because line numbers start at 1.
    EXPECT_EQ(p.unclosedQuoteLine, 0);
}

TEST(Csv, AQuoteThatNeverClosesIsReportedWithItsLine)
{
    // The open quote swallows the text that follows, line breaks included, yet the line reported
    // is 2, where it opened.
    const Csv::Parsed p = Csv::parse(QStringLiteral("a,b\n1,\"open\n2,3\n"));
    EXPECT_EQ(p.unclosedQuoteLine, 2);
}

TEST(Csv, WrittenLinesReadBackToTheSameFields)
{
    const QStringList fields = {QStringLiteral("12"),
                                QStringLiteral("Dir Mic "),
                                QStringLiteral(" lead"),
                                QStringLiteral("a,b"),
                                QStringLiteral("quote \" in"),
                                QStringLiteral("two\nlines"),
                                QString(),
                                QStringLiteral("plain")};
    const QString line = Csv::line(fields);
    // Blanks at either end force quotes, as a delimiter does, while 12 stays bare.
    EXPECT_TRUE(line.startsWith(QStringLiteral("12,\"Dir Mic \",\" lead\",\"a,b\"")));
    const Csv::Parsed p = Csv::parse(line + QStringLiteral("\r\n"));
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].fields, fields);

    const Csv::Parsed semi = Csv::parse(Csv::line(fields, QLatin1Char(';')), QLatin1Char(';'));
    ASSERT_EQ(semi.records.size(), 1u);
    EXPECT_EQ(semi.records[0].fields, fields);
}

}  // namespace
