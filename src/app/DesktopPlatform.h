#pragma once

#include <QString>

#include <functional>

struct CommandLine;

// Whether the desktop program has a window system to open its windows on.
// Qt ends a process whose platform plugin cannot start with an abort (and
// the advice to reinstall it); the program tells the operator what is
// missing and ends with status 1 instead.
namespace DesktopPlatform {

// Reads one environment variable (empty when unset).
using Environment = std::function<QString(const char* name)>;
Environment processEnvironment();

// Empty when a window system can be reached as far as can be told without
// starting one: the platform asked for (-platform, else QT_QPA_PLATFORM,
// else X11 or Wayland) and what it needs (DISPLAY or -display for xcb,
// WAYLAND_DISPLAY for wayland). Otherwise the text to print.
QString problem(const CommandLine& options, const Environment& env);

// What is printed when the platform plugin fails to start after all (an X
// server named that does not answer).
QString startFailedText();

// Held while the application object is made: a platform plugin that cannot
// start ends the process with startFailedText() and status 1. Qt's own
// warnings before it (which display it could not reach) still go out.
class StartGuard final {
public:
    StartGuard();
    ~StartGuard();
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;
};

}  // namespace DesktopPlatform
