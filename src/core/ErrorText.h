#pragma once

#include <QString>

struct System;

// Texts shared by every message that shows an error number.
namespace ErrorText {

inline constexpr QChar CR = QChar(13);

// " 53" for 53, "-5" for -5: a blank stands in for the sign of zero and
// positive numbers.
QString signedNumber(long long n);

// <first> CR CR "Error # <signed n> - <description>": the form of every
// message box that reports a numbered error.
QString errorLines(const QString& first, long long number, const QString& description);

// "Error in <context>" CR "Error # <signed n> - <description>".
QString reportErrorText(const QString& context, long long number, const QString& description);

}  // namespace ErrorText

// The standard error box of the panel service: title "Error Processing",
// exclamation icon.
void ReportError(System& sys, const QString& context, long long number, const QString& description);
