#pragma once

#include "core/Ui.h"

#include <QString>

#include <functional>

// A test hook for runs nobody watches (fault tests, scripted runs on a
// machine without a screen). Off unless the environment variable
// ORVTOLK_MESSAGE_LOG is set: then every message the program would show in a
// box is written to standard error instead, as one line
//   message: <title>: <text, line breaks shown as " | ">
// and the run goes on as if the operator had pressed OK at once.
using MessageLog = std::function<void(const QString& title, Ui::Icon icon, const QString& text)>;

// The log when the variable is set, an empty function otherwise.
MessageLog MessageLogFromEnvironment();

// The line written for one message (without the newline).
QString MessageLogLine(const QString& title, const QString& text);
