#pragma once

#include <QString>

// "1 output", "3 outputs", "0 takes": a count with its noun, singular for one.
// `many` is the plural where it is not `one` with an "s" ("1 box", "2 boxes").
inline QString Counted(qsizetype n, const QString& one, const QString& many = QString())
{
    const QString noun = n == 1 ? one : (many.isEmpty() ? one + QLatin1Char('s') : many);
    return QString::number(n) + QLatin1Char(' ') + noun;
}
