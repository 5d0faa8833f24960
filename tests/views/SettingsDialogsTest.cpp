// File's settings dialogs and the about view's setup rows: the serial port
// dialog lists the devices and reopens the real link on a pseudo-terminal
// at once; the panel service dialog checks what is typed and moves the
// listener; the Ember+ provider's dialog opens it at once; the about view names the device, the version and
// the folder.
#include "FrmMainFixture.h"
#include "support/FreePort.h"

#include "app/Reconfigure.h"
#include "app/StartUp.h"
#include "app/Version.h"
#include "core/ErrorText.h"
#include "ember/EmberProvider.h"
#include "net/FaceList.h"
#include "panel/PanelService.h"
#include "serial/SwitcherLink.h"
#include "support/MosquittoBroker.h"
#include "support/RecordingUi.h"
#include "support/TestPty.h"
#include "views/dialogs/EmberSettingsDialog.h"
#include "views/dialogs/FrmTolkAbout.h"
#include "views/dialogs/MqttSettingsDialog.h"
#include "views/dialogs/PanelSettingsDialog.h"
#include "views/dialogs/SerialPortDialog.h"
#include "views/dialogs/WebTokensDialog.h"
#include "web/WebService.h"

#include <QComboBox>
#include <QTableWidget>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

class SerialPortDialogTest : public ::testing::Test {
protected:
    SerialPortDialogTest()
    {
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"),
                     folder.file(QStringLiteral("none")));
        ini.save();
        sys.ui = &ui;
        rt = std::make_unique<Runtime>(sys);  // the QSerialPort implementation
        StartUp(*rt, folder.path());
        rt->link().setPollEnabled(false);  // the test polls by hand
        ui.messages.clear();
    }
    ~SerialPortDialogTest() override { ShutDown(*rt); }

    TestFolder folder;
    RecordingUi ui;
    System sys;
    std::unique_ptr<Runtime> rt;
};

TEST_F(SerialPortDialogTest, ListsTheDevicesAndReopensTheLinkOnTheChosenOneAtOnce)
{
    TestPty pty;
    ASSERT_FALSE(pty.device.isEmpty());
    const QList<SerialDeviceInfo> present = {
        {QStringLiteral("/dev/ttyS0"), QString(), QString(), QString(), false, QString()},
        {pty.device, QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), QStringLiteral("A10K4XYZ"),
         true, QString()},
    };
    SerialPortDialog dialog(
        sys.m, [this](const QString& d) { return ChooseSerialDevice(*rt, d); }, [&] { return present; });
    dialog.show();

    // Every device with its details, USB adapters marked as such.
    QTreeWidget* list = dialog.deviceList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QTreeWidgetItem* usb = list->findItems(pty.device, Qt::MatchExactly, 0).value(0);
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->text(1), QStringLiteral("USB adapter"));
    EXPECT_EQ(usb->text(2), QStringLiteral("FT232R USB UART"));
    EXPECT_EQ(usb->text(3), QStringLiteral("FTDI"));
    EXPECT_EQ(usb->text(4), QStringLiteral("A10K4XYZ"));
    EXPECT_EQ(list->findItems(QStringLiteral("/dev/ttyS0"), Qt::MatchExactly, 0).value(0)->text(1),
              QStringLiteral("serial port"));
    // The field starts with the device in use, and keeps it when the list
    // takes the focus; a row chosen fills it.
    EXPECT_EQ(dialog.deviceField()->text(), folder.file(QStringLiteral("none")));
    dialog.activateWindow();
    list->setFocus();
    QTest::qWait(20);
    EXPECT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(dialog.deviceField()->text(), folder.file(QStringLiteral("none")));
    list->setCurrentItem(usb);
    EXPECT_EQ(dialog.deviceField()->text(), pty.device);

    QTest::mouseClick(dialog.openButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(sys.m.ComDevice, pty.device);
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 1 on ") + pty.device);
    // The link runs on the new line: the poll asks for the map, the
    // switcher's answer brings the link up.
    rt->link().pollTick();
    EXPECT_EQ(pty.read(2000), QByteArray(1, static_cast<char>(0xE5)));
    ASSERT_EQ(::write(pty.master, "\xEB", 1), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sys.m.LinkState[0] == 1; }, 2000));
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Connected - COM 1 on %1  (57600, 8, N, 1)").arg(pty.device));
}

// A device that does not open (none by that name, a file that is no serial
// line) leaves the link running on the device in use and the stored device
// as it was; the message gives the system's reason and asks for no restart.
TEST_F(SerialPortDialogTest, AFailedOpenKeepsTheLinkAndTheStoredDevice)
{
    TestPty pty;
    ASSERT_FALSE(pty.device.isEmpty());
    SerialPortDialog dialog(
        sys.m, [this](const QString& d) { return ChooseSerialDevice(*rt, d); },
        [] { return QList<SerialDeviceInfo>{}; });
    dialog.show();
    EXPECT_EQ(dialog.deviceList()->topLevelItemCount(), 0);
    // The good one first: it switches and is stored.
    dialog.deviceField()->setText(pty.device);
    ASSERT_TRUE(dialog.openChosen());
    EXPECT_EQ(sys.m.ComDevice, pty.device);
    ASSERT_EQ(::write(pty.master, "\xEB", 1), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.LinkState[0] == 1; }, 2000));

    const QString notATty = folder.file(QStringLiteral("notes.txt"));
    {
        QFile f(notATty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString device;
        QString advice;
    };
    const Case cases[] = {
        {QStringLiteral("/dev/orv-no-such-device"),
         QStringLiteral(
             "There is no such device: check the name, or choose one of the devices listed (plug the "
             "adapter in and choose Refresh).")},
        {notATty, QStringLiteral("It may not be a serial device: choose one of the devices listed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        ui.messages.clear();
        dialog.show();
        dialog.deviceField()->setText(c.device);
        EXPECT_FALSE(dialog.openChosen());
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(ui.messages.size(), 1u);
        const QString text = ui.messages[0].text;
        EXPECT_EQ(ui.messages[0].title, QStringLiteral("Comm Error"));
        EXPECT_TRUE(text.startsWith(c.device + QStringLiteral(" cannot be opened: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.advice)) << text.toStdString();
        EXPECT_TRUE(
            text.endsWith(QStringLiteral("The link stays on COM 1 on %1, as before.").arg(pty.device)));
        EXPECT_FALSE(text.contains(QStringLiteral("restart"), Qt::CaseInsensitive));
        // Nothing moved: the same port, still connected, the same device stored.
        EXPECT_EQ(sys.m.ComDevice, pty.device);
        EXPECT_TRUE(sys.port->isOpen());
        EXPECT_EQ(sys.m.LinkState[0], 1);
        EXPECT_EQ(ui.lastStatus(),
                  QStringLiteral("Connected - COM 1 on %1  (57600, 8, N, 1)").arg(pty.device));
    }
    // The system's own words for a missing device.
    EXPECT_TRUE(ui.messages.size() == 1);
    rt->link().pollTick();
    EXPECT_EQ(pty.read(2000), QByteArray(1, static_cast<char>(0xE5)));  // the link still polls
    // An empty field cannot be opened at all.
    dialog.deviceField()->clear();
    EXPECT_FALSE(dialog.openButton()->isEnabled());

    ShutDown(*rt);
    IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
    ini.load();
    EXPECT_EQ(ini.value(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device")), pty.device);
}

// A device that a /dev/serial/by-id name leads to is listed under that name,
// before the others, and that name is what is stored.
TEST_F(SerialPortDialogTest, StableByIdNamesComeFirstAndAreStored)
{
    TestPty pty;
    ASSERT_FALSE(pty.device.isEmpty());
    const QString byId = folder.file(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString stable = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A10K4XYZ-if00-port0");
    ASSERT_TRUE(QFile::link(pty.device, stable));
    QList<SerialDeviceInfo> kernel = {
        {QStringLiteral("/dev/ttyS0"), QString(), QString(), QString(), false, QString()},
        {pty.device, QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), QStringLiteral("A10K4XYZ"),
         true, QString()},
    };
    const QList<SerialDeviceInfo> present = WithStableNames(kernel, byId);
    ASSERT_EQ(present.size(), 2);
    EXPECT_EQ(present[0].path, stable);
    EXPECT_EQ(present[0].kernelPath, pty.device);
    EXPECT_EQ(present[1].path, QStringLiteral("/dev/ttyS0"));

    SerialPortDialog dialog(
        sys.m, [this](const QString& d) { return ChooseSerialDevice(*rt, d); }, [&] { return present; });
    dialog.show();
    ASSERT_EQ(dialog.deviceList()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.deviceList()->topLevelItem(0)->text(0), stable);
    dialog.deviceList()->setCurrentItem(dialog.deviceList()->topLevelItem(0));
    EXPECT_EQ(dialog.deviceField()->text(), stable);
    ASSERT_TRUE(dialog.openChosen());
    EXPECT_EQ(sys.m.ComDevice, stable);
    EXPECT_EQ(ui.lastStatus(), QStringLiteral("Not Connected - COM 1 on ") + stable);
}

// The panel service dialog from the File menu: a mistake is shown and
// blocks OK; OK moves the listener at once and the file gets it at exit.
TEST_F(FrmMainTest, ThePanelServiceDialogMovesTheListenerAtOnceAndTheFileKeepsIt)
{
    frm->start();
    ASSERT_FALSE(rt->panel().isListening());
    frm->runCommand(QStringLiteral("ID_PanelService"));
    auto* dialog = qobject_cast<PanelSettingsDialog*>(frm->dialogs().settingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(frm->dialogs().modalOpen());

    const quint16 free = freePort();
    ASSERT_GT(free, 0);
    dialog->findChild<QCheckBox*>(QStringLiteral("ckSoftPanel"))->setChecked(true);
    dialog->findChild<QSpinBox*>(QStringLiteral("txtIpPort"))->setValue(free);
    auto* bind = dialog->findChild<QLineEdit*>(QStringLiteral("txtBindAddress"));
    bind->setText(QStringLiteral("localhost"));
    EXPECT_EQ(dialog->problem(), QStringLiteral("\"localhost\" is not an IP address."));
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    bind->setText(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(dialog->problem().isEmpty());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(frm->dialogs().settingsDialog(), nullptr);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(rt->panel().isListening());
    EXPECT_EQ(rt->panel().serverPort(), free);
    QTcpSocket panel;
    panel.connectToHost(QHostAddress::LocalHost, free);
    EXPECT_TRUE(panel.waitForConnected(2000));

    frm->close();
    IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
    ini.load();
    const QString section = QStringLiteral("CONFIGURATION");
    EXPECT_EQ(ini.value(section, QStringLiteral("IP Port")), QString::number(free));
    EXPECT_EQ(ini.value(section, QStringLiteral("Softpanel Support")), QStringLiteral("Yes"));
    EXPECT_EQ(ini.value(section, QStringLiteral("IP Bind Address")), QStringLiteral("127.0.0.1"));
}

// The web API's part of the dialog: on/off, port, bind address, allowed
// hosts, and the tokens, made and revoked in a dialog of their own.
TEST_F(FrmMainTest, ThePanelServiceDialogServesTheWebApiAndManagesItsTokens)
{
    frm->start();
    ASSERT_NE(rt->web(), nullptr);
    ASSERT_FALSE(rt->web()->isListening());
    frm->runCommand(QStringLiteral("ID_PanelService"));
    auto* dialog = qobject_cast<PanelSettingsDialog*>(frm->dialogs().settingsDialog());
    ASSERT_NE(dialog, nullptr);
    const quint16 free = freePort();
    ASSERT_GT(free, 0);
    dialog->findChild<QCheckBox*>(QStringLiteral("ckHttpService"))->setChecked(true);
    dialog->findChild<QSpinBox*>(QStringLiteral("txtHttpPort"))->setValue(free);
    auto* hosts = dialog->findChild<QLineEdit*>(QStringLiteral("txtHttpAllowedHosts"));
    hosts->setText(QStringLiteral("desk"));
    EXPECT_EQ(dialog->problem(), QStringLiteral("\"desk\" is not an IP address."));
    hosts->setText(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(dialog->problem().isEmpty());

    QTest::mouseClick(dialog->tokensButton(), Qt::LeftButton);
    auto* tokens = dialog->findChild<WebTokensDialog*>();
    ASSERT_NE(tokens, nullptr);
    tokens->nameField()->setText(QStringLiteral("desk1"));
    tokens->roleField()->setCurrentText(QStringLiteral("operator"));
    QTest::mouseClick(tokens->addButton(), Qt::LeftButton);
    const QString token = tokens->newToken()->text();
    EXPECT_TRUE(token.startsWith(QLatin1String("orv_")));
    ASSERT_EQ(tokens->list()->rowCount(), 1);
    EXPECT_EQ(tokens->list()->item(0, 1)->text(), QStringLiteral("operator"));
    const auto holder = rt->web()->tokens().holder(token.toLatin1());
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->name, QStringLiteral("desk1"));
    tokens->nameField()->setText(QStringLiteral("bad name"));
    QTest::mouseClick(tokens->addButton(), Qt::LeftButton);
    EXPECT_FALSE(tokens->problem().isEmpty());
    EXPECT_EQ(tokens->list()->rowCount(), 1);
    tokens->list()->selectRow(0);
    QTest::mouseClick(tokens->revokeButton(), Qt::LeftButton);
    EXPECT_EQ(tokens->list()->rowCount(), 0);
    EXPECT_FALSE(rt->web()->tokens().holder(token.toLatin1()).has_value());
    tokens->close();

    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(frm->dialogs().settingsDialog(), nullptr);
    ASSERT_TRUE(rt->web()->isListening());
    EXPECT_EQ(rt->web()->serverPort(), free);
    frm->close();
    IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
    ini.load();
    const QString section = QStringLiteral("CONFIGURATION");
    EXPECT_EQ(ini.value(section, QStringLiteral("HTTP Service")), QStringLiteral("Yes"));
    EXPECT_EQ(ini.value(section, QStringLiteral("HTTP Port")), QString::number(free));
    EXPECT_EQ(ini.value(section, QStringLiteral("HTTP Allowed Hosts")), QStringLiteral("127.0.0.1"));
}

// The Ember+ provider's dialog: off in a new run; OK with it on opens the
// listener at once on the loopback address, read only as chosen, and the
// file keeps it at exit.
TEST_F(FrmMainTest, TheEmberProviderDialogOpensTheProviderAtOnceAndTheFileKeepsIt)
{
    frm->start();
    ASSERT_FALSE(rt->ember().isListening());
    frm->runCommand(QStringLiteral("ID_EmberProvider"));
    auto* dialog = qobject_cast<EmberSettingsDialog*>(frm->dialogs().settingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->settings().emberSupport);
    EXPECT_EQ(dialog->settings().port, 9000);

    const quint16 free = freePort();
    ASSERT_GT(free, 0);
    dialog->findChild<QCheckBox*>(QStringLiteral("ckEmber"))->setChecked(true);
    dialog->findChild<QSpinBox*>(QStringLiteral("txtEmberPort"))->setValue(free);
    auto* hosts = dialog->findChild<QLineEdit*>(QStringLiteral("txtEmberAllowedHosts"));
    hosts->setText(QStringLiteral("127.0.0.1, controller"));
    EXPECT_EQ(dialog->problem(), QStringLiteral("\"controller\" is not an IP address."));
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    hosts->setText(QStringLiteral("127.0.0.1"));
    dialog->findChild<QCheckBox*>(QStringLiteral("ckEmberReadOnly"))->setChecked(true);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(frm->dialogs().settingsDialog(), nullptr);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(rt->ember().isListening());
    EXPECT_EQ(rt->ember().serverPort(), free);
    QTcpSocket controller;
    controller.connectToHost(QHostAddress::LocalHost, free);
    EXPECT_TRUE(controller.waitForConnected(2000));

    frm->close();
    IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
    ini.load();
    const QString section = QStringLiteral("CONFIGURATION");
    EXPECT_EQ(ini.value(section, QStringLiteral("Ember Support")), QStringLiteral("Yes"));
    EXPECT_EQ(ini.value(section, QStringLiteral("Ember Port")), QString::number(free));
    EXPECT_EQ(ini.value(section, QStringLiteral("Ember Allowed Hosts")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(section, QStringLiteral("Ember Read Only")), QStringLiteral("Yes"));
    // The bind address was left to its default and stays out of the file.
    EXPECT_FALSE(ini.contains(section, QStringLiteral("Ember Bind Address")));
}

// Enter in a field is OK, as in every dialog.
TEST_F(FrmMainTest, EnterInThePanelServiceDialogAppliesAndClosesIt)
{
    frm->start();
    frm->runCommand(QStringLiteral("ID_PanelService"));
    auto* dialog = qobject_cast<PanelSettingsDialog*>(frm->dialogs().settingsDialog());
    ASSERT_NE(dialog, nullptr);
    const quint16 free = freePort();
    ASSERT_GT(free, 0);
    dialog->findChild<QCheckBox*>(QStringLiteral("ckSoftPanel"))->setChecked(true);
    dialog->findChild<QSpinBox*>(QStringLiteral("txtIpPort"))->setValue(free);
    auto* hosts = dialog->findChild<QLineEdit*>(QStringLiteral("txtAllowedHosts"));
    hosts->setText(QStringLiteral("127.0.0.1"));
    QTest::keyClick(hosts, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().settingsDialog() == nullptr; }, 1000));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(rt->panel().isListening());
    EXPECT_EQ(rt->panel().serverPort(), free);
}

TEST_F(FrmMainTest, TheSerialPortCommandShowsTheDialogModally)
{
    frm->start();
    frm->runCommand(QStringLiteral("ID_SerialPort"));
    auto* dialog = qobject_cast<SerialPortDialog*>(frm->dialogs().settingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(frm->dialogs().modalOpen());
    // A second command while it is up does nothing.
    frm->runCommand(QStringLiteral("ID_PanelService"));
    EXPECT_EQ(frm->dialogs().settingsDialog(), dialog);
    dialog->reject();
    QTest::qWait(20);
    EXPECT_FALSE(frm->dialogs().modalOpen());
}

// The about view names the device where a path chooses it, the program's
// version and which folder the run's files are in.
TEST(AboutSetup, NamesTheDeviceTheVersionAndTheFolderInUse)
{
    SystemModel m;
    m.ComPort = 1;
    m.AppPath = QStringLiteral("/home/op/.local/share/Tolkctl/");
    FrmTolkAbout plain(m);
    EXPECT_EQ(plain.value("lblComPort")->text(), QStringLiteral("COM 1"));
    EXPECT_EQ(plain.value("lblDataFolder")->text(), QString());
    EXPECT_EQ(plain.value("lblVersionInfo")->text(),
              QStringLiteral("Orv Intercom/IFB Control\nVersion 2.12 - 04/17/2002"));

    m.ComDevice = QStringLiteral("/dev/ttyUSB0");
    FrmTolkAbout named(m, nullptr, QStringLiteral("the per-user data folder"));
    EXPECT_EQ(named.value("lblComPort")->text(), QStringLiteral("COM 1 on /dev/ttyUSB0"));
    m.ComDeviceOverride = QStringLiteral("/dev/ttyACM0");
    named.fillValues();
    EXPECT_EQ(named.value("lblComPort")->text(), QStringLiteral("COM 1 on /dev/ttyACM0"));
    EXPECT_EQ(named.value("lblProgFolder")->text(), m.AppPath);
    EXPECT_EQ(named.value("lblDataFolder")->text(),
              QStringLiteral("Orvtolk.ini and Tolk.mdb are kept in the per-user data folder."));
    EXPECT_TRUE(named.value("lblHeading")
                    ->text()
                    .contains(QStringLiteral("orvtolk version %1").arg(QLatin1String(kOrvVersion))));
}

}  // namespace

// The three listeners of the two dialogs (panels, web API, Ember+) share
// their fields: a listener's tick enables its own fields and nothing of the
// other listener, a port out of range in the file shows as the listener's
// default, and the addresses are taken without the spaces around them.
TEST(ListenerFieldsInDialogs, EachTickRulesItsOwnFieldsAndAStrayPortShowsTheDefault)
{
    PanelSettings panel;
    panel.ipPort = 0;
    panel.httpPort = 70000;
    panel.bindAddress = QStringLiteral(" 127.0.0.1 ");
    panel.httpAllowedHosts = QStringLiteral(" 127.0.0.1, 10.0.0.2 ");
    PanelSettingsDialog panelDialog(panel, [](const PanelSettings&) { return true; });
    EmberSettings ember;
    ember.port = -1;
    ember.bindAddress = QStringLiteral("127.0.0.1  ");
    EmberSettingsDialog emberDialog(ember, [](const EmberSettings&) { return true; });

    struct Listener {
        QDialog* dialog;
        const char* tick;
        std::vector<const char*> fields;  // enabled exactly while the tick is on
        std::vector<const char*> others;  // the other listener's, untouched by this tick
        const char* port;
        int fallback;
    };
    const Listener listeners[] = {
        {&panelDialog,
         "ckSoftPanel",
         {"txtIpPort", "txtBindAddress", "txtAllowedHosts", "txtMaxConnections"},
         {"txtHttpPort", "txtHttpBind", "txtHttpAllowedHosts"},
         "txtIpPort",
         1250},
        {&panelDialog,
         "ckHttpService",
         {"txtHttpPort", "txtHttpBind", "txtHttpAllowedHosts"},
         {"txtIpPort", "txtBindAddress", "txtAllowedHosts", "txtMaxConnections"},
         "txtHttpPort",
         1251},
        {&emberDialog,
         "ckEmber",
         {"txtEmberPort", "txtEmberBindAddress", "txtEmberAllowedHosts", "ckEmberReadOnly"},
         {},
         "txtEmberPort",
         9000},
    };
    for (const Listener& l : listeners) {
        SCOPED_TRACE(l.tick);
        auto* tick = l.dialog->findChild<QCheckBox*>(QLatin1String(l.tick));
        ASSERT_NE(tick, nullptr);
        EXPECT_EQ(l.dialog->findChild<QSpinBox*>(QLatin1String(l.port))->value(), l.fallback);
        for (const bool on : {true, false}) {
            tick->setChecked(on);
            for (const char* name : l.fields)
                EXPECT_EQ(l.dialog->findChild<QWidget*>(QLatin1String(name))->isEnabled(), on) << name;
            for (const char* name : l.others)
                EXPECT_FALSE(l.dialog->findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name;
        }
    }
    EXPECT_EQ(panelDialog.settings().ipPort, 1250);
    EXPECT_EQ(panelDialog.settings().httpPort, 1251);
    EXPECT_EQ(panelDialog.settings().bindAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(panelDialog.settings().httpAllowedHosts, QStringLiteral("127.0.0.1, 10.0.0.2"));
    EXPECT_EQ(emberDialog.settings().port, 9000);
    EXPECT_EQ(emberDialog.settings().bindAddress, QStringLiteral("127.0.0.1"));
}

// The MQTT bus's dialog: off in a new run; a URL that carries a password and
// a password file others may read are refused, each saying why; OK with a
// broker's URL connects the bus at once with the user and the password of
// the file, and the file keeps the keys at exit, never the password.
TEST_F(FrmMainTest, TheMqttBusDialogConnectsAtOnceRefusesAPasswordOutOfItsFileAndTheFileKeepsIt)
{
    MosquittoOptions options;
    options.allowAnonymous = false;
    options.users = {{QStringLiteral("studio"), QStringLiteral("s3cret-word")}};
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const QString passwordFile = folder.file(QStringLiteral("mqtt-password"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("s3cret-word\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(passwordFile).constData(), 0644), 0);

    frm->start();
    frm->runCommand(QStringLiteral("ID_MqttBus"));
    auto* dialog = qobject_cast<MqttSettingsDialog*>(frm->dialogs().settingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->choice().url.isEmpty());
    EXPECT_TRUE(dialog->okButton()->isEnabled());  // off is a choice too
    const auto line = [&](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };

    line("txtMqttUrl")->setText(QStringLiteral("mqtt://studio:s3cret-word@127.0.0.1:%1").arg(broker.port()));
    EXPECT_TRUE(dialog->problem().contains(QLatin1String("MQTT Password File")))
        << dialog->problem().toStdString();
    EXPECT_FALSE(dialog->problem().contains(QLatin1String("s3cret-word")));
    EXPECT_FALSE(dialog->okButton()->isEnabled());

    line("txtMqttUrl")->setText(broker.url());
    line("txtMatrixName")->setText(QStringLiteral("studio-a"));
    line("txtMqttUser")->setText(QStringLiteral("studio"));
    line("txtMqttPasswordFile")->setText(passwordFile);
    EXPECT_TRUE(dialog->problem().contains(QLatin1String("chmod 600"))) << dialog->problem().toStdString();
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    ASSERT_EQ(::chmod(QFile::encodeName(passwordFile).constData(), 0600), 0);
    line("txtMqttPasswordFile")->clear();
    line("txtMqttPasswordFile")->setText(passwordFile);
    EXPECT_EQ(dialog->problem(), QString());
    EXPECT_EQ(line("txtMqttTopicPrefix")->placeholderText(), QStringLiteral("orvtolk/studio-a"));

    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().settingsDialog() == nullptr; }, 2000));
    ASSERT_TRUE(broker.waitForLog(QStringLiteral(" as orvtolk-studio-a "), 10000))
        << broker.log().toStdString();
    MosquittoSub status(broker, {QStringLiteral("orvtolk/studio-a/status")},
                        {QStringLiteral("-u"), QStringLiteral("studio"), QStringLiteral("-P"),
                         QStringLiteral("s3cret-word")});
    ASSERT_TRUE(status.start()) << status.error().toStdString();
    EXPECT_TRUE(status.waitFor([](const MqttMessage& m) { return m.payload == "online"; }).has_value());

    // The exit asks before it drops the broker's connection, as it asks for
    // a panel's: the broker goes first.
    status.stop();
    broker.stop();
    NetFace* bus = rt->faces().find(Face::Mqtt);
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus->faceClients().empty(); }, 5000));
    frm->close();
    IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
    ini.load();
    const QString section = QStringLiteral("CONFIGURATION");
    EXPECT_EQ(ini.value(section, QStringLiteral("MQTT URL")), broker.url());
    EXPECT_EQ(ini.value(section, QStringLiteral("Matrix Name")), QStringLiteral("studio-a"));
    EXPECT_EQ(ini.value(section, QStringLiteral("MQTT User")), QStringLiteral("studio"));
    EXPECT_EQ(ini.value(section, QStringLiteral("MQTT Password File")), passwordFile);
    QFile written(folder.file(QStringLiteral("Orvtolk.ini")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(written.readAll().contains("s3cret-word"));
}
