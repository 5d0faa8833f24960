/*
 * Converts names to single topic levels and back, working on UTF-8 bytes.
 */
#include "mqtt/MqttTopics.h"

namespace MqttTopics {

QString topicLevel(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        // Without the unsigned cast, bytes from 0x80 up could be negative, pass as below 0x20 and
        // be escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '+' || c == '#') {
            // '/' is 0x2F, so it becomes "%2F".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return QString::fromUtf8(out);
}

QString fromTopicLevel(const QString& level)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(level.toUtf8()));
}

}  // namespace MqttTopics
