#pragma once

#include <QString>
#include <QtGlobal>

// One record of the activity log: when (milliseconds since the epoch), what
// kind of thing ("Link", "Retrieve", "Take", "Panel", "Message", ...) and
// what happened. `seq` numbers the records of a run from 1 on.
struct ActivityRecord {
    qint64 seq = 0;
    qint64 msecs = 0;
    QString category;
    QString text;

    // "2024-05-01 14:03:07.125", local time.
    QString timeText() const;
    // The record as one line of the log file (without the newline): time,
    // category and text separated by tabs. Line breaks and tabs in the text
    // become " | " and a blank, so one record is always one line.
    QString line() const;
    // What a text becomes in a line.
    static QString oneLine(const QString& text);
};
