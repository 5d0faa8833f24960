#pragma once

#include "core/Ui.h"

#include <QString>

#include <functional>
#include <memory>

struct System;

// A test hook for runs nobody watches (fault tests, scripted runs on a
// machine without a screen), off unless the environment variable
// ORVTOLK_SCREEN_LOG is set. Then what the operator would read is written to
// standard error, one line each, line breaks shown as " | ":
//   message: <title>: <text>     instead of the message box, and the run goes
//                                on as if OK had been pressed at once
//   status: <text>               each text of status bar panel 1, which is
//                                still shown as well
// With ORVTOLK_SCREEN_LOG=boxes the message lines are written and the real
// message boxes are shown as well.
namespace ScreenLog {

bool enabled();
bool withBoxes();
QString messageLine(const QString& title, const QString& text);
QString statusLine(const QString& text);

// The message box replacement (for the main window's message sink) when the
// hook is on, an empty function otherwise.
using MessageSink = std::function<void(const QString& title, Ui::Icon icon, const QString& text)>;
MessageSink messageSink();

// When the hook is on, puts a Ui in front of `screen` as sys.ui that logs the
// status texts and passes every call on; it puts `screen` back when it goes.
// Null when the hook is off.
std::unique_ptr<Ui> install(System& sys, Ui& screen);

}  // namespace ScreenLog
