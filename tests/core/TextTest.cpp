/*
 * Checks the text helpers: the layout of error messages, and the conversion between Windows-1252
 * bytes and QString in both directions.
 */
#include "core/Cp1252.h"
#include "core/ErrorText.h"

#include <gtest/gtest.h>

TEST(ErrorText, SignedNumberPutsABlankForTheSignOfPositiveNumbers)
{
    EXPECT_EQ(ErrorText::signedNumber(53), QStringLiteral(" 53"));
    EXPECT_EQ(ErrorText::signedNumber(0), QStringLiteral(" 0"));
    EXPECT_EQ(ErrorText::signedNumber(-2147467259), QStringLiteral("-2147467259"));
    // The two blanks after "#" are one from the message and one from signedNumber, which holds the
    // sign's place.
    EXPECT_EQ(ErrorText::reportErrorText(QStringLiteral("Error Decoding Message"), 53,
                                         QStringLiteral("File not found")),
              QStringLiteral("Error in Error Decoding Message\rError #  53 - File not found"));
}

TEST(Cp1252, EveryByteRoundTripsThroughText)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    const QString text = Cp1252::decode(all);
    // One character for each byte, so the byte's code is also its index in the checks below.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(Cp1252::encode(text), all);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));  // euro sign
    EXPECT_EQ(text.at(0x81), QChar(0x0081));  // undefined code keeps its C1 value
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
}

TEST(Cp1252, CharactersOutsideTheCodePageAreNotEncodable)
{
    EXPECT_TRUE(Cp1252::isEncodable(QStringLiteral("Caf\u00e9 \u20ac5")));
    EXPECT_FALSE(Cp1252::isEncodable(QStringLiteral("\u0416")));  // Cyrillic Zhe
    EXPECT_EQ(Cp1252::toByte(QChar(0x0416)), -1);
    // encode puts "?" where toByte reports -1, so isEncodable has to be asked beforehand if loss
    // matters.
    EXPECT_EQ(Cp1252::encode(QStringLiteral("a\u0416")), QByteArray("a?"));
}
