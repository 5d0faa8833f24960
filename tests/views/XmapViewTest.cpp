// The crosspoint map view: grid geometry and headers, painting from the live
// map and the inhibits, the toolbar's crosspoint actions with the bytes they
// put on the line, the inhibit toggle and its stored flag string.
#include "FrmMainFixture.h"
#include "support/RecordingUi.h"
#include "support/StationStore.h"
#include "support/TestViewHost.h"
#include "views/common/LastKnownCaption.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapGrid.h"
#include "views/xmap/XmapHeader.h"
#include "views/xmap/XmapLegend.h"

#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>

namespace {

using Picture = XmapModel::Picture;
const QString kCR = QString(QChar(13));

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list) out.append(static_cast<char>(b));
    return out;
}

// A recording Ui that knows the view (the view repaints its rows from the
// live state's signals itself).
class ForwardingUi final : public RecordingUi {
public:
    FrmXmap* view = nullptr;
};

// The main window as the map view sees it, with a Ui that forwards the row
// repaints, and the Stations fields as stored.
class XmapHost final : public BasicTestViewHost<ForwardingUi> {
public:
    using BasicTestViewHost::BasicTestViewHost;

    // A Stations field as stored, read past the shared cursor.
    QVariant stored(int station, const QString& field)
    {
        QSqlQuery q(sys.m.ConfigDb->connection());
        q.prepare(QStringLiteral("SELECT \"%1\" FROM Stations WHERE StationNum = ?").arg(field));
        q.addBindValue(station);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    void store(int station, const QString& field, const QVariant& value)
    {
        storeStationField(*sys.m.StationsRs, station, field, value);
    }
};

class XmapViewTest : public ::testing::Test {
protected:
    void open(int channels = 64)
    {
        host = std::make_unique<XmapHost>(channels);
        ASSERT_TRUE(host->opened);
        prepare();
        view = std::make_unique<FrmXmap>(*host);
        host->ui.view = view.get();
        host->ui.open(QStringLiteral("frmXmap"));
    }
    virtual void prepare() {}

    Picture at(int output, int input) const { return view->model().picture(output, input); }
    void connect(int output, int input, int mode = 0)
    {
        // As the switcher's map frame reports it: the view and the takes
        // waiting for it both hear it.
        host->sys.m.XpointMap.at(output, input) = 1;
        emit host->sys.live.mapChanged(output, mode);
    }
    const std::vector<RecordingUi::Message>& messages() const { return host->ui.messages; }

    std::unique_ptr<XmapHost> host;
    std::unique_ptr<FrmXmap> view;
};

// ---- Grid geometry and headers.

struct GeometryCase {
    int channels;
    int column;         // pixels of every crosspoint and number column
    QString first;      // number of output and input 1
    QString last;       // number of the last output and input
    QString nullLabel;  // heading of station 7 when its Label is Null
    QString nullInput;  // input header of channel 7 when its InLabel is Null
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.channels << " channels"; }

class XmapGeometryTest : public XmapViewTest, public ::testing::WithParamInterface<GeometryCase> {
protected:
    void prepare() override
    {
        host->store(7, QStringLiteral("Label"), QVariant());
        host->store(7, QStringLiteral("InLabel"), QVariant());
    }
};

TEST_P(XmapGeometryTest, GridHasHeadersAndSizesForTheChannelCount)
{
    const GeometryCase& c = GetParam();
    open(c.channels);
    const XmapModel& m = view->model();
    const XmapGrid& g = *view->grid();
    view->resize(1400, 1000);  // high enough for the full header
    view->show();

    EXPECT_EQ(m.gridRows(), c.channels + 2);
    EXPECT_EQ(m.rowCount(), c.channels);
    EXPECT_EQ(m.columnCount(), c.channels);
    // 1000 twips for the label column, 1800 for the label row, 300 for every
    // other row and 300 or 350 for every other column, at 15 twips a pixel.
    EXPECT_EQ(g.gridColumnWidth(0), 67);
    EXPECT_EQ(g.gridRowHeight(0), 120);
    EXPECT_EQ(g.gridColumnWidth(1), c.column);
    EXPECT_EQ(g.gridRowHeight(1), 20);
    for (int k = 2; k < c.channels + 2; ++k) {
        ASSERT_EQ(g.gridColumnWidth(k), c.column) << "column " << k;
        ASSERT_EQ(g.gridRowHeight(k), 20) << "row " << k;
    }
    EXPECT_EQ(g.gridColumnWidth(c.channels + 2), -1);

    EXPECT_EQ(m.cellText(1, 2), c.first);
    EXPECT_EQ(m.cellText(2, 1), c.first);
    EXPECT_EQ(m.cellText(1, c.channels + 1), c.last);
    EXPECT_EQ(m.cellText(c.channels + 1, 1), c.last);
    // Stored labels head their rows; a Null one gets the station's number.
    EXPECT_EQ(m.cellText(2, 0), QStringLiteral("Sta. 001"));
    EXPECT_EQ(m.cellText(8, 0), c.nullLabel);
    EXPECT_EQ(m.cellText(0, 8), c.nullInput);
    EXPECT_EQ(view->currentRow(), 2);
    EXPECT_EQ(view->currentCol(), 2);
    EXPECT_TRUE(messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ChannelCounts, XmapGeometryTest,
    ::testing::Values(GeometryCase{64, 20, QStringLiteral("01"), QStringLiteral("64"),
                                   QStringLiteral("Sta. 07"), QStringLiteral("S\rt\ra\r.\r \r0\r7\r\r")},
                      // Beyond the 64 of the live arrays the grid still follows the count.
                      GeometryCase{120, 23, QStringLiteral("001"), QStringLiteral("120"),
                                   QStringLiteral("Sta. 007"),
                                   QStringLiteral(" S\r t\r a\r .\r  \r 0\r 0\r 7")}),
    [](const ::testing::TestParamInfo<GeometryCase>& p) {
        return "Channels" + std::to_string(p.param.channels);
    });

TEST_F(XmapViewTest, InputLabelIsWrittenOneCharacterALine)
{
    open();
    host->store(3, QStringLiteral("InLabel"), QStringLiteral("MIC A"));
    view->updateXmapAlphas();
    // Five characters on lines of their own, then three empty lines.
    EXPECT_EQ(view->model().cellText(0, 4), QStringLiteral("M\rI\rC\r \rA\r\r\r\r"));
    // A wide grid puts a blank before every character.
    EXPECT_EQ(FrmXmap::verticalLabel(QStringLiteral("MIC A"), true),
              QStringLiteral(" M\r I\r C\r  \r A\r \r \r \r"));
    // Only the first eight characters are shown.
    EXPECT_EQ(FrmXmap::verticalLabel(QStringLiteral("LONGLABEL"), false),
              QStringLiteral("L\rO\rN\rG\rL\rA\rB\rE\r"));
}

TEST_F(XmapViewTest, LabelRefreshKeepsTheSharedCursorWhereItStood)
{
    open();
    TableCursor& rs = *host->sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(10));
    host->store(1, QStringLiteral("Label"), QStringLiteral("MIC A"));
    view->updateXmapAlphas();
    view->updateXmapInhibits();
    EXPECT_EQ(view->model().cellText(2, 0), QStringLiteral("MIC A"));
    EXPECT_EQ(rs.intValue(QStringLiteral("StationNum")), 10);
}

TEST_F(XmapViewTest, WithoutTheStationsTableTheGridIsBuiltWithoutLabels)
{
    open();
    host->sys.m.XpointMap.at(2, 9) = 1;
    TableCursor* rs = host->sys.m.StationsRs;
    host->sys.m.StationsRs = nullptr;
    FrmXmap bare(*host);
    host->sys.m.StationsRs = rs;
    // Start-up has already reported the database; the view adds no box.
    EXPECT_TRUE(messages().empty());
    // What could be built is there: the grid and the live crosspoints.
    EXPECT_EQ(bare.model().gridRows(), 66);
    EXPECT_EQ(bare.model().picture(2, 9), Picture::GreenDot);
    EXPECT_EQ(bare.model().cellText(2, 0), QString());
}

// ---- Painting from the live map and the inhibits.

TEST_F(XmapViewTest, RowRepaintFollowsTheMapAndTheModeByte)
{
    open();
    // A new database inhibits every output's own input.
    for (int o = 1; o <= 64; ++o) ASSERT_EQ(at(o, o), Picture::RedDot) << o;
    EXPECT_EQ(at(2, 1), Picture::None);

    connect(2, 1, 0);
    EXPECT_EQ(at(2, 1), Picture::GreenDot);
    view->updateXmap(2, 1);
    EXPECT_EQ(at(2, 1), Picture::BlueDot);
    view->updateXmap(2, 7);  // another mode byte leaves a connected cell as it is
    EXPECT_EQ(at(2, 1), Picture::BlueDot);
    host->sys.m.XpointMap.at(2, 1) = 0;
    view->updateXmap(2, 0);
    EXPECT_EQ(at(2, 1), Picture::None);
    EXPECT_EQ(at(2, 2), Picture::RedDot);

    // 9999 repaints every output with its own mode byte.
    host->sys.m.XpointMap.at(4, 6) = 1;
    host->sys.m.XpointMap.at(5, 6) = 1;
    host->sys.m.XpointModes[4] = 1;
    view->updateXmap(9999, 0);
    EXPECT_EQ(at(4, 6), Picture::BlueDot);
    EXPECT_EQ(at(5, 6), Picture::GreenDot);
    EXPECT_TRUE(messages().empty());
}

TEST_F(XmapViewTest, OneOutputRepaintAnnouncesThatRowOnly)
{
    open();
    QSignalSpy changed(&view->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&view->model(), &QAbstractItemModel::modelReset);
    connect(5, 9);
    ASSERT_EQ(changed.count(), 1);
    const auto first = changed.at(0).at(0).value<QModelIndex>();
    const auto last = changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(first.row(), 4);
    EXPECT_EQ(last.row(), 4);
    EXPECT_EQ(first.column(), 0);
    EXPECT_EQ(last.column(), 63);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(XmapViewTest, MapFrameForAnInhibitedCrosspointWarnsOncePerCell)
{
    open();
    // Output 3 reports inputs 3 (inhibited) and 5, through the real link.
    host->port.receive(bytes(
        {0xF3, 0x00, 0x00, 0x02, 0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0xFF}));
    host->link().decodeTick();
    ASSERT_EQ(host->ui.xmapUpdates.size(), 1u);
    EXPECT_EQ(at(3, 3), Picture::GreenDot);
    EXPECT_EQ(at(3, 5), Picture::GreenDot);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Synchronization Warning"));
    EXPECT_EQ(messages()[0].icon, Ui::Icon::Exclamation);
    EXPECT_EQ(messages()[0].text,
              QStringLiteral("Crosspoint selection received for Inhibited Crosspoint.") + QChar(10));

    // The cell is green now, so the next frame does not warn again.
    view->updateXmap(3, 0);
    EXPECT_EQ(messages().size(), 1u);
    // Two more such cells on one output: two messages.
    host->sys.m.XpointMap.at(7, 7) = 1;
    host->sys.m.XpointMap.at(8, 8) = 1;
    view->updateXmap(9999, 0);
    EXPECT_EQ(messages().size(), 3u);
}

// ---- The crosspoint actions.

struct ActionCase {
    const char* name;
    const char* key;
    bool connected;
    QByteArray frame;  // empty: nothing is sent
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class XmapActionTest : public XmapViewTest, public ::testing::WithParamInterface<ActionCase> {};

// Every action on output 3, input 5.
TEST_P(XmapActionTest, SendsTheModeOfTheActionAndWaitsForTheSwitcher)
{
    const ActionCase& c = GetParam();
    open();
    if (c.connected) connect(3, 5);
    const Picture before = at(3, 5);
    host->port.takeWritten();
    view->setCurrentCell(4, 6);
    view->runTool(QLatin1String(c.key));

    EXPECT_EQ(host->port.takeWritten(), c.frame);
    EXPECT_TRUE(messages().empty());
    // Without demonstration mode only the switcher's answer changes the map.
    EXPECT_EQ(at(3, 5), before);
    EXPECT_EQ(host->sys.m.XpointMap.at(3, 5), c.connected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, XmapActionTest,
    ::testing::Values(ActionCase{"TakeFree", "ID_Take", false,
                                 bytes({0xFD, 0x03, 0x00, 0x02, 0x00, 0x04, 0x00, 0x09, 0xFF})},
                      ActionCase{"TakeConnected", "ID_Take", true, {}},
                      ActionCase{"SumFree", "ID_Sum", false,
                                 bytes({0xFD, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0xFF})},
                      ActionCase{"SumConnected", "ID_Sum", true,
                                 bytes({0xFD, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x06, 0xFF})},
                      ActionCase{"ListenFree", "ID_Listen", false,
                                 bytes({0xFD, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0xFF})},
                      ActionCase{"PriorityListenFree", "ID_PriorityListen", false,
                                 bytes({0xFD, 0x0A, 0x01, 0x02, 0x00, 0x04, 0x00, 0x10, 0xFF})},
                      ActionCase{"PriorityListenConnected", "ID_PriorityListen", true,
                                 bytes({0xFD, 0x08, 0x01, 0x02, 0x00, 0x04, 0x00, 0x0E, 0xFF})},
                      // SendTakeCommand(5, 3, 134).
                      ActionCase{"CallFree", "ID_Call", false,
                                 bytes({0xFD, 0x06, 0x01, 0x02, 0x00, 0x04, 0x00, 0x0C, 0xFF})},
                      ActionCase{"CallConnected", "ID_Call", true,
                                 bytes({0xFD, 0x04, 0x01, 0x02, 0x00, 0x04, 0x00, 0x0A, 0xFF})}),
    [](const ::testing::TestParamInfo<ActionCase>& p) { return std::string(p.param.name); });

TEST_F(XmapViewTest, ActionOnInhibitedCrosspointIsRefused)
{
    open();
    for (const char* key : {"ID_Take", "ID_Sum", "ID_Listen", "ID_Call", "ID_PriorityListen"}) {
        SCOPED_TRACE(key);
        host->ui.messages.clear();
        host->port.takeWritten();
        view->setCurrentCell(5, 5);  // output 4, input 4: inhibited in a new database
        view->runTool(QLatin1String(key));
        EXPECT_TRUE(host->port.takeWritten().isEmpty());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].title, QStringLiteral("Control Error"));
        EXPECT_EQ(messages()[0].icon, Ui::Icon::Exclamation);
        EXPECT_EQ(messages()[0].text, QStringLiteral("Action Not Allowed On Inhibited Crosspoint"));
        EXPECT_EQ(at(4, 4), Picture::RedDot);
    }
    // No crosspoint current: nothing at all.
    host->ui.messages.clear();
    view->setCurrentCell(1, 5);
    view->runTool(QStringLiteral("ID_Take"));
    view->runTool(QStringLiteral("ID_ToggleInhibit"));
    EXPECT_TRUE(host->port.takeWritten().isEmpty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(XmapViewTest, DemonstrationModeShowsTheActionAtOnce)
{
    open();
    host->sys.m.DemoMode = 1;
    view->setCurrentCell(4, 6);
    view->runTool(QStringLiteral("ID_Call"));
    EXPECT_EQ(host->port.takeWritten(), bytes({0xFD, 0x06, 0x01, 0x02, 0x00, 0x04, 0x00, 0x0C, 0xFF}));
    EXPECT_EQ(at(3, 5), Picture::BlueDot);
    EXPECT_EQ(host->sys.m.XpointMap.at(3, 5), 1);

    view->runTool(QStringLiteral("ID_Call"));  // breaks it again
    EXPECT_EQ(host->port.takeWritten().at(1), 0x04);
    EXPECT_EQ(at(3, 5), Picture::None);
    EXPECT_EQ(host->sys.m.XpointMap.at(3, 5), 0);

    view->runTool(QStringLiteral("ID_Take"));
    EXPECT_EQ(at(3, 5), Picture::GreenDot);
    view->setCurrentCell(4, 7);
    view->runTool(QStringLiteral("ID_PriorityListen"));
    EXPECT_EQ(at(3, 6), Picture::BlueP);  // a priority listen is not a call
    EXPECT_EQ(host->sys.m.XpointMap.at(3, 6), 1);
    EXPECT_TRUE(messages().empty());
}

// ---- The inhibit toggle.

TEST_F(XmapViewTest, ToggleInhibitOnFreeCellStoresTheFlag)
{
    open();
    TableCursor& rs = *host->sys.m.StationsRs;
    ASSERT_TRUE(rs.seek(10));
    view->setCurrentCell(4, 6);  // output 3, input 5

    view->runTool(QStringLiteral("ID_ToggleInhibit"));
    EXPECT_EQ(at(3, 5), Picture::RedDot);
    QString expected = QString(64, QLatin1Char('0'));
    expected[2] = QLatin1Char('1');  // its own input, as a new database has it
    expected[4] = QLatin1Char('1');
    EXPECT_EQ(host->stored(3, QStringLiteral("Inhibits")).toString(), expected);
    EXPECT_EQ(rs.intValue(QStringLiteral("StationNum")), 10);

    view->runTool(QStringLiteral("ID_ToggleInhibit"));
    EXPECT_EQ(at(3, 5), Picture::None);
    expected[4] = QLatin1Char('0');
    EXPECT_EQ(host->stored(3, QStringLiteral("Inhibits")).toString(), expected);
    EXPECT_EQ(rs.intValue(QStringLiteral("StationNum")), 10);
    EXPECT_TRUE(messages().empty());
    // Inhibits reach the switcher only through "ID_SendInhibits".
    EXPECT_TRUE(host->port.takeWritten().isEmpty());
}

TEST_F(XmapViewTest, ToggleInhibitIsRefusedOnAnExistingCrosspoint)
{
    open();
    connect(3, 5, 0);  // green
    connect(6, 2, 1);  // blue
    const QString before3 = host->stored(3, QStringLiteral("Inhibits")).toString();
    const QString before6 = host->stored(6, QStringLiteral("Inhibits")).toString();
    for (auto [row, col] : {std::pair{4, 6}, std::pair{7, 3}}) {
        host->ui.messages.clear();
        view->setCurrentCell(row, col);
        view->runTool(QStringLiteral("ID_ToggleInhibit"));
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].title, QStringLiteral("Control Error"));
        EXPECT_EQ(messages()[0].text, QStringLiteral("Inhibit Not Possible With Existing Crosspoint"));
    }
    EXPECT_EQ(at(3, 5), Picture::GreenDot);
    EXPECT_EQ(at(6, 2), Picture::BlueDot);
    EXPECT_EQ(host->stored(3, QStringLiteral("Inhibits")).toString(), before3);
    EXPECT_EQ(host->stored(6, QStringLiteral("Inhibits")).toString(), before6);
}

TEST_F(XmapViewTest, ToggleInhibitFillsUpAShortFlagString)
{
    open();
    host->store(9, QStringLiteral("Inhibits"), QStringLiteral("0000"));
    view->setCurrentCell(10, 12);  // output 9, input 11
    view->runTool(QStringLiteral("ID_ToggleInhibit"));
    QString expected(64, QLatin1Char('0'));
    expected[10] = QLatin1Char('1');
    EXPECT_EQ(host->stored(9, QStringLiteral("Inhibits")).toString(), expected);
    EXPECT_EQ(at(9, 11), Picture::RedDot);
}

// ---- The other tools, the window.

TEST_F(XmapViewTest, ToolbarHasTheToolsInBandOrder)
{
    open();
    struct Expected {
        const char* key;
        const char* caption;
        const char* description;
    };
    const Expected tools[] = {
        {"ID_Take", "&Take Pgm", "Take Current Crosspoint Selection"},
        {"ID_Sum", "&Sum Pgm", "Sum On or Off Current Source Selection"},
        {nullptr, nullptr, nullptr},
        {"ID_Call", "&Call", "Establish Or Break A Station Call"},
        {"ID_PriorityListen", "&Priority Listen",
         "Establish Or Break A Priority Listen (Not Interupted By A Call)"},
        {nullptr, nullptr, nullptr},
        {"ID_ToggleInhibit", "Toggle &Inhibit", "Establish Or Remove A Crosspoint Inhibit"},
        {nullptr, nullptr, nullptr},
        {"ID_RefreshMap", "&Refresh Map", "Request An Update Of The Crosspoint Map From The Switcher"},
        {"ID_SendInhibits", "Sen&d Inhibits", "Send Inhibit List To Switcher"},
        {"ID_KDTStatus", "KDT Status", "Click To Display Current KDT Output Module Status"},
    };
    const QList<QAction*> shown = view->toolBar()->actions();
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(std::size(tools)));
    for (qsizetype k = 0; k < shown.size(); ++k) {
        const Expected& e = tools[k];
        if (e.key == nullptr) {
            EXPECT_TRUE(shown[k]->isSeparator()) << k;
            continue;
        }
        EXPECT_EQ(shown[k]->data().toString(), QLatin1String(e.key));
        EXPECT_EQ(shown[k]->text(), QLatin1String(e.caption));
        EXPECT_EQ(shown[k]->toolTip(), QLatin1String(e.description));
    }
    QAction* listen = view->tool(QStringLiteral("ID_Listen"));
    ASSERT_NE(listen, nullptr);
    EXPECT_FALSE(shown.contains(listen));
    EXPECT_EQ(listen->text(), QStringLiteral("&Listen"));
    EXPECT_EQ(listen->toolTip(),
              QStringLiteral("Establish Or Break A Listen Crosspoint (Will Be Interupted By A Call)"));
}

TEST_F(XmapViewTest, MapRefreshInhibitSendAndTallyTools)
{
    open();
    host->sys.m.MapComplete = true;
    view->runTool(QStringLiteral("ID_RefreshMap"));
    EXPECT_FALSE(host->sys.m.MapComplete);

    host->port.takeWritten();
    view->runTool(QStringLiteral("ID_SendInhibits"));
    const QByteArray sent = host->port.takeWritten();
    // One 0xF5 frame of 21 bytes per output; output 1 inhibits its own input.
    ASSERT_EQ(sent.size(), 64 * 21);
    EXPECT_EQ(sent.left(21),
              bytes({0xF5, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF}));
    EXPECT_TRUE(host->link().pollEnabled());

    view->runTool(QStringLiteral("ID_KDTStatus"));
    view->runTool(QStringLiteral("ID_Unknown"));
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("ID_KDTStatus")});
    EXPECT_TRUE(messages().empty());
}

TEST_F(XmapViewTest, WindowLooksResizingAndPlacement)
{
    open();
    EXPECT_EQ(view->objectName(), QStringLiteral("frmXmap"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Crosspoint Map"));
    EXPECT_TRUE(QFontInfo(view->grid()->font()).fixedPitch());
    EXPECT_EQ(view->model().cellBackground(2, 2), view->model().cellBackground(3, 5));
    EXPECT_EQ(view->model().cellBackground(4, 2), QColor(254, 255, 244));
    EXPECT_EQ(view->model().cellBackground(5, 9), QColor(254, 255, 244));
    EXPECT_EQ(view->model().cellBackground(6, 2), view->model().cellBackground(2, 2));
    EXPECT_NE(view->model().cellBackground(2, 2), QColor(254, 255, 244));

    view->show();
    EXPECT_EQ(host->placed, QStringList{QStringLiteral("Xmap")});

    // The grid fills the view between the toolbar (with the "last known
    // state" caption under it: the host's switcher has not answered) and the
    // legend...
    view->resize(800, 600);
    ASSERT_TRUE(view->lastKnownCaption()->isVisible());
    const int top = view->toolBar()->height() + view->lastKnownCaption()->height();
    const int legend = view->legend()->height();
    ASSERT_GT(legend, 0);
    EXPECT_EQ(view->grid()->geometry(), QRect(0, top, 800, 600 - top - legend));
    EXPECT_EQ(view->legend()->geometry(), QRect(0, 600 - legend, 800, legend));
    // ...until the view is smaller than 1400 x 600 twips.
    view->resize(90, 300);
    EXPECT_EQ(view->grid()->geometry(), QRect(0, top, 800, 600 - top - legend));
    // The legend's words wrap into more rows in a narrower view (whose
    // toolbar shows icons alone).
    view->resize(300, 300);
    const int narrowLegend = view->legend()->height();
    EXPECT_GT(narrowLegend, legend);
    const int narrowTop = view->toolBar()->height() + view->lastKnownCaption()->height();
    EXPECT_EQ(view->grid()->geometry(), QRect(0, narrowTop, 300, 300 - narrowTop - narrowLegend));

    // A click makes a crosspoint current; the keys move it.
    XmapGrid* grid = view->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(2, 4)).center());
    EXPECT_EQ(view->currentRow(), 4);
    EXPECT_EQ(view->currentCol(), 6);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(view->currentCol(), 7);
    // The access key of a caption runs its tool: Alt+C calls on output 3, input 6.
    view->activateWindow();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    host->port.takeWritten();
    QTest::keyClick(grid, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(host->port.takeWritten(), bytes({0xFD, 0x06, 0x01, 0x02, 0x00, 0x05, 0x00, 0x0D, 0xFF}));

    view->close();
    EXPECT_EQ(host->saved, QStringList{QStringLiteral("Xmap")});
}

// ---- Explaining the map: tips, accessible names, legend, highlight.

TEST_F(XmapViewTest, EveryCellNamesItsOutputInputAndState)
{
    open();
    host->store(5, QStringLiteral("Label"), QStringLiteral("Cam 1"));
    host->store(3, QStringLiteral("InLabel"), QStringLiteral("TD Mic"));
    view->updateXmapAlphas();
    view->updateXmapInhibits();
    const XmapModel& m = view->model();
    auto tip = [&](int o, int i) { return m.index(o - 1, i - 1).data(Qt::ToolTipRole).toString(); };
    auto state = [&](int o, int i) {
        return m.index(o - 1, i - 1).data(Qt::AccessibleDescriptionRole).toString();
    };

    EXPECT_EQ(tip(5, 3), QStringLiteral("Output 5 Cam 1 \u2190 Input 3 TD Mic: none"));
    EXPECT_EQ(m.index(4, 2).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Output 5 Cam 1, Input 3 TD Mic"));
    EXPECT_EQ(tip(3, 3), QStringLiteral("Output 3 Sta. 003 \u2190 Input 3 TD Mic: inhibited"));

    // What the switcher reports, and what the view itself asked for.
    connect(5, 3, 0);
    EXPECT_EQ(tip(5, 3), QStringLiteral("Output 5 Cam 1 \u2190 Input 3 TD Mic: talk"));
    struct Case {
        const char* tool;
        int mode;  // the mode byte the switcher then reports
        Picture picture;
        const char* word;
    };
    const Case cases[] = {
        {"ID_Take", 0, Picture::GreenDot, "talk"},
        {"ID_Sum", 0, Picture::GreenDot, "listen/sum"},
        {"ID_Call", 1, Picture::BlueDot, "call"},
        {"ID_PriorityListen", 1, Picture::BlueP, "priority listen"},
    };
    for (const Case& c : cases) {
        view->setCurrentCell(7, 9);  // output 6, input 8
        view->runTool(QLatin1String(c.tool));
        EXPECT_EQ(at(6, 8), Picture::None) << c.tool;  // nothing shown before the switcher answers
        connect(6, 8, c.mode);
        EXPECT_EQ(at(6, 8), c.picture) << c.tool;
        EXPECT_EQ(state(6, 8), QLatin1String(c.word)) << c.tool;
        EXPECT_TRUE(tip(6, 8).endsWith(QLatin1String(": ") + QLatin1String(c.word))) << c.tool;
        // Broken by the switcher: the view forgets what it was.
        host->sys.m.XpointMap.at(6, 8) = 0;
        emit host->sys.live.mapChanged(6, 0);
        EXPECT_EQ(state(6, 8), QStringLiteral("none"));
    }
    // A mode 1 crosspoint the view did not make shows as today's blue ball.
    connect(6, 8, 1);
    EXPECT_EQ(at(6, 8), Picture::BlueDot);
    host->port.takeWritten();
}

// A view too low for 24 rows under the full toolbar and header turns the
// input labels and lowers its rows until 24 fit; only when that is not
// enough does the toolbar give up its captions. A high view keeps
// everything at its full size.
TEST_F(XmapViewTest, AShortViewCompactsItsHeaderThenItsToolbarToShowTwentyFourRows)
{
    open();
    view->show();
    const XmapGrid* grid = view->grid();
    struct Case {
        int height;
        bool turned;
        bool iconsOnly;
    };
    for (const Case& c : {Case{1000, false, false}, Case{600, true, false}, Case{546, true, true}}) {
        SCOPED_TRACE(c.height);
        view->resize(800, c.height);
        EXPECT_EQ(view->toolBar()->toolButtonStyle(),
                  c.iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(grid->layout().turnedLabels, c.turned);
        EXPECT_EQ(grid->gridRowHeight(0), c.turned ? 52 : 120);
        EXPECT_GE(grid->viewport()->height(), 24 * grid->layout().row);
        EXPECT_GE(grid->layout().row, c.turned ? 15 : 20);
        EXPECT_EQ(view->legend()->geometry().bottom(), view->height() - 1);
        EXPECT_EQ(grid->geometry().bottom() + 1, view->legend()->y());
    }
}

// However narrow the view, each word of the legend shows whole: the entries
// wrap into more rows.
TEST_F(XmapViewTest, TheLegendWrapsSoThatNoWordIsCut)
{
    open();
    view->show();
    // Preset mode adds the marks of the selected changes.
    for (const bool preset : {false, true}) {
        host->presetMode().setOn(preset);
        for (int width : {1200, 520, 260}) {
            SCOPED_TRACE(width);
            SCOPED_TRACE(preset);
            view->resize(width, 700);
            const QRect strip = view->legend()->rect();
            for (const QLabel* l : view->legend()->findChildren<QLabel*>(QStringLiteral("XmapLegendEntry"))) {
                if (!l->isVisibleTo(view.get())) continue;  // the preset's marks outside the mode
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
                const QRect shown(l->mapTo(view->legend(), QPoint(0, 0)), l->size());
                EXPECT_TRUE(strip.contains(shown)) << l->text().toStdString();
            }
        }
    }
}

TEST_F(XmapViewTest, TheLegendExplainsEveryBallAndTheHeadersFollowTheMouse)
{
    open();
    QStringList words;
    QList<Picture> pictures;
    for (const auto& [picture, word] : XmapLegend::entries()) {
        pictures << picture;
        words << word;
    }
    EXPECT_EQ(pictures,
              (QList<Picture>{Picture::GreenDot, Picture::BlueDot, Picture::BlueP, Picture::RedDot}));
    EXPECT_EQ(words, (QStringList{QStringLiteral("talk or listen/sum"), QStringLiteral("call"),
                                  QStringLiteral("priority listen"), QStringLiteral("inhibited")}));
    // ...and the marks of takes waiting for the switcher or not confirmed by it.
    QStringList shown;
    for (const QLabel* l : view->legend()->findChildren<QLabel*>(QStringLiteral("XmapLegendEntry")))
        shown << l->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("take pending")));
    EXPECT_TRUE(shown.contains(QStringLiteral("take not confirmed by the switcher")));
    EXPECT_TRUE(shown.contains(QStringLiteral("made, though inhibited")));
    // ...and, in Preset mode, the marks of the changes selected and not yet taken.
    EXPECT_TRUE(shown.contains(QStringLiteral("selected")));
    for (const QLabel* l : view->legend()->findChildren<QLabel*>(QStringLiteral("XmapLegendEntry"))) {
        if (l->text() != QLatin1String("selected")) continue;
        const QString tip = l->parentWidget()->toolTip();
        EXPECT_TRUE(tip.contains(QStringLiteral("selected in the preset, not yet taken")))
            << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("an inhibit or a lock would refuse it now")))
            << tip.toStdString();
    }
    EXPECT_FALSE(view->legend()->selectionEntriesShown());
    host->presetMode().setOn(true);
    EXPECT_TRUE(view->legend()->selectionEntriesShown());
    host->presetMode().setOn(false);

    view->resize(800, 600);
    view->show();
    XmapGrid* grid = view->grid();
    const QPoint over = grid->visualRect(grid->model()->index(3, 6)).center();
    QTest::mouseMove(grid->viewport(), over);
    EXPECT_EQ(grid->outputHeader()->hoverSection(), 3);
    EXPECT_EQ(grid->inputHeader()->hoverSection(), 6);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(grid->viewport(), &leave);
    EXPECT_EQ(grid->outputHeader()->hoverSection(), -1);
    EXPECT_EQ(grid->inputHeader()->hoverSection(), -1);
}

TEST_F(XmapViewTest, FitAndZoomScaleTheGridAndAreKeptWithThePlacement)
{
    open();
    view->resize(667, 600);
    view->show();
    XmapGrid* grid = view->grid();
    EXPECT_EQ(view->zoom(), 1.0);
    EXPECT_EQ(grid->gridColumnWidth(2), 20);

    // Ctrl+0: every one of the 64 x 64 cells in view, no scrolling left.
    view->activateWindow();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_LT(view->zoom(), 1.0);
    const int width = grid->gridColumnWidth(0) + grid->gridColumnWidth(1) + 64 * grid->gridColumnWidth(2);
    const int height = grid->gridRowHeight(0) + grid->gridRowHeight(1) + 64 * grid->gridRowHeight(2);
    EXPECT_LE(width, grid->viewport()->width() + grid->verticalHeader()->width());
    EXPECT_LE(height, grid->viewport()->height() + grid->horizontalHeader()->height());
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
    // A larger grid would not fit.
    const double fit = view->zoom();
    view->setZoom(fit + 0.05);
    EXPECT_GT(grid->verticalScrollBar()->maximum(), 0);

    // Ctrl++ and Ctrl+- step by a quarter, within the limits.
    view->setZoom(1.0);
    QTest::keyClick(grid, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
    EXPECT_EQ(grid->gridColumnWidth(2), 25);
    QTest::keyClick(grid, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 0.8);
    EXPECT_EQ(grid->gridColumnWidth(2), 16);
    EXPECT_EQ(view->legend()->zoomText(), QStringLiteral("80 %"));
    for (int k = 0; k < 20; ++k) view->runTool(QStringLiteral("ID_ZoomOut"));
    EXPECT_DOUBLE_EQ(view->zoom(), FrmXmap::kMinZoom);

    // Closing keeps the zoom with the placement; the next view opens at it.
    view->setZoom(fit);
    view->close();
    view.reset();
    host->ui.view = nullptr;
    view = std::make_unique<FrmXmap>(*host);
    host->ui.view = view.get();
    EXPECT_NEAR(view->zoom(), fit, 0.005);
    EXPECT_EQ(view->legend()->zoomText(), QString::number(std::lround(fit * 100)) + QStringLiteral(" %"));
}

// ---- In the main window.

class XmapInMainWindow : public FrmMainTest {};

TEST_F(XmapInMainWindow, OpensAtStartUpAndRepaintsWhatTheSwitcherReports)
{
    frm->start();
    FrmXmap* map = frm->xmapView();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->objectName(), QStringLiteral("frmXmap"));
    EXPECT_TRUE(sys.isViewOpen(QStringLiteral("frmXmap")));
    EXPECT_EQ(map->model().channels(), 64);

    // Output 2 reports input 7 connected.
    port->receive(bytes(
        {0xF3, 0x00, 0x00, 0x01, 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0xFF}));
    frm->link().decodeTick();
    EXPECT_EQ(map->model().picture(2, 7), Picture::GreenDot);

    frm->childWindow(QStringLiteral("frmXmap"))->close();
    EXPECT_EQ(frm->xmapView(), nullptr);
    EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmXmap")));
    emit sys.live.mapChanged(2, 0);  // nothing to repaint, nothing breaks

    frm->runCommand(QStringLiteral("ID_XpointMap"));
    ASSERT_NE(frm->xmapView(), nullptr);
    // A new opening builds the grid afresh from the live map.
    EXPECT_EQ(frm->xmapView()->model().picture(2, 7), Picture::GreenDot);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
