#include "app/Runtime.h"

#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "control/Presets.h"
#include "control/Salvos.h"
#include "core/System.h"
#include "core/Tables.h"
#include "db-image/DefaultImage.h"
#include "db/ConfigDatabase.h"
#include "ember/EmberProvider.h"
#include "mqtt/MqttFace.h"
#include "net/FaceList.h"
#include "panel/PanelService.h"
#include "platform/QtSerialPort.h"
#include "platform/SerialPort.h"
#include "serial/DownloadSession.h"
#include "serial/RetrieveSession.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"
#include "web/WebService.h"

Runtime::Runtime(System& sys, std::unique_ptr<SerialPort> port)
    : m_sys(sys), m_port(port ? std::move(port) : std::make_unique<QtSerialPort>())
{
    // The link takes the port's signals when it is made, so the port is
    // wired first.
    m_sys.port = m_port.get();
    m_link = std::make_unique<SwitcherLink>(m_sys);
    m_commands = std::make_unique<OperatorCommands>(m_sys, *m_link);
    m_commands->setSessions({[this] { return m_retrieve != nullptr || m_download != nullptr; },
                             [this](DownloadKind kind) -> DownloadSession& { return beginDownload(kind); }});
    m_salvos = std::make_unique<Salvos>(m_sys, *m_commands);
    m_presets = std::make_unique<Presets>(m_sys, *m_commands, m_salvos->recaller());
    m_faces = std::make_unique<FaceList>();
    m_panel = std::make_unique<PanelService>(m_sys, *m_commands);
    m_faces->add(*m_panel);
    m_ember = std::make_unique<EmberProvider>(m_sys, *m_commands);
    m_ember->setSalvos(*m_salvos);
    m_ember->setPresets(*m_presets);
    m_faces->add(*m_ember);
    // The MQTT bus, kept by the list: start-up starts it with the others.
    auto mqtt = std::make_unique<MqttFace>(m_sys, *m_commands, *m_salvos);
    MqttFace* bus = mqtt.get();
    bus->setPresets(*m_presets);
    m_faces->keep(std::move(mqtt), [bus] { return bus->listen(); });
}

Runtime::~Runtime()
{
    endSession(true);
    // The list names the faces; it goes before them.
    m_faces.reset();
    m_web.reset();
    // The model must not point at services that are gone.
    m_sys.m.ConfigDb = nullptr;
    m_sys.m.StationsRs = nullptr;
    m_sys.m.DbInfoRs = nullptr;
    m_ember.reset();
    m_panel.reset();
    m_presets.reset();
    m_salvos.reset();
    m_commands.reset();
    m_link.reset();
    m_sys.port = nullptr;
    m_port.reset();
    m_db.reset();
}

TakeTracker& Runtime::takes() { return m_commands->takes(); }

OutputLocks& Runtime::locks() { return m_commands->locks(); }

RetrieveSession& Runtime::beginRetrieve()
{
    // This has to come before the new name is set, because ending a session blanks the name in the
    // link's health.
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
    // Releasing empties the pointer at once, so the run counts as free of sessions and a new one
    // may begin while the old object still waits for its deletion.
    if (m_retrieve) m_retrieve.release()->deleteLater();
    if (m_download) m_download.release()->deleteLater();
}

WebService& Runtime::makeWeb(const QString& appPath)
{
    if (m_web) m_faces->remove(*m_web);
    m_web = std::make_unique<WebService>(m_sys, *m_commands, appPath);
    m_faces->add(*m_web);
    // The port closed or open again is a change of the link's state too.
    QObject::connect(&m_link->health(), &LinkHealth::changed, m_web.get(), &WebService::linkMayHaveChanged);
    // What an engineer may start from the web: the sessions and the single
    // table sends, on the same rules as the desktop's commands.
    WebService::EngineerActions actions;
    actions.send = [this](const QString& table, const Actor& actor) { return sendTableForWeb(table, actor); };
    actions.retrieve = [this](const Actor& actor) { return startSessionForWeb(true, actor); };
    actions.download = [this](const Actor& actor) { return startSessionForWeb(false, actor); };
    m_web->setEngineerActions(std::move(actions));
    // The salvos on the web; a recall's takes meet the locks in the gate,
    // as the actor who started it.
    m_web->setSalvos(m_salvos.get());
    m_web->setPresets(m_presets.get());
    return *m_web;
}

QString Runtime::sendTableForWeb(const QString& table, const Actor& actor)
{
    SendTable what;
    if (table == QLatin1String("inhibits")) {
        what = SendTable::inhibits();
    } else if (table == QLatin1String("alphas")) {
        what = SendTable::alphas();
    } else if (table == QLatin1String("optos")) {
        what = SendTable::optoData();
    } else if (table.startsWith(QLatin1String("station "))) {
        bool ok = false;
        const int station = table.mid(8).toInt(&ok);
        if (!ok || station < 1 || station > m_sys.m.StationCount) return QStringLiteral("no such station");
        what = SendTable::forStation(station);
    } else {
        return QStringLiteral("unknown table \"%1\": inhibits, alphas, optos or station with a number")
            .arg(table);
    }
    // The gate refuses it while a retrieve or download runs, as for every face.
    const CommandOutcome out = m_commands->send(what, actor);
    return out.sent() ? QString() : OutcomeWords(out);
}

QString Runtime::startSessionForWeb(bool retrieve, const Actor& actor)
{
    if (m_sys.port == nullptr || !m_sys.port->isOpen())
        return QStringLiteral("not connected: the serial port is closed");
    if (retrieve) {
        // A retrieve is no command of the gate's: one session at a time is
        // kept here, as the desk's menu keeps it.
        if (m_retrieve || m_download) return QStringLiteral("a retrieve or download session runs");
        RetrieveSession& session = beginRetrieve();
        // Nobody answers the dialog's second Ok: the session closes when it is complete.
        QObject::connect(&session, &RetrieveSession::changed, &session, [this, &session] {
            if (session.state() != RetrieveSession::State::Completed) return;
            session.ok();
            endSession();
        });
        session.ok();
        return {};
    }
    const CommandOutcome out = m_commands->download(DownloadKind::AllData, actor, true);
    if (!out.sent() || m_download == nullptr) return OutcomeWords(out);
    QObject::connect(m_download.get(), &DownloadSession::finished, m_download.get(),
                     [this] { endSession(); });
    return {};
}

// A second call destroys the database made before, and references to it end there. The model's
// pointer is not set here, though the destructor clears it.
ConfigDatabase& Runtime::makeDatabase(const QString& appPath)
{
    // A first run writes the database made at build time instead of building it.
    m_db = std::make_unique<ConfigDatabase>(appPath, DefaultDatabaseImage);
    return *m_db;
}
