#include "app/StartUp.h"

#include "app/Log.h"
#include "app/Runtime.h"
#include "control/OutputLocks.h"
#include "control/SalvoRecall.h"
#include "control/Salvos.h"
#include "core/ErrorText.h"
#include "core/Settings.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "db/ConfigurationCheckJob.h"
#include "db/Schema.h"
#include "ember/EmberProvider.h"
#include "net/FaceList.h"
#include "net/FaceSettings.h"
#include "panel/PanelService.h"
#include "platform/SerialPort.h"
#include "serial/Counts.h"
#include "serial/LinkText.h"
#include "serial/SwitcherLink.h"
#include "web/WebService.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

namespace {

void show(System& sys, const QString& title, const QString& text)
{
    if (sys.ui != nullptr) sys.ui->showMessage(title, Ui::Icon::Critical, text);
}

// The master is checked before anything copies or opens it: one that holds
// something that runs (a view, a trigger), values longer than a
// configuration carries, or that cannot be checked within the limits, is
// left as it is, and the run goes on without a configuration database; the
// operator can restore a backup over it. A file that is no database at all
// goes on to the open, which reports it as ever. The check runs on a thread
// of its own with its own read-only connection; start-up waits for it (the
// window is not shown yet), for at most the time limit.
bool masterPassesCheck(Runtime& rt)
{
    System& sys = rt.system();
    const QString master = sys.m.AppPath + QString::fromLatin1(Schema::kMasterName);
    if (!QFileInfo(master).isFile()) return true;  // a first run creates it
    ConfigurationCheckJob job(master, {}, rt.checkLimits());
    const ConfigurationCheck::Outcome& out = job.wait();
    if (out.fits() || out.verdict == ConfigurationCheck::Verdict::NotDatabase) return true;
    const auto backups = Backups::besideMaster(master).list();
    show(sys, QStringLiteral("Database Error"),
         StartUpText::masterRefused(QDir::toNativeSeparators(master), out.problem,
                                    static_cast<int>(backups.size())));
    return false;
}

// Start-up items 5 and 6: the database and its counts. Without a database
// every count stays 0, so nothing sizes or indexes an array from it and the
// views show empty tables.
void openDatabaseAndReadCounts(Runtime& rt)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;
    if (!masterPassesCheck(rt)) return;
    ConfigDatabase& db = rt.makeDatabase(m.AppPath);
    OpenConfigDatabase(sys, db);
    if (m.DbInfoRs == nullptr || !m.DbInfoRs->hasCurrent()) return;

    const TableCursor& info = *m.DbInfoRs;
    const auto count = [&](const char* field) {
        return static_cast<int16_t>(info.intValue(QString::fromLatin1(field)));
    };
    m.StationCount = count("StationCount");
    m.ChannelCount = count("ChannelCount");
    m.LabelCount = count("LabelCount");
    m.InCount = count("InCount");
    m.OutCount = count("OutCount");
    m.ButtonCount = count("ButtonCount");
    m.ChkBoxCount = count("ChkBoxCount");
}

// A working copy left by a run that ended abnormally has been kept among
// the backups (or set aside): the operator hears of it, and of the way back
// to it, without being held up. A run nobody watches writes it to its log.
void reportLeftWorkingCopy(Runtime& rt)
{
    System& sys = rt.system();
    const ConfigDatabase* db = rt.database();
    if (db == nullptr) return;
    // Backups named later than the clock were made while it ran ahead: said
    // once, since the restore list puts them first whatever they hold.
    const QStringList ahead = Backups::besideMaster(db->masterPath()).takeAheadOfClock();
    if (!ahead.isEmpty()) {
        const QString aheadText =
            QStringLiteral(
                "%1 backup(s) are named later than the clock (%2): they were made while the "
                "clock ran ahead. Pruning keeps the backups made since, whatever their names.")
                .arg(ahead.size())
                .arg(ahead.join(QStringLiteral(", ")));
        emit sys.live.noted(QStringLiteral("Database"), aheadText);
        if (sys.ui != nullptr)
            sys.ui->showNotice(QStringLiteral("Backups"), Ui::Icon::Information, aheadText);
    }
    const QString text = LeftWorkingCopy::noticeText(db->leftWorkingCopy());
    if (text.isEmpty()) return;
    const LeftWorkingCopy::Outcome& left = db->leftWorkingCopy();
    const QString title = QStringLiteral("Unsaved Changes Kept");
    if (sys.ui == nullptr)
        sys.live.noted(QStringLiteral("Database"), text);
    else if (left.kind == LeftWorkingCopy::Outcome::Kind::Kept)
        sys.ui->offerRestore(title, text, left.backup);
    else
        sys.ui->showMessage(title, Ui::Icon::Information, text);
}

// Counts that the frames and the live arrays cannot carry are refused: the
// run goes on as with a database that could not be opened. The untouched
// working copy is still stored back at exit.
void refuseUnusableCounts(Runtime& rt)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;
    if (m.ConfigDb == nullptr) return;
    const QString problem = CountsProblem(m);
    if (problem.isEmpty()) return;
    show(sys, QStringLiteral("Database Error"), StartUpText::countsUnusable(problem));
    m.StationCount = m.ChannelCount = m.LabelCount = m.InCount = m.OutCount = 0;
    m.ConfigDb = nullptr;
    m.StationsRs = nullptr;
    m.DbInfoRs = nullptr;
    if (ConfigDatabase* db = rt.database()) db->close();
}

}  // namespace

namespace StartUpText {

QString ipPortUnavailable(int ipPort)
{
    return QStringLiteral("The IP Port: ") + QString::number(ipPort) +
           QStringLiteral(" is either in use by another program or unavailable.") + ErrorText::CR +
           QStringLiteral("Please select another IP port and restart Orv Intercom Control.") + ErrorText::CR +
           QStringLiteral("Soft Panel support is not available.");
}

QString masterRefused(const QString& master, const QString& problem, int backups)
{
    QString text =
        QStringLiteral("%1 cannot be used as the configuration: %2.").arg(master, problem) + ErrorText::CR +
        ErrorText::CR +
        QStringLiteral("It was left as it is, and the program runs without its configuration database.") +
        ErrorText::CR;
    if (backups == 1) {
        text += QStringLiteral(
            "Restore Configuration in the File menu can bring back the backup of the "
            "configuration.");
    } else if (backups > 1) {
        text += QStringLiteral(
                    "Restore Configuration in the File menu can bring back one of the %1 backups of the "
                    "configuration.")
                    .arg(backups);
    } else {
        text += QStringLiteral(
            "There is no backup to restore; Open Configuration in the File menu can take a "
            "configuration from another file.");
    }
    return text;
}

namespace {

const QString& noSoftPanels()
{
    static const QString text = QStringLiteral("Soft Panel support is not available.");
    return text;
}

const QString& chooseAnotherAddress()
{
    static const QString text = QStringLiteral(
        "Please choose another address in File > Panel Service (or none, to listen on every address).");
    return text;
}

}  // namespace

QString bindAddressInvalid(const QString& address)
{
    return QStringLiteral("The IP Bind Address: \"") + address + QStringLiteral("\" is not an IP address.") +
           ErrorText::CR + chooseAnotherAddress() + ErrorText::CR + noSoftPanels();
}

QString bindAddressNotHere(const QString& address)
{
    return QStringLiteral("The IP Bind Address: ") + address +
           QStringLiteral(" is not an address of this computer.") + ErrorText::CR + chooseAnotherAddress() +
           ErrorText::CR + noSoftPanels();
}

QString allowedHostsInvalid(const QString& hosts)
{
    return QStringLiteral("The IP Allowed Hosts: \"") + hosts +
           QStringLiteral("\" hold no IP address, so no soft panel could connect.") + ErrorText::CR +
           QStringLiteral(
               "Please list the IP addresses of the soft panels, separated by commas, in File > "
               "Panel Service (or none, to let every computer connect).") +
           ErrorText::CR + noSoftPanels();
}

QString allowedHostsLeftOut(const QStringList& ignored, const QString& hosts)
{
    QStringList quoted;
    for (const QString& entry : ignored) quoted << QLatin1Char('"') + entry + QLatin1Char('"');
    const bool one = ignored.size() == 1;
    return QStringLiteral("The IP Allowed Hosts: ") + quoted.join(QStringLiteral(", ")) +
           (one ? QStringLiteral(" is not an IP address and is left out.")
                : QStringLiteral(" are not IP addresses and are left out.")) +
           ErrorText::CR + QStringLiteral("Soft panels can connect from the other computers listed: ") +
           hosts + ErrorText::CR +
           QStringLiteral(
               "Please correct the list in File > Panel Service (computer names are not looked up).");
}

QString countsUnusable(const QString& problem)
{
    return QStringLiteral("The configuration database cannot be used:") + ErrorText::CR + problem +
           ErrorText::CR + ErrorText::CR +
           QStringLiteral("The program runs without its configuration database.");
}

}  // namespace StartUpText

QString AppPathFor(const QString& programFolder)
{
    QString path = programFolder;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

void StartUp(Runtime& rt, const QString& programFolder)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;

    // 1-3: defaults, the program folder, the configuration file.
    m.IpPort = 1250;
    m.SoftPanelSupport = true;
    m.ComPort = 1;
    m.AppPath = AppPathFor(programFolder);
    ReadSettings(m);

    // 4: the listening socket for soft panels (always when the service was
    // given a port for the run).
    if (m.SoftPanelSupport || m.IpPortOverride > 0) {
        ListenForPanels(rt);
        // Hardware panels rely on the port listening on every address; that
        // the protocol then takes commands from anyone is recorded each start.
        if (const QString open = PanelExposureText(rt); !open.isEmpty())
            emit sys.live.noted(QStringLiteral("Panels"), open);
        m.SocketCount = 0;
        m.PanelCount = 0;
    } else {
        rt.panel().closeListener();
    }
    // The output locks of every origin's takes, kept in the data folder. A
    // damaged file is set aside and its last good copy used; without one the
    // locks are unknown and only the desk's takes go out until an engineer
    // confirms them. Either is said as a notice and in the activity log.
    if (!rt.locks().open(m.AppPath)) {
        const QString notice = rt.locks().loadNotice();
        const QString text = rt.locks().unknown()
                                 ? notice + ErrorText::CR +
                                       QStringLiteral(
                                           "Output locks unknown: only the desk's takes go out until an "
                                           "engineer confirms the locks.")
                                 : notice;
        emit sys.live.noted(QStringLiteral("Lock"), text);
        if (sys.ui != nullptr)
            sys.ui->showNotice(QStringLiteral("Output Locks"), Ui::Icon::Exclamation, text);
    }
    // The web API and page: made for the data folder (its tokens),
    // listening when on (always with --http-port).
    rt.makeWeb(m.AppPath);
    if (m.HttpService || m.HttpPortOverride > 0) ListenForWeb(rt);

    // 5-6: the database and its counts.
    openDatabaseAndReadCounts(rt);
    reportLeftWorkingCopy(rt);

    // 7-10: fixed values, link state, live arrays.
    m.ButtonCount = 32;
    m.ChkBoxCount = 64;
    m.RelayCount = 64;
    m.OptoCount = 64;
    m.DownloadInterval = 50;
    m.TxBusy = false;
    m.MapComplete = false;
    m.TallyReceived = false;
    m.RetrieveActive = false;
    refuseUnusableCounts(rt);
    m.LinkState = {0, 0, 0};
    m.sizeXpointArrays();
    rt.salvos().liveness().reload();
    m.KdtTally.fill(false);
    m.GainMap.fill(64);
    m.GainKnown.fill(false);

    // The Ember+ provider, once the counts and labels are known, and every
    // other face of the run.
    ListenForEmber(rt);
    rt.faces().listenAll();

    // 11: the serial port; on success the link shows "Not Connected - COM n",
    // on failure panel 1 keeps "Status". The message names the device where
    // one is chosen, and the remedy when the user may not use it.
    // The device is then tried again every few seconds, as a lost one is.
    if (!rt.link().open()) {
        show(sys, LinkText::commErrorTitle(), LinkText::openFailure(sys));
        rt.link().retryOpen();
    }
}

bool OpenReplacedMaster(Runtime& rt)
{
    SystemModel& m = rt.system().m;
    openDatabaseAndReadCounts(rt);
    m.ButtonCount = 32;
    m.ChkBoxCount = 64;
    refuseUnusableCounts(rt);
    m.sizeXpointArrays();
    rt.salvos().liveness().reload();
    return m.ConfigDb != nullptr;
}

QString PanelExposureText(Runtime& rt)
{
    const SystemModel& m = rt.system().m;
    const QString bind = m.IpBindAddress.trimmed();
    const bool everyAddress = bind.isEmpty() || QHostAddress(bind) == QHostAddress(QHostAddress::AnyIPv4) ||
                              QHostAddress(bind) == QHostAddress(QHostAddress::AnyIPv6) ||
                              QHostAddress(bind) == QHostAddress(QHostAddress::Any);
    if (!rt.panel().isListening() || !everyAddress || !rt.panel().allowedHosts().isEmpty()) return {};
    return QStringLiteral(
               "The panel service listens on every address of this computer (port %1) with no "
               "\"IP Allowed Hosts\": any computer that reaches the port can make takes, with no "
               "password. Set \"IP Bind Address\" or \"IP Allowed Hosts\" to restrict it.")
        .arg(rt.panel().serverPort());
}

bool ListenForPanels(Runtime& rt)
{
    System& sys = rt.system();
    const SystemModel& m = sys.m;
    PanelService& panel = rt.panel();
    const bool listening = panel.listen();
    qCDebug(lcApp).noquote() << "panel service" << (listening ? "listening on port" : "not listening, port")
                             << m.ipPortInUse();
    using Failure = PanelService::ListenFailure;
    switch (panel.listenFailure()) {
    case Failure::None: break;
    case Failure::Port:
        show(sys, LinkText::commErrorTitle(), StartUpText::ipPortUnavailable(m.ipPortInUse()));
        break;
    case Failure::BindAddress:
        show(sys, LinkText::commErrorTitle(), StartUpText::bindAddressInvalid(m.IpBindAddress.trimmed()));
        break;
    case Failure::NotThisHost:
        show(sys, LinkText::commErrorTitle(), StartUpText::bindAddressNotHere(m.IpBindAddress.trimmed()));
        break;
    case Failure::AllowedHosts:
        show(sys, LinkText::commErrorTitle(), StartUpText::allowedHostsInvalid(m.IpAllowedHosts.trimmed()));
        break;
    }
    if (listening && !panel.ignoredHosts().isEmpty() && sys.ui != nullptr) {
        QStringList kept;
        for (const QHostAddress& a : panel.allowedHosts()) kept << a.toString();
        sys.ui->showMessage(
            LinkText::commErrorTitle(), Ui::Icon::Exclamation,
            StartUpText::allowedHostsLeftOut(panel.ignoredHosts(), kept.join(QStringLiteral(", "))));
    }
    return listening;
}

bool ListenForWeb(Runtime& rt)
{
    System& sys = rt.system();
    const SystemModel& m = sys.m;
    WebService* web = rt.web();
    if (web == nullptr) return false;
    if (m.HttpMaxConnections > 0) web->limits().maxConnections = m.HttpMaxConnections;
    const WebSettings s = webFaceSettings(m, web->limits().maxConnections);
    QString why;
    const bool listening = web->listen(s, &why);
    qCDebug(lcApp).noquote() << "web service" << (listening ? "listening on port" : "not listening, port")
                             << s.port << why;
    if (listening) {
        emit sys.live.noted(QStringLiteral("Web"),
                            QStringLiteral("web service on %1 port %2%3")
                                .arg(s.bindInUse())
                                .arg(web->serverPort())
                                .arg(web->secure() ? QStringLiteral(" (HTTPS)") : QString()));
        if (const QString leftOut = hostsLeftOutText(s); !leftOut.isEmpty() && sys.ui != nullptr)
            sys.ui->showMessage(LinkText::commErrorTitle(), Ui::Icon::Exclamation, leftOut);
        return true;
    }
    show(sys, LinkText::commErrorTitle(),
         QStringLiteral("The web service is not available: ") + why + QLatin1Char('.'));
    return false;
}

bool ListenForEmber(Runtime& rt)
{
    System& sys = rt.system();
    const SystemModel& m = sys.m;
    EmberProvider& ember = rt.ember();
    if (!m.EmberSupport && m.EmberPortOverride <= 0) {
        ember.close();
        return false;
    }
    const bool listening = ember.listen();
    qCDebug(lcApp).noquote() << "Ember+ provider" << (listening ? "listening on port" : "not listening, port")
                             << m.emberPortInUse();
    if (!listening)
        show(sys, LinkText::commErrorTitle(), EmberProvider::failureText(ember.listenFailure(), sys));
    const QString leftOut = hostsLeftOutText(emberFaceSettings(m, ember.limits().consumers));
    if (listening && !leftOut.isEmpty() && sys.ui != nullptr)
        sys.ui->showMessage(LinkText::commErrorTitle(), Ui::Icon::Exclamation, leftOut);
    return listening;
}

QString ShutDown(Runtime& rt)
{
    System& sys = rt.system();
    // A recall still running ends here, on the record with how far it got.
    rt.salvos().recaller().abandon(QStringLiteral("the program ended"));
    // 1-2: close the cursors and the database; the working copy replaces
    // "Tolk.mdb" (or is kept under a recovery name, and the operator told).
    if (ConfigDatabase* db = rt.database()) SaveConfigDatabase(sys, *db);
    // 3-4: the port and the poll.
    const int port = rt.link().portNumber();
    if (sys.port != nullptr && sys.port->isOpen()) rt.link().close();
    rt.link().setPollEnabled(false);
    // 5: the configuration file, in full; the old file stays whole when the
    // new one cannot be written, and the operator hears of it.
    QString notStored;
    if (!WriteSettings(sys.m, port, &notStored)) {
        if (notStored.isEmpty()) notStored = QString::fromLatin1(Settings::kFileName);
        if (sys.ui != nullptr)
            sys.ui->showMessage(QStringLiteral("Orvtolk"), Ui::Icon::Critical,
                                QStringLiteral("The settings could not be stored; %1 keeps those of the last "
                                               "run that stored them.")
                                        .arg(QString::fromLatin1(Settings::kFileName)) +
                                    ErrorText::CR + notStored);
    }
    // 6: the panel slots and the listener, the web service and the Ember+
    // consumers.
    rt.faces().closeAll();
    return notStored;
}
