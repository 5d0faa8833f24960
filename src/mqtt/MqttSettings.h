#pragma once

#include <QString>

struct SystemModel;

// The MQTT bus as its keys of the configuration file set it (the record only
// gathers them; the command line's --mqtt-url and --mqtt-prefix take the
// place of their keys for a run).
struct MqttSettings {
    enum class Activity : uint8_t { None, Warnings, All };

    QString url;  // as given; empty: the bus is off
    // From the URL: mqtt://host[:1883] or mqtts://host[:8883].
    QString host;
    int port = 0;
    bool tls = false;
    QString urlProblem;  // why the URL cannot be used; empty when it can
    // The topics' prefix without a trailing '/': "orvtolk/switcher".
    QString prefix;
    QString prefixProblem;
    bool commands = false;  // "MQTT Commands=Yes": takes and recalls from the bus
    int protocol = 5;       // 5, or 4 for MQTT 3.1.1
    QString caFile;         // TLS: the CA file that signs the broker's certificate (empty: the system's)
    QString certificate;    // TLS: the client's own certificate and key, when the broker asks for one
    QString key;
    QString user;
    QString passwordFile;  // the user's password: the file's first line
    QString clientId;
    int keepAlive = 30;  // seconds, 5 at least (libmosquitto's floor)
    Activity activity = Activity::Warnings;

    bool on() const { return !url.isEmpty(); }
    // "mqtts://broker.example:8883" as the activity log names the broker.
    QString brokerText() const;
    // The first problem of the record, empty when the bus can start.
    QString problem() const;
};

MqttSettings mqttSettings(const SystemModel& m);

// Why `url` is no broker URL ("MQTT URL: ..."); empty when it is one (or empty).
QString mqttUrlProblem(const QString& url);
// Why `prefix` cannot name the topics (a '+', '#' or NUL, an empty level);
// empty when it can.
QString mqttPrefixProblem(const QString& prefix);
// Reads the password of `path`, refused (with `problem` set) when the file
// can be read by others than its owner, is no regular file or cannot be read.
bool readMqttPassword(const QString& path, QByteArray* password, QString* problem);
