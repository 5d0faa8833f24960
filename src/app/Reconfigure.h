#pragma once

#include <QString>

class Runtime;
struct SystemModel;

// What the operator changes of the run's connections while it runs: the
// serial device of the switcher link and the panel service's listener. Each
// change is applied at once and kept in the model, so shutdown writes it to
// "Orvtolk.ini" as it writes everything else.

// Makes `device` the "COM Device" (it replaces a --device of the run too) and
// reopens the link on it. False when it could not be opened: the "Comm
// Error" message has been shown, and the run goes on without the port.
bool ChooseSerialDevice(Runtime& rt, const QString& device);

struct PanelSettings {
    bool softPanelSupport = false;  // "Softpanel Support"
    int ipPort = 1250;              // "IP Port"
    QString bindAddress;            // "IP Bind Address", empty: every address
    QString allowedHosts;           // "IP Allowed Hosts", empty: every peer
};

PanelSettings CurrentPanelSettings(const SystemModel& m);
// The first thing wrong with `s` (a port outside 1..65535, a bind address or
// a host that is not an IP address), empty when nothing is.
QString PanelSettingsProblem(const PanelSettings& s);
// Stores `s` and reopens the listener on it (or closes it, with soft panels
// off); connected panels stay connected. False when the listener could not
// be opened: the listening-port message has been shown.
bool ApplyPanelSettings(Runtime& rt, const PanelSettings& s);
