#include "app/StartUp.h"

#include "app/Runtime.h"
#include "core/ErrorText.h"
#include "core/Settings.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/ConfigDatabase.h"
#include "panel/PanelService.h"
#include "platform/SerialPort.h"
#include "serial/Counts.h"
#include "serial/LinkText.h"
#include "serial/SwitcherLink.h"

namespace {

const QString kCommError = QStringLiteral("Comm Error");

void show(System& sys, const QString& title, const QString& text)
{
    if (sys.ui != nullptr) sys.ui->showMessage(title, Ui::Icon::Critical, text);
}

// Start-up items 5 and 6: the database and its counts. Without a database
// every count stays 0, so nothing sizes or indexes an array from it and the
// views show empty tables.
void openDatabaseAndReadCounts(Runtime& rt)
{
    System& sys = rt.system();
    SystemModel& m = sys.m;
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

    // 4: the listening socket for soft panels.
    if (m.SoftPanelSupport) {
        if (!rt.panel().listen()) show(sys, kCommError, StartUpText::ipPortUnavailable(m.IpPort));
        m.SocketCount = 0;
        m.PanelCount = 0;
    } else {
        rt.panel().closeListener();
    }

    // 5-6: the database and its counts.
    openDatabaseAndReadCounts(rt);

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
    m.TallyViewOpen = false;
    m.KdtTally.fill(false);
    m.GainMap.fill(64);

    // 11: the serial port; on success the link shows "Not Connected - COM n",
    // on failure panel 1 keeps "Status". The message names the device where
    // one is chosen, and the remedy when the user may not use it.
    if (!rt.link().open()) show(sys, kCommError, LinkText::openFailure(sys));
}

void ShutDown(Runtime& rt)
{
    System& sys = rt.system();
    // 1-2: close the cursors and the database; the working copy replaces
    // "Tolk.mdb" (or is kept under a recovery name, and the operator told).
    if (ConfigDatabase* db = rt.database()) SaveConfigDatabase(sys, *db);
    // 3-4: the port and the poll.
    const int port = rt.link().portNumber();
    if (sys.port != nullptr && sys.port->isOpen()) rt.link().close();
    rt.link().setPollEnabled(false);
    // 5: the configuration file, in full.
    WriteSettings(sys.m, port);
    // 6: the panel slots and the listener.
    rt.panel().closeAll();
}
