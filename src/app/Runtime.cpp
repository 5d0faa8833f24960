#include "app/Runtime.h"

#include "core/System.h"
#include "core/Tables.h"
#include "db-image/DefaultImage.h"
#include "db/ConfigDatabase.h"
#include "panel/PanelService.h"
#include "platform/QtSerialPort.h"
#include "platform/SerialPort.h"
#include "serial/DownloadSession.h"
#include "serial/RetrieveSession.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"
#include "serial/TakeTracker.h"
#include "web/WebService.h"

Runtime::Runtime(System& sys, std::unique_ptr<SerialPort> port)
    : m_sys(sys), m_port(port ? std::move(port) : std::make_unique<QtSerialPort>())
{
    // The link takes the port's signals when it is made, so the port is
    // wired first.
    m_sys.port = m_port.get();
    m_link = std::make_unique<SwitcherLink>(m_sys);
    m_takes = std::make_unique<TakeTracker>(m_sys);
    m_sys.takes = m_takes.get();
    m_panel = std::make_unique<PanelService>(m_sys);
    m_panel->setDecodeWake([link = m_link.get()] { link->enableDecodeTimer(); });
    m_sys.panel = m_panel.get();
}

Runtime::~Runtime()
{
    endSession(true);
    m_web.reset();
    // The model must not point at services that are gone.
    m_sys.panel = nullptr;
    m_sys.m.ConfigDb = nullptr;
    m_sys.m.StationsRs = nullptr;
    m_sys.m.DbInfoRs = nullptr;
    m_panel.reset();
    m_sys.takes = nullptr;
    m_takes.reset();
    m_link.reset();
    m_sys.port = nullptr;
    m_port.reset();
    m_db.reset();
}

RetrieveSession& Runtime::beginRetrieve()
{
    endSession(true);
    m_link->health().setSession(QStringLiteral("retrieve"));
    m_retrieve = std::make_unique<RetrieveSession>(m_sys, *m_link);
    if (m_sessionWatcher) m_sessionWatcher(m_retrieve.get(), nullptr);
    return *m_retrieve;
}

DownloadSession& Runtime::beginDownload()
{
    endSession(true);
    m_link->health().setSession(QStringLiteral("download"));
    m_download = std::make_unique<DownloadSession>(m_sys, *m_link);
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

WebService& Runtime::makeWeb(const QString& appPath)
{
    m_web = std::make_unique<WebService>(m_sys, appPath);
    // What an engineer may start from the web: the sessions and the single
    // table sends, on the same rules as the desktop's commands.
    WebService::EngineerActions actions;
    actions.send = [this](const QString& table) { return sendTableForWeb(table); };
    actions.retrieve = [this] { return startSessionForWeb(true); };
    actions.download = [this] { return startSessionForWeb(false); };
    m_web->setEngineerActions(std::move(actions));
    return *m_web;
}

QString Runtime::sendTableForWeb(const QString& table)
{
    if (m_sys.port == nullptr || !m_sys.port->isOpen())
        return QStringLiteral("not connected: the serial port is closed");
    if (m_retrieve || m_download) return QStringLiteral("a retrieve or download session runs");
    System& sys = m_sys;
    if (table == QLatin1String("inhibits")) {
        m_link->sendWithPollOff(QStringLiteral("Inhibits"),
                                [&sys] { return DownloadInhibitTable(sys, kAllStations); });
    } else if (table == QLatin1String("alphas")) {
        m_link->sendWithPollOff(QStringLiteral("Alphas"), [&sys] {
            return DownloadAlphaTable(sys, LabelTable::Outputs) + DownloadAlphaTable(sys, LabelTable::Inputs);
        });
    } else if (table == QLatin1String("optos")) {
        m_link->sendWithPollOff(QStringLiteral("Opto data"), [&sys] { return DownloadOptoData(sys); });
    } else if (table.startsWith(QLatin1String("station "))) {
        bool ok = false;
        const int station = table.mid(8).toInt(&ok);
        if (!ok || station < 1 || station > m_sys.m.StationCount) return QStringLiteral("no such station");
        m_link->sendWithPollOff(
            QStringLiteral("Button and relay data of station %1").arg(station),
            [&sys, station] { return DownloadButtonTable(sys, station) + DownloadRelayTable(sys, station); });
    } else {
        return QStringLiteral("unknown table \"%1\": inhibits, alphas, optos or station with a number")
            .arg(table);
    }
    return {};
}

QString Runtime::startSessionForWeb(bool retrieve)
{
    if (m_sys.port == nullptr || !m_sys.port->isOpen())
        return QStringLiteral("not connected: the serial port is closed");
    if (m_retrieve || m_download) return QStringLiteral("a retrieve or download session runs");
    if (retrieve) {
        RetrieveSession& session = beginRetrieve();
        // Nobody answers the dialog's second Ok: the session closes when it is complete.
        QObject::connect(&session, &RetrieveSession::changed, &session, [this, &session] {
            if (session.state() != RetrieveSession::State::Completed) return;
            session.ok();
            endSession();
        });
        session.ok();
    } else {
        m_sys.m.ButtonDataOnly = false;
        DownloadSession& session = beginDownload();
        QObject::connect(&session, &DownloadSession::finished, &session, [this] { endSession(); });
        session.ok();
    }
    return {};
}

ConfigDatabase& Runtime::makeDatabase(const QString& appPath)
{
    // A first run writes the database made at build time instead of building it.
    m_db = std::make_unique<ConfigDatabase>(appPath, DefaultDatabaseImage);
    return *m_db;
}
