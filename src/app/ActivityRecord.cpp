/*
 * Turns a record into its line for the log file, with local time, category and text between tabs.
 */
#include "app/ActivityRecord.h"

#include <QDateTime>

#include <algorithm>

QString ActivityRecord::timeText() const
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString ActivityRecord::oneLine(const QString& text)
{
    // Most texts are one line already: look before copying.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t');
    });
    if (plain) return text;
    QString out = text;
    // The pair has to go first: "a\r\nb" becomes "a | b", while replacing the two characters one
    // by one would leave two separators.
    out.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    out.replace(QLatin1Char('\r'), QLatin1String(" | "));
    out.replace(QLatin1Char('\n'), QLatin1String(" | "));
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

QString ActivityRecord::line() const
{
    return timeText() + QLatin1Char('\t') + oneLine(category) + QLatin1Char('\t') + oneLine(text);
}
