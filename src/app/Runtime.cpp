#include "app/Runtime.h"

#include "control/OperatorCommands.h"
#include "core/System.h"
#include "db-image/DefaultImage.h"
#include "db/ConfigDatabase.h"
#include "ember/EmberProvider.h"
#include "panel/PanelService.h"
#include "platform/QtSerialPort.h"
#include "platform/SerialPort.h"
#include "serial/DownloadSession.h"
#include "serial/RetrieveSession.h"
#include "serial/SwitcherLink.h"

Runtime::Runtime(System& sys, std::unique_ptr<SerialPort> port)
    : m_sys(sys), m_port(port ? std::move(port) : std::make_unique<QtSerialPort>())
{
    // The link takes the port's signals when it is made, so the port is
    // wired first.
    m_sys.port = m_port.get();
    m_link = std::make_unique<SwitcherLink>(m_sys);
    m_commands = std::make_unique<OperatorCommands>(m_sys, *m_link);
    m_sys.commands = m_commands.get();
    m_commands->setSessions({[this] { return m_retrieve != nullptr || m_download != nullptr; },
                             [this](DownloadKind kind) -> DownloadSession& { return beginDownload(kind); }});
    m_panel = std::make_unique<PanelService>(m_sys);
    m_panel->setDecodeWake([link = m_link.get()] { link->enableDecodeTimer(); });
    m_sys.panel = m_panel.get();
    m_ember = std::make_unique<EmberProvider>(m_sys, *m_commands);
}

Runtime::~Runtime()
{
    endSession(true);
    // The model must not point at services that are gone.
    m_sys.panel = nullptr;
    m_sys.m.ConfigDb = nullptr;
    m_sys.m.StationsRs = nullptr;
    m_sys.m.DbInfoRs = nullptr;
    m_ember.reset();
    m_panel.reset();
    m_sys.commands = nullptr;
    m_commands.reset();
    m_link.reset();
    m_sys.port = nullptr;
    m_port.reset();
    m_db.reset();
}

TakeTracker& Runtime::takes() { return m_commands->takes(); }

RetrieveSession& Runtime::beginRetrieve()
{
    endSession(true);
    m_link->health().setSession(QStringLiteral("retrieve"));
    m_retrieve = std::make_unique<RetrieveSession>(m_sys, *m_link);
    if (m_sessionWatcher) m_sessionWatcher(m_retrieve.get(), nullptr);
    return *m_retrieve;
}

DownloadSession& Runtime::beginDownload(DownloadKind kind)
{
    endSession(true);
    m_link->health().setSession(QStringLiteral("download"));
    m_download = std::make_unique<DownloadSession>(m_sys, *m_link, kind);
    if (m_sessionWatcher) m_sessionWatcher(nullptr, m_download.get());
    return *m_download;
}

void Runtime::endSession(bool now)
{
    if (m_link) m_link->health().setSession(QString());
    if (now) {
        m_retrieve.reset();
        m_download.reset();
        return;
    }
    if (m_retrieve) m_retrieve.release()->deleteLater();
    if (m_download) m_download.release()->deleteLater();
}

ConfigDatabase& Runtime::makeDatabase(const QString& appPath)
{
    // A first run writes the database made at build time instead of building it.
    m_db = std::make_unique<ConfigDatabase>(appPath, DefaultDatabaseImage);
    return *m_db;
}
