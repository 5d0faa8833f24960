#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The part of BER (ASN.1's basic encoding rules) that Glow uses: tags of the
// universal, application and context classes, definite lengths (read in
// short and long form, and indefinite lengths ended by 00 00), and the
// values INTEGER, BOOLEAN, REAL (read only), UTF8String, RELATIVE-OID,
// SEQUENCE and SET. The writer builds definite lengths only.
namespace Ber {

enum class Class : uint8_t { Universal = 0x00, Application = 0x40, Context = 0x80, Private = 0xC0 };

enum class Universal : uint8_t {
    Boolean = 1,
    Integer = 2,
    OctetString = 4,
    Null = 5,
    Real = 9,
    Utf8String = 12,
    RelativeOid = 13,
    Sequence = 16,
    Set = 17,
};

struct Tag {
    Class cls = Class::Universal;
    bool constructed = false;
    uint32_t number = 0;
    bool operator==(const Tag&) const = default;
};

constexpr Tag universal(Universal u, bool constructed = false)
{
    return {Class::Universal, constructed, static_cast<uint32_t>(u)};
}
constexpr Tag application(uint32_t n) { return {Class::Application, true, n}; }
constexpr Tag context(uint32_t n) { return {Class::Context, true, n}; }

// ---- Writing.

QByteArray tlv(Tag tag, const QByteArray& content);
QByteArray integer(int64_t value);
QByteArray boolean(bool value);
QByteArray utf8(const QString& text);
QByteArray relativeOid(const std::vector<int>& numbers);
QByteArray sequence(const QByteArray& content);
QByteArray set(const QByteArray& content);
// [n] { content }: Glow wraps every field in an explicit context tag.
inline QByteArray field(uint32_t n, const QByteArray& content) { return tlv(context(n), content); }

// ---- Reading.

// One element as it lies in its buffer: where its contents are and where the
// next element starts.
struct Element {
    Tag tag;
    qsizetype contentBegin = 0;
    qsizetype contentEnd = 0;
    qsizetype next = 0;
    bool endOfContents = false;  // 00 00, the end of an indefinite length
};

// Reads elements out of one buffer; every read is checked against the
// buffer's end and the nesting depth, so no input can make it read outside
// the buffer or recurse without bound.
class Reader {
public:
    static constexpr int kMaxDepth = 32;

    explicit Reader(const QByteArray& data) : m_data(data) {}

    // The element at `at`, inside [at, end). Empty when the bytes there are
    // not a whole element.
    std::optional<Element> read(qsizetype at, qsizetype end, int depth = 0) const;
    // The children of a constructed element, in order (empty optional on
    // malformed contents).
    std::optional<std::vector<Element>> children(const Element& e, int depth = 0) const;

    // The value of a primitive universal element of the type asked for.
    std::optional<int64_t> integerOf(const Element& e) const;
    std::optional<bool> booleanOf(const Element& e) const;
    std::optional<double> realOf(const Element& e) const;
    std::optional<QString> utf8Of(const Element& e) const;
    std::optional<std::vector<int>> relativeOidOf(const Element& e) const;

    // The only child of an explicit context tag [n] (Glow's field wrapper).
    std::optional<Element> inner(const Element& e, int depth = 0) const;

    const QByteArray& data() const { return m_data; }

private:
    uint8_t at(qsizetype i) const { return static_cast<uint8_t>(m_data[i]); }
    // The end of the indefinite contents starting at `begin` (the position of
    // its 00 00), or empty.
    std::optional<qsizetype> indefiniteEnd(qsizetype begin, qsizetype end, int depth) const;

    const QByteArray& m_data;
};

}  // namespace Ber
