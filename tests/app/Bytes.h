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
