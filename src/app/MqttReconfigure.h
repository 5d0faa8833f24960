#pragma once

#include <QString>

class Runtime;
struct SystemModel;

// The MQTT bus's keys as File > "MQTT Bus..." edits them, as they stand in
// "Orvtolk.ini" (the password stays in its file: only the file's path is
// here).
struct MqttChoice {
    QString url;          // "MQTT URL", empty: off
    QString matrixName;   // "Matrix Name"
    QString topicPrefix;  // "MQTT Topic Prefix", empty: orvtolk/ and the matrix name
    bool commands = false;
    QString protocol;  // "3.1.1", or empty for MQTT 5
    QString caFile;
    QString certificate;
    QString key;
    QString user;
    QString passwordFile;
    QString clientId;
    int keepAlive = 0;      // seconds, 0: the default
    QString activityLevel;  // "all", "none", or empty for the warnings
};

// The keys as the run uses them: a --mqtt-url or --mqtt-prefix of the run in
// place of the file's.
MqttChoice CurrentMqttChoice(const SystemModel& m);
// The first thing wrong with `c` (the URL, the prefix, a certificate without
// its key, a password file that others may read or that cannot be read),
// empty when nothing is. The password itself is read only to check the file.
QString MqttChoiceProblem(const MqttChoice& c);
// Stores `c` (in place of a --mqtt-url or --mqtt-prefix of the run) and
// starts the bus again on it, or stops it when the URL is empty. False when
// the bus could not start: its reason has been recorded and shown.
bool ApplyMqttChoice(Runtime& rt, const MqttChoice& c);
