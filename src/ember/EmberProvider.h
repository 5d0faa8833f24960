#pragma once

#include "core/Actor.h"
#include "db/Salvo.h"
#include "ember/EmberTree.h"
#include "ember/S101.h"
#include "net/NetFace.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct System;
class OperatorCommands;
class Salvos;
class Presets;
class FaceListener;
class RefusalLog;
class QTcpSocket;

// The Ember+ provider: broadcast controllers connect over TCP (S101 framing,
// Glow in BER) and see the crosspoint map as an nToN matrix, the gains, the
// output modes, the link and the counts (see EmberTree). Writes go through
// the operator commands (the switcher's rules: inhibits, locks, the link)
// with the consumer's address as their origin; a connection
// changes only when the switcher's map frame says so, and a take the
// switcher does not confirm gives the consumer the connection back as it is.
//
// Ember+ has no authentication: the provider listens on one address
// (127.0.0.1 unless "Ember Bind Address" names another), takes connections
// only from "Ember Allowed Hosts" when it is set, and refuses every write
// when "Ember Read Only" is on. Everything a consumer can make it hold is
// capped (Limits); a consumer over a cap, or one that sends anything that is
// not well-formed S101 and Glow, is dropped and recorded, and the others
// carry on. Keep-alive requests are answered (they count as requests and
// their answers wait in the consumer's queue like any other); a consumer
// quiet for a third of the idle time is asked for a keep-alive, one that
// has sent nothing for the whole idle time is closed. Refused connections
// are recorded once per peer and reason in each refusal window, the
// others counted in one record at its end.
class EmberProvider final : public QObject, public NetFace {
    Q_OBJECT
public:
    struct Limits {
        int consumers = 64;                   // connections served at once
        S101::Decoder::Limits s101{};         // one frame, one message
        int requestsPerMessage = 256;         // requests in one Glow message
        int requestBurst = 512;               // requests a consumer may make at once...
        int requestsPerSecond = 256;          // ...and on average
        qsizetype queuedBytes = 1024 * 1024;  // bytes waiting to go to one consumer
        int idleMs = 30 * 1000;               // a consumer that sends nothing this long is closed
        int refusalWindowMs = 10 * 1000;      // refusals of one peer for one reason: one record
    };
    enum class ListenFailure : uint8_t { None, Port, BindAddress, AllowedHosts };

    EmberProvider(System& sys, OperatorCommands& commands, QObject* parent = nullptr);
    ~EmberProvider() override;
    Q_DISABLE_COPY_MOVE(EmberProvider)

    Limits& limits() { return m_limits; }
    // The run's salvos: listed under 1.7, each recalled by an Invoke of its
    // function "recall"; consumers that asked for 1.7 hear of each change.
    void setSalvos(Salvos& salvos);
    // The run's presets: each consumer's own, served under 1.8.
    void setPresets(Presets& presets) { m_presets = &presets; }

    // Listens on the model's Ember+ settings (port, bind address, allowed
    // hosts); an open listener is closed first. False on failure, with the
    // cause in listenFailure().
    bool listen();
    // Closes the listener and every consumer's connection.
    void close();
    quint16 serverPort() const override;

    // NetFace; a client's id is its consumer number.
    Face face() const override { return Face::Ember; }
    bool isListening() const override;
    QString listeningOn() const override;
    std::vector<FaceClient> faceClients() const override;
    bool disconnectClient(quint64 id, const QString& by) override;
    void closeAll() override { close(); }
    ListenFailure listenFailure() const { return m_failure; }
    // Entries of "Ember Allowed Hosts" that are not addresses (left out).
    const QStringList& ignoredHosts() const { return m_ignoredHosts; }
    int consumerCount() const;

    // The message for a listener that could not be opened ("Comm Error").
    static QString failureText(ListenFailure failure, const System& sys);

signals:
    // A consumer connected or went (for tests and the activity log's count).
    void consumersChanged(int count);

private:
    struct Consumer {
        quint64 id = 0;
        QTcpSocket* socket = nullptr;
        QString address;  // "127.0.0.1:50123"
        QHostAddress host;
        QDateTime since;
        S101::Decoder decoder;
        std::set<Glow::Path> asked;  // GetDirectory or Subscribe, not Unsubscribed
        double budget = 0;           // requests it may still make now
        qint64 refilledMs = 0;
        qint64 heardMs = 0;   // when it last sent anything
        qint64 askedMs = -1;  // when it was last asked for a keep-alive
        bool dropped = false;
        QByteArray held;         // what waits for the answer to its Invoke
        bool selecting = false;  // its connections go into its preset (1.8.1 "select")
    };
    // One element of an update and who gets it: those that asked for it or
    // for its parent (for the matrix: for the matrix itself).
    struct Piece {
        Glow::Path path;
        QByteArray element;
        bool exact = false;
    };

    void onNewConnection();
    void onReadyRead(Consumer& c);
    void drop(Consumer& c, const QString& why);
    void purge();
    bool spend(Consumer& c, int requests);
    void handle(Consumer& c, const Glow::Request& r);
    void setValue(Consumer& c, const Glow::Request& r);
    void changeConnections(Consumer& c, const Glow::Request& r);
    // An Invoke: the recall of a salvo, answered with its result.
    void invoke(Consumer& c, const Glow::Request& r);
    // An Invoke of the preset's function `function` (1.8.k).
    void invokePreset(Consumer& c, const Glow::Request& r, int function);
    std::map<int, Salvo> salvosNow() const;
    void onSalvosChanged();
    // The "live" parameters of the salvos in m_liveChanged, in one update.
    void pushLiveness();
    void send(Consumer& c, const QByteArray& payload);
    // Queues bytes for a consumer; one over its queue cap is dropped.
    void queue(Consumer& c, const QByteArray& bytes);
    // Asks quiet consumers for a keep-alive and closes the idle ones.
    void checkIdle();
    int openConnections(const QHostAddress* peer) const;
    void reply(Consumer& c, const QByteArray& rootChildren);
    void push(const std::vector<Piece>& pieces);
    // Who acts for the consumer: read only while "Ember Read Only" is on,
    // which the gate refuses.
    Actor actor(const Consumer& c) const;
    void note(const QString& text) const;
    void refused(const Consumer& c, const QString& why, const QString& what) const;

    void onMapChanged(int output, int mode);
    void onGainsChanged();
    // Every input's gain as the switcher reported it, -1 where it has not.
    std::array<int16_t, 64> gainsToTell() const;
    void onLinkChanged();
    void onLabelsChanged();
    void onMarksChanged(int output);

    System& m_sys;
    OperatorCommands& m_commands;
    Salvos* m_salvos = nullptr;
    Presets* m_presets = nullptr;
    EmberTree m_tree;
    Limits m_limits;
    FaceListener* m_server = nullptr;
    RefusalLog* m_refusals = nullptr;
    ListenFailure m_failure = ListenFailure::None;
    QStringList m_ignoredHosts;
    std::map<quint64, std::unique_ptr<Consumer>> m_consumers;
    quint64 m_nextId = 1;
    QTimer m_purge;
    QTimer m_idle;
    QElapsedTimer m_clock;
    // Takes sent for a consumer, by (output, input), until the switcher's
    // word: who is to get the connection back should it not come.
    std::multimap<std::pair<int, int>, quint64> m_waiting;
    // What consumers were last told, so an update carries only changes.
    std::array<int16_t, 64> m_gainsTold{};
    bool m_linkTold = false;
    // The salvos consumers were last told of, by number.
    std::map<int, Salvo> m_salvosTold;
    QStringList m_liveChanged;  // salvos whose live state changed since the last update
    // The consumer whose bytes wait while its Invoke is answered (0: none).
    quint64 m_holding = 0;
};
