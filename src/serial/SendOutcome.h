#pragma once

#include <QString>
#include <QStringList>

struct System;

// What the operator is told once a send has left the line: a passing status
// bar message and the same record in the activity log (category "Send").
namespace SendOutcome {

// "Inhibits sent: 64 tables" ("1 table").
QString sent(const QString& what, int tables);
// Nothing went out (the sender's failure has its own message box).
QString notSent(const QString& what);
// The line went away before it had carried the tables.
QString cutOff(const QString& what, int tables);
// "12 of 64 button tables": the count with its unit.
QString tables(int count);

// The status bar message and the log record.
void report(System& sys, const QString& text);

}  // namespace SendOutcome
