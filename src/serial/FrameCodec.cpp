/*
 * Packs values into a frame and unpacks them again: a type byte, the data, one checksum byte and
 * the end byte. Writer and reader sum the values, not the wire bytes, so a reader must make its
 * calls in the order the frame was written. A fault in reading does not stop it but clears
 * m_valid.
 */
#include "serial/FrameCodec.h"

QString FrameStatusWord(int status)
{
    switch (status) {
    case StatusOk: return QStringLiteral("OK");
    case StatusFailedCsum: return QStringLiteral("Failed Csum");
    case StatusSizeError: return QStringLiteral("Size Error");
    case StatusChannelError: return QStringLiteral("Channel Error");
    case StatusMissingEom: return QStringLiteral("Missing EOM");
    default: return {};
    }
}

FrameWriter::FrameWriter(FrameType type) { m_bytes.append(static_cast<char>(type)); }

void FrameWriter::pair(int value)
{
    // 200 goes out as 72 and 1, and is summed once as 200. Seven bits in the low byte keep it
    // clear of the end byte.
    const int v = value & 0xFF;
    m_bytes.append(static_cast<char>(v & 0x7F));
    m_bytes.append(static_cast<char>((v & 0x80) / 128));
    m_sum = AddToChecksum(m_sum, v);
}

void FrameWriter::single(int value)
{
    // Sent whole, so 255 would look like the end byte.
    const int v = value & 0xFF;
    m_bytes.append(static_cast<char>(v));
    m_sum = AddToChecksum(m_sum, v);
}

void FrameWriter::bitSet(const QString& flags, int members, const std::function<void()>& afterGroup)
{
    for (int start = 0; start + 8 <= members; start += 8) {
        int value = 0;
        for (int j = 0; j < 8; ++j) {
            const int k = start + j;
            // Flags missing from a short string count as 0; "101" gives 1 + 4 = 5.
            if (k < flags.size() && flags.at(k) == QLatin1Char('1')) value |= 1 << j;
        }
        pair(value);
        if (afterGroup) afterGroup();
    }
}

QByteArray FrameWriter::finish()
{
    QByteArray out = m_bytes;
    out.append(static_cast<char>(m_sum));
    out.append(static_cast<char>(kEndByte));
    return out;
}

FrameReader::FrameReader(const QByteArray& frame) : m_frame(frame) {}

int FrameReader::next()
{
    if (m_pos >= m_frame.size()) {
        m_valid = false;
        ++m_pos;
        return 0;
    }
    return static_cast<uint8_t>(m_frame.at(m_pos++));
}

int FrameReader::pair()
{
    const int low = next();
    const int high = next();
    if (high > 1) m_valid = false;
    const int v = low | (high * 128);
    m_sum = AddToChecksum(m_sum, v);
    return v;
}

int FrameReader::single()
{
    const int v = next();
    m_sum = AddToChecksum(m_sum, v);
    return v;
}

QString FrameReader::bitSet(int members)
{
    // An incomplete last group is left out, as in the writer: 12 members give 8 flags.
    QString flags(members - members % 8, QLatin1Char('0'));
    for (int start = 0; start + 8 <= members; start += 8) {
        const int value = pair();
        for (int j = 0; j < 8; ++j)
            if (value & (1 << j)) flags[start + j] = QLatin1Char('1');
    }
    return flags;
}

bool FrameReader::checksumByteMatches()
{
    // Taken before next(), whose 0 past the end could match a sum of 0.
    const bool present = m_pos < m_frame.size();
    const int b = next();
    return present && b == m_sum;
}

bool FrameReader::endByteFollows()
{
    const bool present = m_pos < m_frame.size();
    return next() == kEndByte && present;
}
