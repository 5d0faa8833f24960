#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class ConfigStore;
class TableCursor;

// Crosspoint matrix of ChannelCount outputs by ChannelCount inputs, both
// numbered from 1. Unsized (0 x 0) until start-up has read the counts, so code
// that runs without a database sees an empty matrix instead of garbage.
class XpointMatrix {
public:
    void resize(int channels)
    {
        m_size = channels > 0 ? channels : 0;
        m_cells.assign(static_cast<size_t>(m_size) * static_cast<size_t>(m_size), 0);
    }
    int size() const { return m_size; }
    bool contains(int output, int input) const
    {
        return output >= 1 && output <= m_size && input >= 1 && input <= m_size;
    }
    uint8_t& at(int output, int input) { return m_cells[index(output, input)]; }
    uint8_t at(int output, int input) const { return m_cells[index(output, input)]; }
    void clear() { std::fill(m_cells.begin(), m_cells.end(), 0); }

private:
    size_t index(int output, int input) const
    {
        return static_cast<size_t>(output - 1) * static_cast<size_t>(m_size) + static_cast<size_t>(input - 1);
    }
    int m_size = 0;
    std::vector<uint8_t> m_cells;
};

// The record of one TCP socket slot of the panel service. Slot 0 belongs to
// the listener; slots 1..SocketCount serve panel connections.
struct PanelSession {
    bool Identified = false;
    bool Connected = false;
    int16_t PanelKind = 0;
    QByteArray RxBuffer;  // bytes received and not yet decoded, one char per byte
    // Request marks: set by a data request, cleared after the matching reply
    // went to this slot alone. Kept for the record; nothing reads them.
    bool LabelsRequested = false;   // request bit 0x02 or 0x04
    bool Request20Seen = false;     // request bit 0x20
    bool ButtonsRequested = false;  // request bit 0x40
};

// The one shared record of paths, settings, counts, live switcher state, link
// and session flags, panel service state and database handles. Created zeroed,
// filled by start-up. Fields keep the names the rest of the program uses.
struct SystemModel {
    // Paths and settings.
    QString AppPath;  // program folder, always ending in '/'
    int16_t ComPort = 0;
    int32_t IpPort = 0;
    bool SoftPanelSupport = false;
    int16_t DownloadInterval = 0;
    int16_t DemoMode = 0;
    // Linux extensions of the configuration file (written back only when set).
    QString ComDevice;       // "COM Device": serial device path overriding COMn
    QString IpBindAddress;   // "IP Bind Address": listen on this address only
    QString IpAllowedHosts;  // "IP Allowed Hosts": comma-separated peers allowed
    // "IP Max Connections": panel connections served at once (64 when the
    // key is missing; written back only when it differs).
    int16_t IpMaxConnections = 0;
    // "IP Connections Per Peer", "HTTP Connections Per Peer", "Ember
    // Connections Per Peer": connections one address may hold on the face
    // at once, so that one peer cannot take every slot (16 when the key is
    // missing; written back only when it differs).
    int16_t IpConnectionsPerPeer = 0;
    int16_t HttpConnectionsPerPeer = 0;
    int16_t EmberConnectionsPerPeer = 0;
    // Settings given on the command line for this run (--mqtt-url, ...), by
    // their keys in Orvtolk.ini: each takes the place of the file's value
    // where its face reads it (runSetting) and is never written to the file.
    QMap<QString, QString> RunSettings;
    QString runSetting(const QString& key, const QString& fromFile) const
    {
        return RunSettings.value(key, fromFile);
    }
    // The device given on the command line (--device) for this run only: it
    // takes the place of "COM Device" and is never written to the file.
    QString ComDeviceOverride;
    // The panel service's port given on the command line (the service's
    // --ip-port) for this run only: it takes the place of "IP Port", turns
    // the panel service on and is never written to the file; 0 when not given.
    int32_t IpPortOverride = 0;
    // The Ember+ provider: "Ember Support" (Yes/No), "Ember Port" (9000 when
    // missing), "Ember Bind Address" (empty: 127.0.0.1 only), "Ember Allowed
    // Hosts" (comma-separated; empty: every peer that reaches the address),
    // "Ember Read Only" (Yes: every write refused). Written back only when
    // they differ from those defaults.
    bool EmberSupport = false;
    int32_t EmberPort = 0;
    QString EmberBindAddress;
    QString EmberAllowedHosts;
    bool EmberReadOnly = false;
    // The provider's port given on the command line (--ember-port) for this
    // run only: it takes the place of "Ember Port", turns the provider on
    // and is never written to the file; 0 when not given.
    int32_t EmberPortOverride = 0;

    // The web service ("HTTP Service" Yes/No, "HTTP Port", "HTTP Bind",
    // "HTTP Allowed Hosts", "HTTP Certificate", "HTTP Key"; each written back
    // only when set). Off and on 127.0.0.1:1251 unless the file says otherwise.
    bool HttpService = false;
    int32_t HttpPort = 1251;
    int32_t HttpMaxConnections = 0;  // "HTTP Max Connections"; 0: the default (512)
    QString HttpBind;
    QString HttpAllowedHosts;
    QString HttpCertificate;
    QString HttpKey;
    // --http-port for this run: turns the web service on, never written.
    int32_t HttpPortOverride = 0;
    int32_t httpPortInUse() const { return HttpPortOverride > 0 ? HttpPortOverride : HttpPort; }

    // "Take Confirm Timeout": how long (ms) a take waits for the switcher's
    // map to show it before it is reported not confirmed; 0 = the default.
    int32_t TakeConfirmTimeout = 0;
    // "Matrix Name": the switcher's name for the facility ("switcher" when
    // missing; written back only when it differs). The MQTT topics are
    // named by it unless "MQTT Topic Prefix" says otherwise.
    QString MatrixName = QStringLiteral("switcher");
    // The MQTT bus ("MQTT URL": mqtt://host[:port] or mqtts://host[:port],
    // empty: off; "MQTT Topic Prefix", empty: "orvtolk/" and the matrix
    // name; "MQTT Commands" Yes/No; "MQTT Protocol" 5 or 3.1.1; "MQTT CA
    // File", "MQTT Certificate", "MQTT Key" for TLS; "MQTT User" with the
    // password in "MQTT Password File", a file only the service may read;
    // "MQTT Client ID"; "MQTT Keep Alive" in seconds; "MQTT Activity Level":
    // warnings, all or none). Each written back only when set.
    QString MqttUrl;
    QString MqttTopicPrefix;
    QString MqttProtocol;
    QString MqttCaFile;
    QString MqttCertificate;
    QString MqttKey;
    QString MqttUser;
    QString MqttPasswordFile;
    QString MqttClientId;
    QString MqttActivityLevel;
    int32_t MqttKeepAlive = 0;  // 0: the default (30 s)
    bool MqttCommands = false;

    // Dimensions.
    int16_t StationCount = 0;
    int16_t ChannelCount = 0;
    int16_t LabelCount = 0;
    int16_t InCount = 0;
    int16_t OutCount = 0;
    int16_t ButtonCount = 0;
    int16_t ChkBoxCount = 0;
    int16_t RelayCount = 0;
    int16_t OptoCount = 0;

    // Live switcher state.
    XpointMatrix XpointMap;             // (o, i) = 1 when input i feeds output o
    std::vector<uint8_t> XpointModes;   // index 1..ChannelCount; index 0 unused
    std::array<int16_t, 64> GainMap{};  // gain code of input c + 1 at index c
    // True once the switcher has reported input c + 1's gain (it sends the
    // gains during a retrieve and when they change); until then GainMap's
    // entry is no gain of the switcher's and no face shows it as one.
    std::array<bool, 64> GainKnown{};
    std::array<bool, 65> KdtTally{};  // index 1..64; index 0 unused

    // Link and session state.
    std::array<uint8_t, 3> LinkState{};  // [0] up, [1] heard, [2] missed polls
    bool MapComplete = false;
    bool TallyReceived = false;
    bool TxBusy = false;
    bool RetrieveActive = false;
    QByteArray SerialRxBuffer;

    // Panel service state.
    int16_t SocketCount = 0;
    int16_t PanelCount = 0;
    int16_t DecodeTicks = 0;
    std::vector<PanelSession> PanelSessions;  // index 0..SocketCount

    // Database handles (made by the db layer's ConfigDatabase; null until it
    // is open).
    ConfigStore* ConfigDb = nullptr;
    TableCursor* StationsRs = nullptr;
    TableCursor* DbInfoRs = nullptr;

    // The device path that names the port in use, when one does ("COM
    // Device" or --device); empty when COMn's own device is used.
    QString comDeviceInUse() const { return ComDeviceOverride.isEmpty() ? ComDevice : ComDeviceOverride; }
    // The port the panel service listens on ("IP Port" or --ip-port).
    int32_t ipPortInUse() const { return IpPortOverride > 0 ? IpPortOverride : IpPort; }
    // The port the Ember+ provider listens on ("Ember Port" or --ember-port).
    int32_t emberPortInUse() const { return EmberPortOverride > 0 ? EmberPortOverride : EmberPort; }

    // Sizes the crosspoint arrays for ChannelCount (0 when the counts could
    // not be read) and clears them.
    void sizeXpointArrays()
    {
        const int n = ChannelCount > 0 ? ChannelCount : 0;
        XpointMap.resize(n);
        XpointModes.assign(static_cast<size_t>(n) + 1, 0);
    }
};

// The maximum that the fixed-size live-state arrays and the programming views allow.
inline constexpr int kMaxChannels = 64;
