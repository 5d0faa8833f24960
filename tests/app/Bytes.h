#pragma once

#include <QByteArray>

#include <initializer_list>

// Bytes from a list of numbers, written as on the wire.
inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{\n";
    for (const QString& s : l) *os << "  \"" << s.toStdString() << "\"\n";
    *os << "}";
}
