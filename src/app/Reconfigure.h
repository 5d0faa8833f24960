#pragma once

#include <QString>

class Runtime;
struct SystemModel;

// What the operator changes of the run's connections while it runs: the
// serial device of the switcher link and the panel service's listener. Each
// change is applied at once and kept in the model, so shutdown writes it to
// "Orvtolk.ini" as it writes everything else.

// Tries `device` first; once it opens, makes it the "COM Device" (it replaces
// a --device of the run too) and reopens the link on it. False when it
// could not be opened: the "Comm Error" message (the system's reason and
// what to do) has been shown, and the link and the stored device are as
// they were.
bool ChooseSerialDevice(Runtime& rt, const QString& device);

// The highest "IP Max Connections": one connection per slot number, which
// is a 16-bit number.
inline constexpr int kMostPanelConnections = 32767;

struct PanelSettings {
    bool softPanelSupport = false;  // "Softpanel Support"
    int ipPort = 1250;              // "IP Port"
    QString bindAddress;            // "IP Bind Address", empty: every address
    QString allowedHosts;           // "IP Allowed Hosts", empty: every peer
    int maxConnections = 64;        // "IP Max Connections"
    // The web API and the operator page.
    bool httpService = false;  // "HTTP Service"
    int httpPort = 1251;       // "HTTP Port"
    QString httpBind;          // "HTTP Bind", empty: 127.0.0.1
    QString httpAllowedHosts;  // "HTTP Allowed Hosts", empty: every peer
};

PanelSettings CurrentPanelSettings(const SystemModel& m);
// The first thing wrong with `s` (a port outside 1..65535, a bind address or
// a host that is not an IP address, a connection cap outside 1..32767),
// empty when nothing is.
QString PanelSettingsProblem(const PanelSettings& s);
// Stores `s` and reopens the listeners on it (the web service's too) (or closes it, with soft panels
// off); connected panels stay connected. False when the listener could not
// be opened: the listening-port message has been shown.
bool ApplyPanelSettings(Runtime& rt, const PanelSettings& s);

struct EmberSettings {
    bool emberSupport = false;  // "Ember Support"
    int port = 9000;            // "Ember Port"
    QString bindAddress;        // "Ember Bind Address", empty: 127.0.0.1
    QString allowedHosts;       // "Ember Allowed Hosts", empty: every peer
    bool readOnly = false;      // "Ember Read Only"
};

EmberSettings CurrentEmberSettings(const SystemModel& m);
// The first thing wrong with `s` (a port outside 1..65535, a bind address or
// a host that is not an IP address), empty when nothing is.
QString EmberSettingsProblem(const EmberSettings& s);
// Stores `s` and reopens the Ember+ provider on it (or closes it); the
// consumers connected reconnect. False when the listener could not be
// opened: its message has been shown.
bool ApplyEmberSettings(Runtime& rt, const EmberSettings& s);
