#pragma once

#include "core/Actor.h"
#include "core/Crosspoint.h"
#include "mqtt/MqttClient.h"
#include "mqtt/MqttSettings.h"
#include "net/NetFace.h"
#include "net/RefusalLog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <deque>
#include <optional>

struct System;
class OperatorCommands;
class Salvos;
class Presets;

// The MQTT bus: the switcher's state published to a broker the facility
// runs, for any number of consumers there, and (with "MQTT Commands=Yes")
// takes and salvo recalls taken from it through the one gate. A network
// face whose one "client" is its own connection to the broker: the Clients
// window shows it while it stands, and its Disconnect closes it (the face
// connects again after the backoff).
//
// Topics below the prefix (MqttTopics.h has the list): the state retained
// at QoS 1, each topic published only when its payload changes and all of
// them again after every reconnect; the takes of the bus and every take's
// verdict, and the activity records at or above "MQTT Activity Level", as
// events. The broker's access rules decide who may read and who may
// command; this face refuses what is malformed (recorded once a minute).
class MqttFace final : public QObject, public NetFace {
    Q_OBJECT
public:
    MqttFace(System& sys, OperatorCommands& gate, Salvos& salvos, QObject* parent = nullptr);
    // The run's presets: the bus's own is selected and taken through its
    // command/preset topics.
    void setPresets(Presets& presets);
    ~MqttFace() override;
    Q_DISABLE_COPY_MOVE(MqttFace)

    // Starts the bus as the settings say (again, when it runs): false when
    // it is off or cannot start (the reason recorded and shown as a notice).
    bool listen();
    void close();

    Face face() const override { return Face::Mqtt; }
    bool isListening() const override { return m_running; }
    // The broker, "mqtt://127.0.0.1:1883", while the bus runs.
    QString listeningOn() const override;
    quint16 serverPort() const override;
    std::vector<FaceClient> faceClients() const override;
    bool disconnectClient(quint64 id, const QString& by) override;
    void closeAll() override { close(); }

    const MqttSettings& settings() const { return m_settings; }
    MqttClient& client() { return m_client; }
    // "MQTT connected", "MQTT connecting", "MQTT not connected: <why>", "MQTT off":
    // what the status bar shows of the bus.
    QString statusText() const;
    // The refusals of malformed commands are recorded once in this window (60 s).
    RefusalLog& refusals() { return m_refusals; }

    // A level from the prefix, as topics name it: topic("outputs/3").
    QString topic(const QString& below) const { return m_settings.prefix + QLatin1Char('/') + below; }

signals:
    void statusChanged();

private:
    struct PendingTake {
        int output = 0;
        int input = 0;
        int mode = 0;
        QString action;
        QString ref;
    };

    void onConnected();
    void onDisconnected(const QString& why, bool refused);
    void onMessage(const QString& topic, const QByteArray& payload);
    void refuseMessage(const QString& topic, const QString& why, const QString& ref);
    void commandTake(const QJsonObject& o);
    void commandRecall(const QJsonObject& o);
    // A change a command names (the body of command/take): its crosspoint,
    // mode and the event that answers it; none when it was refused as
    // malformed (answered and recorded).
    struct Change {
        Crosspoint xp;
        TakeMode mode;
        QString action;
        bool already = false;  // the crosspoint is so already
        QJsonObject event;
    };
    std::optional<Change> readChange(const QJsonObject& o, const QString& topicName);
    void commandPreset(const QString& which, const QJsonObject& o);
    void publishPreset();
    void takeEvent(QJsonObject event);
    void onTakePending(int output, int input, int mode, const QString& origin);
    void onTakeSettled(int output, int input, int mode, bool confirmed, const QString& origin);
    void onNoted(const QString& category, const QString& text);
    void note(const QString& text) const;
    Actor actor() const;

    void publishAll();
    void publishLink();
    void publishOutput(int output);
    void publishOutputs();
    void publishInputs();
    void publishSalvo(const QString& name);
    void publishSalvos();
    void readLabels();
    QStringList labels(const QString& field) const;

    System& m_sys;
    OperatorCommands& m_gate;
    Salvos& m_salvos;
    Presets* m_presets = nullptr;
    MqttSettings m_settings;
    MqttClient m_client;
    RefusalLog m_refusals;
    bool m_running = false;
    quint64 m_connectionId = 0;
    qint64 m_droppedNoted = 0;
    QString m_lastProblem;  // the last failure recorded, so a retry that fails alike is not recorded again
    QStringList m_outLabels;
    QStringList m_inLabels;
    int m_channelsPublished = 0;
    QSet<QString> m_salvoTopics;  // the salvo topics published (retained)
    bool m_linkUp = false;
    QDateTime m_linkSince;
    std::deque<PendingTake> m_pending;
};
