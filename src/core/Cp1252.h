#pragma once

#include <QByteArray>
#include <QString>

// The one place that converts between the switcher's and the panels' 8-bit
// text (code page 1252) and the program's stored text. Every byte 0..255 maps
// to one character and back without loss: the five codes that 1252 leaves
// undefined map to the C1 control of the same number.
namespace Cp1252 {

QChar toChar(unsigned char byte);
// The byte of `c`, or -1 when `c` has no code in 1252.
int toByte(QChar c);
bool isEncodable(const QString& text);
QString decode(const QByteArray& bytes);
// Characters without a code become '?'; callers that must not lose text test
// isEncodable first.
QByteArray encode(const QString& text);

}  // namespace Cp1252
