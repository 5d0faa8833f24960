// The once-a-second poll and the link status, as sequences of events: 't' a
// poll tick, 'a' the answer 0xEB arrives, 'd' the port reports its transmit
// buffer drained; on a line that holds written bytes back ('stall'), 'w' a
// take command is written and 'c' the line carries everything written.
#include "SerialFixture.h"

#include "serial/LinkText.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"

namespace {

struct Start {
    bool portOpen = true;
    bool linkUp = true;
    bool mapComplete = true;
    bool tallyReceived = true;
    bool txBusy = false;
    bool stall = false;
};

struct Case {
    const char* name;
    Start start;
    const char* events;
    QByteArray written;  // every poll byte, in order
    const char* misses;  // LinkState[2] after each event
    bool upAtEnd;
    QStringList statusTexts;  // texts set while the events ran
};

const QString kDown = QStringLiteral("Not Connected - COM 2");
const QString kUp = QStringLiteral("Connected - COM 2  (57600, 8, N, 1)");

QByteArray repeat(int b, int n) { return QByteArray(n, static_cast<char>(b)); }

class LinkSupervision : public SerialTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LinkSupervision, PollsCountsAndShowsTheLink)
{
    const Case& c = GetParam();
    SwitcherLink link(sys);
    if (c.start.linkUp) link.setLinkStatus(true);
    if (!c.start.portOpen) port.close();
    sys.m.MapComplete = c.start.mapComplete;
    sys.m.TallyReceived = c.start.tallyReceived;
    port.stallWrites = c.start.stall;
    if (c.start.txBusy) {
        sys.m.TxBusy = true;
        port.setDrainedNotice(true);
    }
    ui.statusTexts.clear();

    QString misses;
    for (const char* e = c.events; *e; ++e) {
        switch (*e) {
        case 't': link.pollTick(); break;
        case 'a': port.receive(bytes({0xEB})); break;
        case 'd': port.drain(); break;
        case 'w': SendTakeCommand(sys, 1, 1, 132); break;
        case 'c': port.carryAll(); break;
        }
        misses += QString::number(sys.m.LinkState[2]);
    }
    EXPECT_EQ(port.takeWritten(), c.written);
    EXPECT_EQ(misses, QLatin1String(c.misses));
    EXPECT_EQ(sys.m.LinkState[0], c.upAtEnd ? 1 : 0);
    EXPECT_EQ(ui.statusTexts, c.statusTexts);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LinkSupervision,
    ::testing::Values(
        Case{"PortClosedPollsNothing", {.portOpen = false}, "ttt", {}, "000", true, {}},
        Case{"TxBusyPausesUntilDrained", {.txBusy = true}, "ttdt", repeat(0xED, 1), "0001", true, {}},
        Case{"ThreeUnansweredStatusPollsBringTheLinkDown", {}, "ttt", repeat(0xED, 3), "120", false, {kDown}},
        Case{"AlternatingAnswersKeepItUp", {}, "tatatatat", repeat(0xED, 5), "101010101", true, {}},
        // Map and tally requests go unanswered like status polls do: a
        // switcher silent after its map, or after one stray frame while
        // down, is not taken for connected.
        Case{"ThreeUnansweredMapRequestsBringTheLinkDown",
             {.mapComplete = false},
             "tttt",
             repeat(0xE5, 4),
             "1200",
             false,
             {kDown}},
        Case{"ThreeUnansweredTallyRequestsBringTheLinkDown",
             {.tallyReceived = false},
             "tttt",
             repeat(0xE4, 4),
             "1200",
             false,
             {kDown}},
        Case{"AnsweredMapRequestsKeepItUp",
             {.mapComplete = false},
             "tatata",
             repeat(0xE5, 3),
             "101010",
             true,
             {}},
        Case{"ADownLinkAsksForTheMapQuietly",
             {.linkUp = false, .mapComplete = false},
             "ttt",
             repeat(0xE5, 3),
             "000",
             false,
             {}},
        Case{"ADownLinkKeepsPollingQuietly", {.linkUp = false}, "ttt", repeat(0xED, 3), "000", false, {}},
        Case{"AnAnswerBringsItBackUp", {.linkUp = false}, "tta", repeat(0xED, 2), "000", true, {kUp}},
        // A poll that has not left the line yet cannot have been answered:
        // no further poll is sent and nothing more is counted until it has.
        Case{"APollStillOnTheLineIsNotCountedAgain",
             {.stall = true},
             "tttctct",
             repeat(0xED, 3),
             "1111220",
             false,
             {kDown}},
        // Behind a command still on the line the poll stays quiet; it goes
        // once the line has carried the command's last byte.
        Case{"APollWaitsUntilACommandHasLeftTheLine",
             {.stall = true},
             "wttctt",
             bytes({0xFD, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xED}),
             "000011",
             true,
             {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

using Link = SerialTest;

TEST_F(Link, AChunkOfAnswersOnlyAddsNothingAndLeavesTheDecodeTimerOff)
{
    SwitcherLink link(sys);
    link.decodeTick();
    ASSERT_FALSE(link.decodeTimerActive());
    port.receive(bytes({0xEB, 0xEB}));
    EXPECT_EQ(sys.m.LinkState[0], 1);
    EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());
    EXPECT_FALSE(link.decodeTimerActive());
    EXPECT_EQ(ui.statusTexts, QStringList{kUp});
    link.setLinkStatus(true);  // already up: no new text
    EXPECT_EQ(ui.statusTexts.size(), 1);

    // Garbage is still the switcher being heard; an 0xEB inside it is taken out.
    link.setLinkStatus(false);
    port.receive(bytes({0x41, 0xEB, 0x42}));
    EXPECT_EQ(sys.m.LinkState[0], 1);
    EXPECT_TRUE(link.decodeTimerActive());
    EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());  // the stray run went in the receive event's step
}

TEST_F(Link, OpensTheConfiguredDeviceAndLosesItWhenItGoes)
{
    port.close();
    SwitcherLink link(sys);
    sys.m.ComDevice.clear();
    ASSERT_TRUE(link.open());
    EXPECT_EQ(port.openedDevice, QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(ui.lastStatus(), kDown);
    EXPECT_FALSE(port.armed());
    link.close();
    sys.m.ComDevice = QStringLiteral("/tmp/switcher");
    ASSERT_TRUE(link.open());
    EXPECT_EQ(port.openedDevice, QStringLiteral("/tmp/switcher"));

    // Where "COM Device" chooses the device, the texts name it.
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 2 on /tmp/switcher"));
    link.setLinkStatus(true);
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Connected - COM 2 on /tmp/switcher  (57600, 8, N, 1)"));
    port.loseDevice();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 2 on /tmp/switcher"));
    link.pollTick();
    EXPECT_TRUE(port.takeWritten().isEmpty());

    port.refuseOpen = true;
    EXPECT_FALSE(link.open());
    EXPECT_EQ(CommErrorText(2),
              QStringLiteral("Comm: 2 is either in use by another program or unavailable.") + QChar(13) +
                  QStringLiteral("Please select another comm port and restart Orv Intercom Control"));
}

TEST_F(Link, ASingleSendSwitchesThePollOnAgainOnceTheLineHasCarriedItsTables)
{
    SwitcherLink link(sys);
    port.stallWrites = true;
    link.sendWithPollOff([&] { DownloadInhibitTable(sys, 9999); });
    const qint64 table = port.bytesPending();
    ASSERT_GT(table, 64);
    EXPECT_FALSE(link.pollEnabled());
    port.carry(table - 1);
    EXPECT_FALSE(link.pollEnabled());
    port.carry(1);
    EXPECT_TRUE(link.pollEnabled());
    EXPECT_FALSE(sys.m.TxBusy);

    // A session that switches the poll off meanwhile keeps it off.
    link.sendWithPollOff([&] { DownloadInhibitTable(sys, 9999); });
    link.setPollEnabled(false);
    port.carryAll();
    EXPECT_FALSE(link.pollEnabled());

    // On an idle line (nothing written) the poll is on again at once.
    port.stallWrites = false;
    link.sendWithPollOff([] {});
    EXPECT_TRUE(link.pollEnabled());
}

// The remedy for a device the user may not open follows the device's own
// group and mode, and names the user by login name.
TEST(PermissionAdvice, JoinTheGroupOrAUdevRuleForADeviceOfRoot)
{
    DeviceAccess dialout{QStringLiteral("/dev/ttyUSB0"),
                         QStringLiteral("ttyUSB0"),
                         QStringLiteral("root"),
                         QStringLiteral("dialout"),
                         0660,
                         QStringLiteral("alice"),
                         {},
                         false};
    EXPECT_EQ(LinkText::permissionAdvice(dialout),
              QStringLiteral("The device belongs to the group \"dialout\". Add your user to it (sudo adduser "
                             "alice dialout); the membership counts from your next login. Then choose the "
                             "device in File > Serial Port."));

    const QChar CR(13);
    DeviceAccess rootOnly{QStringLiteral("/dev/serial/by-id/usb-FTDI_A10K-if00-port0"),
                          QStringLiteral("ttyUSB1"),
                          QStringLiteral("root"),
                          QStringLiteral("root"),
                          0600,
                          QStringLiteral("alice"),
                          {},
                          false};
    const QString udev =
        QStringLiteral(
            "The device belongs to root:root with mode 0600: it is not meant for ordinary users. Give "
            "it a group for serial lines with a udev rule, for example the line") +
        CR + QStringLiteral("SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB1\", GROUP=\"dialout\", MODE=\"0660\"") +
        CR +
        QStringLiteral(
            "in /etc/udev/rules.d/50-orvtolk-serial.rules, then \"sudo udevadm trigger\" (or plug the "
            "adapter in again) and \"sudo adduser alice dialout\"; the membership counts from your "
            "next login.");
    EXPECT_EQ(LinkText::permissionAdvice(rootOnly), udev);
    // A group that the mode gives nothing is no remedy either.
    DeviceAccess groupless = dialout;
    groupless.mode = 0600;
    groupless.kernelName = QStringLiteral("ttyUSB1");
    EXPECT_TRUE(
        LinkText::permissionAdvice(groupless).contains(QStringLiteral("not meant for ordinary users")));
    EXPECT_TRUE(LinkText::permissionAdvice(groupless).contains(QStringLiteral("KERNEL==\"ttyUSB1\"")));
}

// A user in dialout already is not told to join it; a pseudo-terminal (its
// kernel name a number) gets no udev rule, only its maker's user.
TEST(PermissionAdvice, AMemberIsNotToldToJoinAndAPseudoTerminalGetsNoUdevRule)
{
    DeviceAccess rootOnly{QStringLiteral("/dev/ttyUSB1"),
                          QStringLiteral("ttyUSB1"),
                          QStringLiteral("root"),
                          QStringLiteral("root"),
                          0600,
                          QStringLiteral("orvtolk"),
                          {},
                          false};
    rootOnly.userGroups = {QStringLiteral("orvtolk"), QStringLiteral("dialout")};
    const QString rule = LinkText::permissionAdvice(rootOnly);
    EXPECT_TRUE(rule.contains(QStringLiteral("KERNEL==\"ttyUSB1\""))) << rule.toStdString();
    EXPECT_FALSE(rule.contains(QStringLiteral("adduser"))) << rule.toStdString();
    EXPECT_TRUE(rule.contains(QStringLiteral("orvtolk is in dialout already"))) << rule.toStdString();

    DeviceAccess member{QStringLiteral("/dev/ttyUSB0"),
                        QStringLiteral("ttyUSB0"),
                        QStringLiteral("root"),
                        QStringLiteral("dialout"),
                        0660,
                        QStringLiteral("alice"),
                        {},
                        false};
    member.userGroups = {QStringLiteral("alice"), QStringLiteral("dialout")};
    EXPECT_FALSE(LinkText::permissionAdvice(member).contains(QStringLiteral("adduser")));

    DeviceAccess pts{QStringLiteral("/run/switcher"),
                     QStringLiteral("10"),
                     QStringLiteral("root"),
                     QStringLiteral("tty"),
                     0600,
                     QStringLiteral("orvtolk"),
                     {},
                     false};
    pts.userGroups = {QStringLiteral("orvtolk"), QStringLiteral("dialout")};
    pts.pseudoTerminal = true;
    const QString advice = LinkText::permissionAdvice(pts);
    EXPECT_FALSE(advice.contains(QStringLiteral("KERNEL=="))) << advice.toStdString();
    EXPECT_FALSE(advice.contains(QStringLiteral("adduser"))) << advice.toStdString();
    EXPECT_TRUE(advice.contains(QStringLiteral("sudo chown orvtolk /run/switcher"))) << advice.toStdString();
}

}  // namespace
