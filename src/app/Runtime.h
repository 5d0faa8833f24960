#pragma once

#include "db/ConfigurationCheck.h"
#include "platform/SerialPort.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct System;
class FaceList;
class SwitcherLink;
class TakeTracker;
class OperatorCommands;
struct Actor;
class Salvos;
class Presets;
class OutputLocks;
class ConfigDatabase;
class PanelService;
class WebService;
class EmberProvider;
class RetrieveSession;
class DownloadSession;
enum class DownloadKind : uint8_t;

// The owner of a run's services: the serial port and the switcher link on
// it, the panel service, (from start-up on) the configuration database, and
// the retrieve or download session while one runs. It wires them into the
// System (the port) and unwires them again when it goes. Views reach the
// services through the main window and only show a session, never own one.
class Runtime final {
public:
    // `port` stands in for the real serial port (tests pass a fake); without
    // one the run uses the QSerialPort implementation.
    explicit Runtime(System& sys, std::unique_ptr<SerialPort> port = nullptr);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    System& system() { return m_sys; }
    SerialPort& port() { return *m_port; }
    SwitcherLink& link() { return *m_link; }
    PanelService& panel() { return *m_panel; }
    // The operator commands of every origin, and the takes they wait for.
    OperatorCommands& commands() { return *m_commands; }
    TakeTracker& takes();
    // The output locks every take is checked against; start-up opens them in
    // the data folder.
    OutputLocks& locks();
    // The web API and page; null until start-up has made it for AppPath.
    WebService* web() { return m_web.get(); }
    WebService& makeWeb(const QString& appPath);
    EmberProvider& ember() { return *m_ember; }
    // Every network face of the run (the panel port, Ember+, and the web
    // service once made): start-up, shutdown, the exit question, the
    // service's ready line and the clients window go over it.
    FaceList& faces() { return *m_faces; }
    // The salvos of the configuration in use and their recall.
    Salvos& salvos() { return *m_salvos; }
    // Every actor's preset ("select, then take"), taken through the salvos' recall.
    Presets& presets() { return *m_presets; }
    // Null until start-up has made it for AppPath.
    ConfigDatabase* database() { return m_db.get(); }
    ConfigDatabase& makeDatabase(const QString& appPath);
    // The limits of every check of a configuration file in this run (the
    // master at start-up, Open and Restore); tests make them tighter.
    ConfigurationCheck::Limits& checkLimits() { return m_checkLimits; }

    // One session at a time: a new one replaces (ends) the one before.
    RetrieveSession& beginRetrieve();
    DownloadSession& beginDownload(DownloadKind kind);
    RetrieveSession* retrieveSession() const { return m_retrieve.get(); }
    DownloadSession* downloadSession() const { return m_download.get(); }
    // Ends the running session once the event loop is back (it may be the
    // one whose signal asked for it); `now` ends it at once, as shutdown does.
    void endSession(bool now = false);
    // Told of every session begun (one of the two set), before it starts:
    // the activity log follows them.
    using SessionWatcher = std::function<void(RetrieveSession*, DownloadSession*)>;
    void setSessionWatcher(SessionWatcher watcher) { m_sessionWatcher = std::move(watcher); }

private:
    QString sendTableForWeb(const QString& table, const Actor& actor);
    QString startSessionForWeb(bool retrieve, const Actor& actor);

    System& m_sys;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<SwitcherLink> m_link;
    std::unique_ptr<OperatorCommands> m_commands;
    std::unique_ptr<Salvos> m_salvos;
    std::unique_ptr<Presets> m_presets;
    std::unique_ptr<FaceList> m_faces;
    std::unique_ptr<PanelService> m_panel;
    std::unique_ptr<WebService> m_web;
    std::unique_ptr<EmberProvider> m_ember;
    std::unique_ptr<ConfigDatabase> m_db;
    ConfigurationCheck::Limits m_checkLimits;
    std::unique_ptr<RetrieveSession> m_retrieve;
    std::unique_ptr<DownloadSession> m_download;
    SessionWatcher m_sessionWatcher;
};
