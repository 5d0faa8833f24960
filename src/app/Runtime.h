#pragma once

#include "platform/SerialPort.h"

#include <QString>

#include <memory>

struct System;
class SwitcherLink;
class ConfigDatabase;
class PanelService;

// The owner of a run's services: the serial port and the switcher link on
// it, the panel service, and (from start-up on) the configuration database.
// It wires them into the System (port, panel) and unwires them again when it
// goes. Views reach the services through the main window, never own them.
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
    // Null until start-up has made it for AppPath.
    ConfigDatabase* database() { return m_db.get(); }
    ConfigDatabase& makeDatabase(const QString& appPath);

private:
    System& m_sys;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<SwitcherLink> m_link;
    std::unique_ptr<PanelService> m_panel;
    std::unique_ptr<ConfigDatabase> m_db;
};
