/*
 * Converts single bytes and whole strings between code page 1252 and UTF-16 through one 32-entry
 * table. Decoding indexes the table directly, encoding looks a character up in it by value, and
 * the string functions loop over these two.
 */
#include "core/Cp1252.h"

#include <array>

namespace {

// 0x80..0x9F of code page 1252; undefined codes keep their C1 value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

namespace Cp1252 {

QChar toChar(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) return QChar(kHigh[byte - 0x80]);
    return QChar(static_cast<char16_t>(byte));
}

int toByte(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    // The index found gives the byte: U+20AC sits at index 0, so it returns 0x80. U+0081 is in the
    // table and returns 0x81, but U+0080 is not and returns -1.
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u) return static_cast<int>(0x80 + i);
    return -1;
}

bool isEncodable(const QString& text)
{
    for (QChar c : text)
        if (toByte(c) < 0) return false;
    return true;
}

QString decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) out.append(toChar(static_cast<unsigned char>(b)));
    return out;
}

QByteArray encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = toByte(c);
        out.append(static_cast<char>(b < 0 ? '?' : b));
    }
    return out;
}

}  // namespace Cp1252
