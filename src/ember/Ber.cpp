/*
 * Turns values into BER bytes and finds elements in a received buffer. Each writer ends in tlv,
 * which puts tag and length before finished content, so nested structures are built from the
 * inside out. Reader::read parses one header and yields positions instead of copies; children
 * steps through siblings by each element's next, and the value functions decode the bytes between
 * contentBegin and contentEnd. For indefinite lengths read and indefiniteEnd call each other, with
 * depth bounding the recursion. Malformed input gives an empty optional throughout.
 */
#include "ember/Ber.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Ber {

namespace {

void appendTag(QByteArray& out, Tag tag)
{
    uint8_t first = static_cast<uint8_t>(tag.cls) | (tag.constructed ? 0x20 : 0x00);
    if (tag.number < 31) {
        out.append(static_cast<char>(first | static_cast<uint8_t>(tag.number)));
        return;
    }
    out.append(static_cast<char>(first | 0x1F));
    // Five groups of 7 bits hold any 32-bit number. They are collected lowest first and written
    // highest first, with 0x80 on all but the last: number 200 gives groups 0x48 and 1, written as
    // 81 48.
    uint8_t groups[5];
    int n = 0;
    uint32_t v = tag.number;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 0) {
        --n;
        out.append(static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0x00)));
    }
}

void appendLength(QByteArray& out, qsizetype length)
{
    if (length < 0x80) {
        out.append(static_cast<char>(length));
        return;
    }
    // From 128 up, the first byte holds 0x80 plus the count of length bytes that follow, highest
    // first: 300 is written as 82 01 2C.
    uint8_t bytes[8];
    int n = 0;
    auto v = static_cast<uint64_t>(length);
    while (v != 0) {
        bytes[n++] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
    out.append(static_cast<char>(0x80 | n));
    while (n > 0) out.append(static_cast<char>(bytes[--n]));
}

}  // namespace

QByteArray tlv(Tag tag, const QByteArray& content)
{
    QByteArray out;
    // Room for a one-byte tag and a five-byte length; a longer header only makes the array grow.
    out.reserve(content.size() + 6);
    appendTag(out, tag);
    appendLength(out, content.size());
    out.append(content);
    return out;
}

QByteArray integer(int64_t value)
{
    // Two's complement, big-endian, the fewest bytes that keep the sign.
    uint8_t bytes[8];
    for (int k = 0; k < 8; ++k) bytes[7 - k] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * k));
    // Drops a leading byte only while the next one still carries the same sign. 127 becomes 7F,
    // but 128 stays 00 80, since 80 alone would read as -128. Stopping at 7 leaves one byte for 0
    // and -1.
    int start = 0;
    while (start < 7 && ((bytes[start] == 0x00 && (bytes[start + 1] & 0x80) == 0) ||
                         (bytes[start] == 0xFF && (bytes[start + 1] & 0x80) != 0)))
        ++start;
    return tlv(universal(Universal::Integer),
               QByteArray(reinterpret_cast<const char*>(bytes + start), 8 - start));
}

QByteArray boolean(bool value)
{
    return tlv(universal(Universal::Boolean), QByteArray(1, value ? static_cast<char>(0xFF) : '\0'));
}

QByteArray utf8(const QString& text) { return tlv(universal(Universal::Utf8String), text.toUtf8()); }

QByteArray relativeOid(const std::vector<int>& numbers)
{
    // Each number takes the same 7-bit groups as a long tag; the do-while makes zero one 00 byte.
    // relativeOidOf takes at most four groups, so a number must stay below 2^28 to be read back.
    QByteArray content;
    for (int number : numbers) {
        auto v = static_cast<uint32_t>(number);
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = static_cast<uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 0) {
            --n;
            content.append(static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0x00)));
        }
    }
    return tlv(universal(Universal::RelativeOid), content);
}

QByteArray sequence(const QByteArray& content) { return tlv(universal(Universal::Sequence, true), content); }

QByteArray set(const QByteArray& content) { return tlv(universal(Universal::Set, true), content); }

std::optional<Element> Reader::read(qsizetype pos, qsizetype end, int depth) const
{
    // An empty range counts as a failure too, so callers that loop over siblings test for the end
    // themselves.
    if (depth > kMaxDepth || pos < 0 || end > m_data.size() || pos >= end) return std::nullopt;
    Element e;
    qsizetype i = pos;
    const uint8_t first = at(i++);
    e.tag.cls = static_cast<Class>(first & 0xC0);
    e.tag.constructed = (first & 0x20) != 0;
    e.tag.number = first & 0x1FU;
    if (e.tag.number == 0x1F) {
        uint32_t number = 0;
        for (int k = 0;; ++k) {
            if (i >= end || k == 4) return std::nullopt;  // numbers up to 28 bits
            const uint8_t b = at(i++);
            number = (number << 7) | (b & 0x7FU);
            if ((b & 0x80) == 0) break;
        }
        e.tag.number = number;
    }
    if (i >= end) return std::nullopt;
    const uint8_t lengthByte = at(i++);
    // The end marker is returned as an element of its own, and the caller decides: indefiniteEnd
    // stops at it, children treats it as malformed.
    if (first == 0 && lengthByte == 0) {
        e.endOfContents = true;
        e.contentBegin = e.contentEnd = e.next = i;
        return e;
    }
    if (lengthByte == 0x80) {
        // Indefinite: constructed elements only, ended by 00 00.
        if (!e.tag.constructed) return std::nullopt;
        // The end can only be found by reading every nested element, as 00 00 may also occur
        // inside a value.
        const auto contentEnd = indefiniteEnd(i, end, depth + 1);
        if (!contentEnd) return std::nullopt;
        e.contentBegin = i;
        e.contentEnd = *contentEnd;
        // Steps over the two marker bytes, which belong to this element but not to its contents.
        e.next = *contentEnd + 2;
        return e;
    }
    qsizetype length = 0;
    if (lengthByte < 0x80) {
        length = lengthByte;
    } else {
        // The low bits give the number of length bytes, highest first: 82 01 2C gives (1 << 8) |
        // 0x2C = 300. More than four are refused.
        const int count = lengthByte & 0x7F;
        if (count > 4) return std::nullopt;
        for (int k = 0; k < count; ++k) {
            if (i >= end) return std::nullopt;
            length = (length << 8) | at(i++);
        }
    }
    // Compares with the room left instead of adding length to i, so the test itself cannot
    // overflow.
    if (length > end - i) return std::nullopt;
    e.contentBegin = i;
    e.contentEnd = i + length;
    e.next = e.contentEnd;
    return e;
}

std::optional<qsizetype> Reader::indefiniteEnd(qsizetype begin, qsizetype end, int depth) const
{
    qsizetype i = begin;
    while (i < end) {
        const auto e = read(i, end, depth);
        if (!e) return std::nullopt;
        if (e->endOfContents) return i;
        i = e->next;
    }
    // The range ran out before a marker came, so the element is incomplete.
    return std::nullopt;
}

std::optional<std::vector<Element>> Reader::children(const Element& e, int depth) const
{
    if (!e.tag.constructed) return std::nullopt;
    std::vector<Element> out;
    qsizetype i = e.contentBegin;
    while (i < e.contentEnd) {
        const auto child = read(i, e.contentEnd, depth + 1);
        // contentEnd already leaves out the marker of an indefinite length, so a 00 00 met here is
        // out of place.
        if (!child || child->endOfContents) return std::nullopt;
        out.push_back(*child);
        i = child->next;
    }
    return out;
}

std::optional<Element> Reader::inner(const Element& e, int depth) const
{
    const auto kids = children(e, depth);
    // A wrapper with no child or with several is refused, not cut down to its first.
    if (!kids || kids->size() != 1) return std::nullopt;
    return kids->front();
}

std::optional<int64_t> Reader::integerOf(const Element& e) const
{
    const qsizetype n = e.contentEnd - e.contentBegin;
    // Comparing the whole tag also refuses a constructed INTEGER; the other value functions test
    // theirs the same way.
    if (e.tag != universal(Universal::Integer) || n < 1 || n > 8) return std::nullopt;
    // Starting from all ones for a negative number extends its sign: FF 38 comes out as -200, not
    // 65336.
    auto v = static_cast<uint64_t>((at(e.contentBegin) & 0x80) != 0 ? -1 : 0);
    for (qsizetype i = e.contentBegin; i < e.contentEnd; ++i) v = (v << 8) | at(i);
    return static_cast<int64_t>(v);
}

std::optional<bool> Reader::booleanOf(const Element& e) const
{
    if (e.tag != universal(Universal::Boolean) || e.contentEnd - e.contentBegin != 1) return std::nullopt;
    return at(e.contentBegin) != 0;
}

std::optional<double> Reader::realOf(const Element& e) const
{
    if (e.tag != universal(Universal::Real)) return std::nullopt;
    const qsizetype n = e.contentEnd - e.contentBegin;
    // A REAL without content bytes stands for zero.
    if (n == 0) return 0.0;
    const uint8_t head = at(e.contentBegin);
    if (n == 1) {
        // The special values.
        if (head == 0x40) return std::numeric_limits<double>::infinity();
        if (head == 0x41) return -std::numeric_limits<double>::infinity();
        if (head == 0x42) return std::numeric_limits<double>::quiet_NaN();
        if (head == 0x43) return -0.0;
        return std::nullopt;
    }
    // Binary form, base 2, as Ember+ writes it; the decimal forms are not read.
    if ((head & 0x80) == 0 || (head & 0x30) != 0) return std::nullopt;
    // The head byte holds the sign in 0x40, a binary scale in bits 2 and 3, and the exponent's
    // length less one in the lowest two bits.
    const int scale = (head >> 2) & 0x03;
    const int exponentBytes = (head & 0x03) + 1;
    // The length code 3, where a further byte would give the exponent's length, is not read. At
    // least one mantissa byte must follow the exponent.
    if (exponentBytes > 3 || n < 1 + exponentBytes + 1) return std::nullopt;
    qsizetype i = e.contentBegin + 1;
    int64_t exponent = (at(i) & 0x80) != 0 ? -1 : 0;
    for (int k = 0; k < exponentBytes; ++k) exponent = (exponent << 8) | at(i++);
    const qsizetype mantissaBytes = e.contentEnd - i;
    if (mantissaBytes > 7) return std::nullopt;
    uint64_t mantissa = 0;
    while (i < e.contentEnd) mantissa = (mantissa << 8) | at(i++);
    // The value is mantissa * 2^(exponent + scale): 80 FF 03 has exponent -1 and mantissa 3, which
    // gives 1.5.
    const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent) + scale);
    return (head & 0x40) != 0 ? -value : value;
}

std::optional<QString> Reader::utf8Of(const Element& e) const
{
    if (e.tag != universal(Universal::Utf8String)) return std::nullopt;
    return QString::fromUtf8(m_data.constData() + e.contentBegin, e.contentEnd - e.contentBegin);
}

std::optional<std::vector<int>> Reader::relativeOidOf(const Element& e) const
{
    if (e.tag != universal(Universal::RelativeOid)) return std::nullopt;
    std::vector<int> out;
    uint32_t v = 0;
    int groups = 0;
    for (qsizetype i = e.contentBegin; i < e.contentEnd; ++i) {
        const uint8_t b = at(i);
        if (groups == 0 && b == 0x80) return std::nullopt;  // a leading zero group
        if (++groups > 4) return std::nullopt;              // numbers up to 28 bits
        v = (v << 7) | (b & 0x7FU);
        if ((b & 0x80) == 0) {
            out.push_back(static_cast<int>(v));
            v = 0;
            groups = 0;
        }
    }
    // The last byte still announced another group, so the final number is cut off. Empty contents
    // pass and give an empty list.
    if (groups != 0) return std::nullopt;
    return out;
}

}  // namespace Ber
