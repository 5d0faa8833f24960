#pragma once

#include <QString>

#include <array>
#include <optional>

struct SystemModel;

// The configuration file "Orvtolk.ini" in the program folder, section
// "CONFIGURATION". Read once at start-up, written once at shutdown.
namespace Settings {

inline constexpr const char* kFileName = "Orvtolk.ini";
inline constexpr const char* kSection = "CONFIGURATION";
// Panel connections served at once when "IP Max Connections" is missing.
inline constexpr int kDefaultMaxConnections = 64;
// Connections one peer may hold on a face when its "... Connections Per
// Peer" key is missing.
inline constexpr int kDefaultConnectionsPerPeer = 16;
// Connections the web face holds at once, HTTP and WebSocket together.
inline constexpr int kDefaultHttpMaxConnections = 512;
// The Ember+ provider's port when "Ember Port" is missing.
inline constexpr int kDefaultEmberPort = 9000;

// Every key of section "CONFIGURATION" the programs read or write, in the
// order WriteSettings writes them with every optional key set: the man
// pages and the manual describe each of them (a test holds them to it).
inline constexpr std::array kKeys{
    "COM Port",
    "App Path",
    "Download Interval",
    "Demo Mode",
    "IP Port",
    "Softpanel Support",
    "COM Device",
    "IP Bind Address",
    "IP Allowed Hosts",
    "IP Max Connections",
    "IP Connections Per Peer",
    "HTTP Connections Per Peer",
    "Ember Connections Per Peer",
    "Take Confirm Timeout",
    "HTTP Service",
    "HTTP Port",
    "HTTP Bind",
    "HTTP Allowed Hosts",
    "HTTP Certificate",
    "HTTP Key",
    "Ember Support",
    "Ember Port",
    "Ember Bind Address",
    "Ember Allowed Hosts",
    "Ember Read Only",
};

// The leading decimal number of `text`, rounded to the nearest integer: blanks,
// a sign, digits, an optional fraction and exponent; text without a leading
// number gives 0. Empty when the number does not fit in [min, max].
std::optional<long long> leadingNumber(const QString& text, long long min, long long max);

}  // namespace Settings

// Reads ComPort, DownloadInterval, DemoMode, IpPort, SoftPanelSupport (and the
// optional device, bind, allowed-host and connection-cap keys) from AppPath +
// "Orvtolk.ini", then applies the range rules. A missing file or key is not
// an error.
void ReadSettings(SystemModel& m);

// Writes the six keys in order into section "CONFIGURATION", then the optional
// keys that are set ("IP Max Connections" when it is not 64). `portNumber` is
// the serial port's current number.
bool WriteSettings(const SystemModel& m, int portNumber, QString* error = nullptr);
