/*
 * Loads the program's configuration from its INI file into the shared SystemModel and writes it
 * back. Numbers go through leadingNumber, which accepts loose text, and then readNumber, which
 * turns a number that does not fit into 0; ReadSettings afterwards replaces such zeros with
 * defaults where a field has one. WriteSettings always writes six keys and removes the others when
 * they hold their default, so both functions must agree on each default. AppPath must be filled in
 * before either is called, since it locates the file.
 */
#include "core/Settings.h"

#include "core/IniFile.h"
#include "core/SystemModel.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Settings {

std::optional<long long> leadingNumber(const QString& text, long long min, long long max)
{
    // The pattern is anchored only at the start, so text after the number is ignored: "9600 baud"
    // gives 9600 and "1.5e3x" gives 1500.
    static const QRegularExpression re(
        QStringLiteral("^[ \\t]*([+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch match = re.match(text);
    // Empty text, as from a missing key, ends here too. This 0 is returned without being compared
    // with min and max.
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const double v = match.captured(1).toDouble(&ok);
    // Text can match the pattern and still overflow a double, as "1e999" does; it then counts as a
    // number that does not fit.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    // Round half to even, as the platform's integer conversion does.
    const double r = std::nearbyint(v);
    // The range is checked after rounding and before the cast, because casting a double that long
    // long cannot hold is undefined. With max 32767, "32767.4" becomes 32767 and passes, while
    // "32767.5" rounds to 32768 and is refused.
    if (r < static_cast<double>(min) || r > static_cast<double>(max)) return std::nullopt;
    return static_cast<long long>(r);
}

}  // namespace Settings

namespace {

const QString kSection = QString::fromLatin1(Settings::kSection);

// A value that does not fit its type counts as a missing key (0).
long long readNumber(const IniFile& ini, const char* key, long long min, long long max)
{
    return Settings::leadingNumber(ini.value(kSection, QString::fromLatin1(key)), min, max).value_or(0);
}

}  // namespace

void ReadSettings(SystemModel& m)
{
    // AppPath ends in '/', so the file name is simply appended.
    IniFile ini(m.AppPath + QString::fromLatin1(Settings::kFileName));
    ini.load();  // an unreadable file reads like a missing one

    // The limits passed to readNumber match the field's type, so the narrowing casts below cannot
    // change a value.
    constexpr long long i16min = std::numeric_limits<int16_t>::min();
    constexpr long long i16max = std::numeric_limits<int16_t>::max();
    constexpr long long i32min = std::numeric_limits<int32_t>::min();
    constexpr long long i32max = std::numeric_limits<int32_t>::max();

    m.ComPort = static_cast<int16_t>(readNumber(ini, "COM Port", i16min, i16max));
    m.DownloadInterval = static_cast<int16_t>(readNumber(ini, "Download Interval", i16min, i16max));
    m.DemoMode = static_cast<int16_t>(readNumber(ini, "Demo Mode", i16min, i16max));
    m.IpPort = static_cast<int32_t>(readNumber(ini, "IP Port", i32min, i32max));
    // Unlike section and key names, the value is compared with regard to case: "yes" reads as off.
    // The other Yes/No keys work the same way.
    m.SoftPanelSupport = ini.value(kSection, QStringLiteral("Softpanel Support")) == QStringLiteral("Yes");
    m.ComDevice = ini.value(kSection, QStringLiteral("COM Device"));
    m.IpBindAddress = ini.value(kSection, QStringLiteral("IP Bind Address"));
    m.IpAllowedHosts = ini.value(kSection, QStringLiteral("IP Allowed Hosts"));
    // At most one connection per slot number; a value that is not a number
    // of 1 or more counts as missing.
    const long long cap = readNumber(ini, "IP Max Connections", i32min, i32max);
    // Read with the wider 32-bit range so that a large number is capped instead of lost: 40000
    // becomes 32767. Only a number beyond 32 bits, such as 3000000000, reads as 0 and gives the
    // default 64.
    m.IpMaxConnections =
        static_cast<int16_t>(cap <= 0 ? Settings::kDefaultMaxConnections : std::min(cap, i16max));
    // A number outside 0 to 600000 ms is not capped but becomes 0, which stands for the default.
    m.TakeConfirmTimeout = static_cast<int32_t>(readNumber(ini, "Take Confirm Timeout", 0, 600000));
    // As "IP Max Connections": a value that is not a number of 1 or more
    // counts as missing.
    const auto perPeer = [&](const char* key) {
        const long long n = readNumber(ini, key, i32min, i32max);
        return static_cast<int16_t>(n <= 0 ? Settings::kDefaultConnectionsPerPeer : std::min(n, i16max));
    };
    m.IpConnectionsPerPeer = perPeer("IP Connections Per Peer");
    m.HttpConnectionsPerPeer = perPeer("HTTP Connections Per Peer");
    m.EmberConnectionsPerPeer = perPeer("Ember Connections Per Peer");

    m.HttpService = ini.value(kSection, QStringLiteral("HTTP Service")) == QStringLiteral("Yes");
    // A port above 65535 reads as 0, so 70000 ends up as 1251 through the next line.
    m.HttpPort = static_cast<int32_t>(readNumber(ini, "HTTP Port", 0, 65535));
    if (m.HttpPort <= 0) m.HttpPort = 1251;
    // As "IP Max Connections"; at most 65536.
    const long long httpCap = readNumber(ini, "HTTP Max Connections", i32min, i32max);
    m.HttpMaxConnections = static_cast<int32_t>(httpCap <= 0 ? Settings::kDefaultHttpMaxConnections
                                                             : std::min<long long>(httpCap, 65536));
    m.HttpBind = ini.value(kSection, QStringLiteral("HTTP Bind"));
    m.HttpAllowedHosts = ini.value(kSection, QStringLiteral("HTTP Allowed Hosts"));
    m.HttpCertificate = ini.value(kSection, QStringLiteral("HTTP Certificate"));
    m.HttpKey = ini.value(kSection, QStringLiteral("HTTP Key"));
    m.EmberSupport = ini.value(kSection, QStringLiteral("Ember Support")) == QStringLiteral("Yes");
    m.EmberPort = static_cast<int32_t>(readNumber(ini, "Ember Port", 0, 65535));
    m.EmberBindAddress = ini.value(kSection, QStringLiteral("Ember Bind Address"));
    m.EmberAllowedHosts = ini.value(kSection, QStringLiteral("Ember Allowed Hosts"));
    m.EmberReadOnly = ini.value(kSection, QStringLiteral("Ember Read Only")) == QStringLiteral("Yes");
    const QString matrix = ini.value(kSection, QStringLiteral("Matrix Name")).trimmed();
    m.MatrixName = matrix.isEmpty() ? QStringLiteral("switcher") : matrix;
    m.MqttUrl = ini.value(kSection, QStringLiteral("MQTT URL")).trimmed();
    m.MqttTopicPrefix = ini.value(kSection, QStringLiteral("MQTT Topic Prefix")).trimmed();
    m.MqttCommands = ini.value(kSection, QStringLiteral("MQTT Commands")) == QStringLiteral("Yes");
    m.MqttProtocol = ini.value(kSection, QStringLiteral("MQTT Protocol")).trimmed();
    m.MqttCaFile = ini.value(kSection, QStringLiteral("MQTT CA File"));
    m.MqttCertificate = ini.value(kSection, QStringLiteral("MQTT Certificate"));
    m.MqttKey = ini.value(kSection, QStringLiteral("MQTT Key"));
    m.MqttUser = ini.value(kSection, QStringLiteral("MQTT User"));
    m.MqttPasswordFile = ini.value(kSection, QStringLiteral("MQTT Password File"));
    m.MqttClientId = ini.value(kSection, QStringLiteral("MQTT Client ID")).trimmed();
    // 0 stands for the default interval, so a missing key and a number out of range need no
    // further handling.
    m.MqttKeepAlive = static_cast<int32_t>(readNumber(ini, "MQTT Keep Alive", 0, 65535));
    m.MqttActivityLevel = ini.value(kSection, QStringLiteral("MQTT Activity Level")).trimmed();

    if (m.IpPort <= 0) m.IpPort = 1250;
    if (m.EmberPort <= 0) m.EmberPort = Settings::kDefaultEmberPort;
    // Only COM1 to COM4 are accepted. "COM Port=40000" does not fit 16 bits, reads as 0 and so
    // also becomes port 1.
    if (m.ComPort <= 0 || m.ComPort > 4) m.ComPort = 1;
    if (m.DownloadInterval < 0) m.DownloadInterval = 0;
}

bool WriteSettings(const SystemModel& m, int portNumber, QString* error)
{
    // The present file is loaded first so that lines this function does not touch survive the
    // save.
    IniFile ini(m.AppPath + QString::fromLatin1(Settings::kFileName));
    ini.load();
    // The number comes from the caller, not from m.ComPort, which may differ from the port now in
    // use.
    ini.setValue(kSection, QStringLiteral("COM Port"), QString::number(portNumber));
    ini.setValue(kSection, QStringLiteral("App Path"), m.AppPath);
    ini.setValue(kSection, QStringLiteral("Download Interval"), QString::number(m.DownloadInterval));
    ini.setValue(kSection, QStringLiteral("Demo Mode"), QString::number(m.DemoMode));
    ini.setValue(kSection, QStringLiteral("IP Port"), QString::number(m.IpPort));
    // Written as "No" when off, whereas the optional switches below are removed from the file.
    ini.setValue(kSection, QStringLiteral("Softpanel Support"),
                 m.SoftPanelSupport ? QStringLiteral("Yes") : QStringLiteral("No"));
    // An optional key that is not set (any more) leaves the file, so that a
    // setting cleared during the run does not come back at the next start.
    const auto optional = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            ini.setValue(kSection, QString::fromLatin1(key), value);
        else
            ini.remove(kSection, QString::fromLatin1(key));
    };
    optional("COM Device", m.ComDevice);
    optional("IP Bind Address", m.IpBindAddress);
    optional("IP Allowed Hosts", m.IpAllowedHosts);
    // An explicit 64 is dropped from the file as well; the missing key reads back as 64.
    const bool defaultCap = m.IpMaxConnections <= 0 || m.IpMaxConnections == Settings::kDefaultMaxConnections;
    optional("IP Max Connections", defaultCap ? QString() : QString::number(m.IpMaxConnections));
    const auto perPeer = [&](const char* key, int16_t n) {
        optional(key, n <= 0 || n == Settings::kDefaultConnectionsPerPeer ? QString() : QString::number(n));
    };
    perPeer("IP Connections Per Peer", m.IpConnectionsPerPeer);
    perPeer("HTTP Connections Per Peer", m.HttpConnectionsPerPeer);
    perPeer("Ember Connections Per Peer", m.EmberConnectionsPerPeer);
    optional("Take Confirm Timeout",
             m.TakeConfirmTimeout > 0 ? QString::number(m.TakeConfirmTimeout) : QString());
    optional("HTTP Service", m.HttpService ? QStringLiteral("Yes") : QString());
    // 1251 must stay the same number ReadSettings falls back to, or a port left out here would
    // change at the next start. HttpPortOverride is not consulted, so a port given for one run
    // stays out of the file.
    optional("HTTP Port", m.HttpPort != 1251 ? QString::number(m.HttpPort) : QString());
    optional("HTTP Max Connections",
             m.HttpMaxConnections <= 0 || m.HttpMaxConnections == Settings::kDefaultHttpMaxConnections
                 ? QString()
                 : QString::number(m.HttpMaxConnections));
    optional("HTTP Bind", m.HttpBind);
    optional("HTTP Allowed Hosts", m.HttpAllowedHosts);
    optional("HTTP Certificate", m.HttpCertificate);
    optional("HTTP Key", m.HttpKey);
    optional("Ember Support", m.EmberSupport ? QStringLiteral("Yes") : QString());
    const bool defaultEmberPort = m.EmberPort <= 0 || m.EmberPort == Settings::kDefaultEmberPort;
    optional("Ember Port", defaultEmberPort ? QString() : QString::number(m.EmberPort));
    optional("Ember Bind Address", m.EmberBindAddress);
    optional("Ember Allowed Hosts", m.EmberAllowedHosts);
    optional("Ember Read Only", m.EmberReadOnly ? QStringLiteral("Yes") : QString());
    // A blank name trims to empty text and removes the key too, so it reads back as "switcher".
    optional("Matrix Name",
             m.MatrixName.trimmed() == QLatin1String("switcher") ? QString() : m.MatrixName.trimmed());
    optional("MQTT URL", m.MqttUrl);
    optional("MQTT Topic Prefix", m.MqttTopicPrefix);
    optional("MQTT Commands", m.MqttCommands ? QStringLiteral("Yes") : QString());
    optional("MQTT Protocol", m.MqttProtocol);
    optional("MQTT CA File", m.MqttCaFile);
    optional("MQTT Certificate", m.MqttCertificate);
    optional("MQTT Key", m.MqttKey);
    optional("MQTT User", m.MqttUser);
    optional("MQTT Password File", m.MqttPasswordFile);
    optional("MQTT Client ID", m.MqttClientId);
    optional("MQTT Keep Alive", m.MqttKeepAlive > 0 ? QString::number(m.MqttKeepAlive) : QString());
    optional("MQTT Activity Level", m.MqttActivityLevel);
    // The changes above reach the disk only here, in a single write of the whole file.
    return ini.save(error);
}
