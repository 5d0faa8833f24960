/*
 * Runs ReadSettings, WriteSettings and IniFile on real files, each case in a TestFolder of its
 * own. Most cases follow one path: writeFile puts exact bytes into Orvtolk.ini, modelIn points a
 * model at that folder, ReadSettings fills the model, WriteSettings puts it back and readFile
 * fetches the bytes to compare. The settings functions are given no file name, so AppPath must be
 * set before either is called. Expected texts spell out CR LF, key order and encoding, so a change
 * to any of these in the writer shows up here.
 */
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/SystemModel.h"
#include "support/TestFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT in this helper returns from the helper only: the calling test records the
// failure but goes on. The file is closed when f goes out of scope, so the bytes are on file
// before the next call reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Neither helper opens the file with QIODevice::Text, so LF and CR LF pass through unchanged
    // and the tests can tell them apart.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// non-empty text fails instead of stopping the run.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Start-up sets these before reading the file.
SystemModel modelIn(const TestFolder& dir)
{
    SystemModel m;
    m.AppPath = dir.path();
    m.IpPort = 1250;
    // Starts as true although a missing key reads as off, so a row expecting false proves that
    // ReadSettings overwrote the value. The two ports start at the values they are expected to
    // fall back to.
    m.SoftPanelSupport = true;
    m.ComPort = 1;
    return m;
}

// One row of the table: a single input line and the five values expected afterwards. A row lists
// all five, so a line that disturbs another key's setting fails as well.
struct SettingsCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    const char* line;  // one line of the CONFIGURATION section, or "" for a missing file
    int comPort;
    int ipPort;
    bool softPanel;
    int downloadInterval;
    int demoMode;
};

class ReadSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// Numbers are taken from the start of the text and rounded: " 2 (USB)" gives 2, "2.6" gives 3 and
// "abc" counts as 0. The range rule comes after that: COM port 7 or 0 becomes 1, an IP port of 0
// or -5 becomes 1250, and an interval of -3 becomes 0.
TEST_P(ReadSettingsTest, AppliesLeadingNumberAndRangeRules)
{
    const SettingsCase& c = GetParam();
    TestFolder dir;
    // An empty line writes no file at all, so ReadSettings meets a folder without Orvtolk.ini.
    if (*c.line)
        writeFile(dir.file(QStringLiteral("Orvtolk.ini")),
                  QByteArray("[CONFIGURATION]\r\n") + c.line + "\r\n");
    SystemModel m = modelIn(dir);
    ReadSettings(m);
    EXPECT_EQ(m.ComPort, c.comPort);
    EXPECT_EQ(m.IpPort, c.ipPort);
    EXPECT_EQ(m.SoftPanelSupport, c.softPanel);
    EXPECT_EQ(m.DownloadInterval, c.downloadInterval);
    EXPECT_EQ(m.DemoMode, c.demoMode);
}

// A key that is missing reads as 0 (and "Softpanel Support" as off), so
// every row that does not name a key shows that key's missing value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettingsTest,
    ::testing::Values(SettingsCase{"MissingFile", "", 1, 1250, false, 0, 0},
                      SettingsCase{"ComPort3", "COM Port=3", 3, 1250, false, 0, 0},
                      SettingsCase{"ComPort7BecomesCom1", "COM Port=7", 1, 1250, false, 0, 0},
                      SettingsCase{"ComPortAbcCountsAsZero", "COM Port=abc", 1, 1250, false, 0, 0},
                      SettingsCase{"ComPortLeadingNumber", "COM Port= 2 (USB)", 2, 1250, false, 0, 0},
                      SettingsCase{"ComPortRounded", "COM Port=2.6", 3, 1250, false, 0, 0},
                      SettingsCase{"IpPortZero", "IP Port=0", 1, 1250, false, 0, 0},
                      SettingsCase{"IpPortNegative", "IP Port=-5", 1, 1250, false, 0, 0},
                      SettingsCase{"IpPortNotCheckedAgainst65535", "IP Port=70000", 1, 70000, false, 0, 0},
                      SettingsCase{"SoftpanelYes", "Softpanel Support=Yes", 1, 1250, true, 0, 0},
                      SettingsCase{"SoftpanelLowerCaseIsOff", "Softpanel Support=yes", 1, 1250, false, 0, 0},
                      SettingsCase{"DownloadIntervalNegative", "Download Interval=-3", 1, 1250, false, 0, 0},
                      SettingsCase{"DownloadInterval20", "Download Interval=20", 1, 1250, false, 20, 0},
                      SettingsCase{"DemoMode2", "Demo Mode=2", 1, 1250, false, 0, 2},
                      SettingsCase{"DemoModeOverflowIsMissing", "Demo Mode=99999", 1, 1250, false, 0, 0},
                      SettingsCase{"KeyCaseIgnored", "com port=4", 4, 1250, false, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReadSettings, ReadsLfFilesAndTheLinuxKeys)
{
    TestFolder dir;
    // The COM Port=4 under [Other] comes first and must be passed over; reading 2 shows that the
    // section counts and not just the key name.
    writeFile(dir.file(QStringLiteral("Orvtolk.ini")),
              "[Other]\nCOM Port=4\n[CONFIGURATION]\nCOM Port=2\nCOM Device=/dev/ttyUSB0\n"
              "IP Bind Address=127.0.0.1\nTake Confirm Timeout=2500\n");
    SystemModel m = modelIn(dir);
    ReadSettings(m);
    EXPECT_EQ(m.ComPort, 2);
    EXPECT_EQ(m.TakeConfirmTimeout, 2500);  // ms; 0 (the default second) when missing
    EXPECT_EQ(m.ComDevice, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(m.IpBindAddress, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(m.IpAllowedHosts.isEmpty());
}

TEST(ReadSettings, TheConnectionCapIs64UnlessANumberOfOneOrMoreIsGiven)
{
    const struct {
        const char* line;
        // Values below 1 and text fall back to 64, while 99999 is held at 32767. Demo Mode treats
        // the same 99999 as missing, so the two keys do not share one overflow rule.
        int cap;
    } cases[] = {{"", 64},
                 {"IP Max Connections=200", 200},
                 {"IP Max Connections=0", 64},
                 {"IP Max Connections=-3", 64},
                 {"IP Max Connections=many", 64},
                 {"IP Max Connections=99999", 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestFolder dir;
        // For the empty row the file still exists, with a section that names no key.
        writeFile(dir.file(QStringLiteral("Orvtolk.ini")), QByteArray("[CONFIGURATION]\n") + c.line + "\n");
        SystemModel m = modelIn(dir);
        ReadSettings(m);
        EXPECT_EQ(m.IpMaxConnections, c.cap);
    }
}

TEST(ReadSettings, TheEmberKeysHaveSafeDefaultsAndRoundTripOnlyWhenTheyDifferFromThem)
{
    struct Case {
        const char* lines;
        bool support;
        int port;
        const char* bind;
        const char* hosts;
        bool readOnly;
        const char* written;  // the Ember keys WriteSettings puts back
    };
    // Port 0 and port 70000 both fall back to 9000, whereas IP Port lets 70000 through. "yes" in
    // lower case leaves the support off. In the last row only the support line is written back,
    // because port 9000 and a read-only value of No are the defaults.
    const Case cases[] = {
        {"", false, 9000, "", "", false, ""},
        {"Ember Support=yes\nEmber Port=0\n", false, 9000, "", "", false, ""},
        {"Ember Port=70000\n", false, 9000, "", "", false, ""},
        {"Ember Support=Yes\nEmber Port=9001\nEmber Bind Address=10.0.0.5\nEmber Allowed "
         "Hosts=10.0.0.7,10.0.0.8\n"
         "Ember Read Only=Yes\n",
         true, 9001, "10.0.0.5", "10.0.0.7,10.0.0.8", true,
         "Ember Support=Yes\r\nEmber Port=9001\r\nEmber Bind Address=10.0.0.5\r\nEmber Allowed "
         "Hosts=10.0.0.7,10.0.0.8\r\nEmber Read Only=Yes\r\n"},
        {"Ember Support=Yes\nEmber Port=9000\nEmber Read Only=No\n", true, 9000, "", "", false,
         "Ember Support=Yes\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TestFolder dir;
        const QString ini = dir.file(QStringLiteral("Orvtolk.ini"));
        writeFile(ini, QByteArray("[CONFIGURATION]\n") + c.lines);
        SystemModel m = modelIn(dir);
        ReadSettings(m);
        EXPECT_EQ(m.EmberSupport, c.support);
        EXPECT_EQ(m.EmberPort, c.port);
        EXPECT_EQ(m.EmberBindAddress, QString::fromLatin1(c.bind));
        EXPECT_EQ(m.EmberAllowedHosts, QString::fromLatin1(c.hosts));
        EXPECT_EQ(m.EmberReadOnly, c.readOnly);
        // The run's own port never reaches the file.
        m.EmberPortOverride = 9100;
        // Writing also removes lines: the second row's file holds "Ember Support=yes" and "Ember
        // Port=0", and neither may be left afterwards since both settings read as their defaults.
        ASSERT_TRUE(WriteSettings(m, 1));
        QByteArray ember;
        // Splitting at LF leaves the CR on each piece, so adding the LF again restores the CR LF
        // that the expected text has.
        for (const QByteArray& line : readFile(ini).split('\n'))
            if (line.startsWith("Ember ")) ember += line + '\n';
        EXPECT_EQ(ember, QByteArray(c.written));
    }
}

TEST(ReadSettings, TheMqttKeysComeAfterTheOthersAndRoundTripOnlyWhenSetAndNeverTheRunsOwn)
{
    const struct {
        const char* lines;
        const char* written;  // the Matrix and MQTT keys WriteSettings puts back
    } cases[] = {
        {"", ""},
        {"Matrix Name=switcher\nMQTT Commands=No\n", ""},
        {"Matrix Name=Studio B\nMQTT URL=mqtts://broker:8883\nMQTT Topic Prefix=site/b\nMQTT Commands=Yes\n"
         "MQTT User=svc\nMQTT Password File=/etc/orvtolk/mqtt-password\nMQTT Keep Alive=10\n",
         "Matrix Name=Studio B\r\nMQTT URL=mqtts://broker:8883\r\nMQTT Topic Prefix=site/b\r\n"
         "MQTT Commands=Yes\r\nMQTT User=svc\r\nMQTT Password File=/etc/orvtolk/mqtt-password\r\n"
         "MQTT Keep Alive=10\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TestFolder dir;
        const QString ini = dir.file(QStringLiteral("Orvtolk.ini"));
        // Each row's file starts with an Ember key, which gives the order check below something to
        // compare with.
        writeFile(ini, QByteArray("[CONFIGURATION]\nEmber Read Only=Yes\n") + c.lines);
        SystemModel m = modelIn(dir);
        ReadSettings(m);
        // These stand for values that hold for this run only. In the first two rows the file has
        // no MQTT URL and must not gain one; in the third it must keep the broker's address.
        m.RunSettings.insert(QStringLiteral("MQTT URL"), QStringLiteral("mqtt://127.0.0.1:1"));
        m.RunSettings.insert(QStringLiteral("MQTT Topic Prefix"), QStringLiteral("run/own"));
        ASSERT_TRUE(WriteSettings(m, 1));
        const QByteArray text = readFile(ini);
        QByteArray mqtt;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("MQTT ") || line.startsWith("Matrix ")) mqtt += line + '\n';
        EXPECT_EQ(mqtt, QByteArray(c.written));
        EXPECT_FALSE(text.contains("run/own"));
        // indexOf gives -1 for text that is absent, so the order is compared only in rows that
        // write a Matrix Name.
        if (*c.written != 0) {
            EXPECT_GT(text.indexOf("Matrix Name"), text.indexOf("Ember Read Only"));
        }
    }
}

// These six keys are written even at zero or at their defaults, as Demo Mode=0 shows, and the file
// is created when there is none.
TEST(WriteSettings, WritesTheSixKeysInOrderWithCrLf)
{
    TestFolder dir;
    SystemModel m = modelIn(dir);
    m.DownloadInterval = 50;
    m.DemoMode = 0;
    m.SoftPanelSupport = true;
    ASSERT_TRUE(WriteSettings(m, 1));
    const QByteArray expected = "[CONFIGURATION]\r\nCOM Port=1\r\nApp Path=" + dir.path().toLatin1() +
                                "\r\nDownload Interval=50\r\nDemo Mode=0\r\nIP Port=1250\r\n"
                                "Softpanel Support=Yes\r\n";
    EXPECT_EQ(readFile(dir.file(QStringLiteral("Orvtolk.ini"))), expected);
}

TEST(WriteSettings, KeepsOtherLinesAndAddsOptionalKeysOnlyWhenSet)
{
    TestFolder dir;
    const QString ini = dir.file(QStringLiteral("Orvtolk.ini"));
    // COM Port=7 reads as 1 and "yes" reads as off, so the write replaces them with 1 and No on
    // the lines where they stand. The keys the file lacks go at the end of the section, ahead of
    // the blank line before [Extra], and the LF endings become CR LF.
    writeFile(ini, "; site notes\n[CONFIGURATION]\nCOM Port=7\nSoftpanel Support=yes\n\n[Extra]\nA=1\n");
    SystemModel m = modelIn(dir);
    ReadSettings(m);
    m.ComDevice = QStringLiteral("/dev/pts/3");
    ASSERT_TRUE(WriteSettings(m, m.ComPort));
    const QByteArray expected =
        "; site notes\r\n[CONFIGURATION]\r\nCOM Port=1\r\n"
        "Softpanel Support=No\r\nApp Path=" +
        dir.path().toLatin1() +
        "\r\nDownload Interval=0\r\nDemo Mode=0\r\nIP Port=1250\r\n"
        "COM Device=/dev/pts/3\r\n\r\n[Extra]\r\nA=1\r\n";
    EXPECT_EQ(readFile(ini), expected);
}

// The key table the documentation is checked against is the file's: every
// optional key set, the file holds exactly the table's keys, in its order.
TEST(WriteSettings, EveryKeySetWritesExactlyTheKeyTableInItsOrder)
{
    TestFolder dir;
    SystemModel m = modelIn(dir);
    // Each optional value from here on has to differ from its default, such as 9001 for the Ember
    // port and 8 for the connection cap, because a default is left out of the file. A key added to
    // kKeys needs a value here too, or the lists differ.
    m.ComDevice = QStringLiteral("/dev/ttyUSB0");
    m.IpBindAddress = QStringLiteral("127.0.0.1");
    m.IpAllowedHosts = QStringLiteral("127.0.0.1");
    m.IpMaxConnections = 8;
    m.IpConnectionsPerPeer = 2;
    m.HttpConnectionsPerPeer = 3;
    m.EmberConnectionsPerPeer = 4;
    m.TakeConfirmTimeout = 2000;
    m.HttpService = true;
    m.HttpPort = 8080;
    m.HttpBind = QStringLiteral("127.0.0.1");
    m.HttpAllowedHosts = QStringLiteral("127.0.0.1");
    m.HttpCertificate = QStringLiteral("cert.pem");
    m.HttpKey = QStringLiteral("key.pem");
    m.EmberSupport = true;
    m.EmberPort = 9001;
    m.EmberBindAddress = QStringLiteral("127.0.0.1");
    m.EmberAllowedHosts = QStringLiteral("127.0.0.1");
    m.EmberReadOnly = true;
    ASSERT_TRUE(WriteSettings(m, 1));
    QStringList written;
    // The text before the first '=' is the key. The section header and the empty piece after the
    // last LF have no '=' and drop out.
    for (const QByteArray& line : readFile(dir.file(QStringLiteral("Orvtolk.ini"))).split('\n'))
        if (line.contains('=')) written << QString::fromLatin1(line.left(line.indexOf('=')));
    QStringList table;
    for (const char* key : Settings::kKeys) table << QString::fromLatin1(key);
    EXPECT_EQ(written, table);
}

TEST(IniFile, KeysWithSpacesRoundTripUnescaped)
{
    TestFolder dir;
    IniFile ini(dir.file(QStringLiteral("a.ini")));
    ini.setValue(QStringLiteral("S"), QStringLiteral("Download Interval"), QStringLiteral("5"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(ini.path()), QByteArray("[S]\r\nDownload Interval=5\r\n"));
    // A second object reads the file from disk, so the value cannot come from the first one's
    // memory. The lookup uses lower case to show that section and key names match without regard
    // to case.
    IniFile again(ini.path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.value(QStringLiteral("s"), QStringLiteral("download interval")), QStringLiteral("5"));
}

// A device path with letters beyond ASCII, as this program writes it
// (UTF-8) and as an older installation wrote it (Windows-1252): both read
// as the same text, and both go back to the file as UTF-8, with the other
// lines, their order and CR LF as they were.
TEST(IniFile, ReadsUtf8AndWindows1252AndWritesUtf8KeepingTheLines)
{
    struct Case {
        const char* name;
        QByteArray bytes;  // the device as the file's bytes hold it
        QString device;    // as it reads
    };
    // The first device has letters that Windows-1252 lacks. The second is not valid UTF-8, as \xE4
    // would need continuation bytes where an "l" follows; its \x80 is the euro sign in
    // Windows-1252 but a control character in Latin-1, so a Latin-1 fallback would fail.
    const Case cases[] = {
        {"UTF-8", QStringLiteral("/dev/serial/by-id/\u0141\u0105cze").toUtf8(),
         QStringLiteral("/dev/serial/by-id/\u0141\u0105cze")},
        {"Windows-1252", QByteArray("/dev/serial/by-id/Kan\xE4l-\x80-") + "\xE9t\xE9",
         QStringLiteral("/dev/serial/by-id/Kan\u00e4l-\u20ac-\u00e9t\u00e9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        const QString file = dir.file(QStringLiteral("Orvtolk.ini"));
        writeFile(file, "; site notes\r\n[CONFIGURATION]\r\nCOM Port=2\r\nCOM Device=" + c.bytes +
                            "\r\nIP Port=1300\r\n\r\n[Extra]\r\nA=1\r\n");
        SystemModel m = modelIn(dir);
        ReadSettings(m);
        EXPECT_EQ(m.ComDevice, c.device);
        EXPECT_EQ(m.ComPort, 2);
        ASSERT_TRUE(WriteSettings(m, m.ComPort));
        // The three keys already in the file keep their places, with only the device's bytes
        // changed to UTF-8; the four missing ones follow IP Port.
        const QByteArray expected =
            "; site notes\r\n[CONFIGURATION]\r\nCOM Port=2\r\nCOM Device=" + c.device.toUtf8() +
            "\r\nIP Port=1300\r\nApp Path=" + dir.path().toUtf8() +
            "\r\nDownload Interval=0\r\nDemo Mode=0\r\nSoftpanel Support=No\r\n\r\n"
            "[Extra]\r\nA=1\r\n";
        EXPECT_EQ(readFile(file), expected);
    }
}

// An "App Path" under a folder whose name is not ASCII is written as valid
// UTF-8 and reads back as the same text.
TEST(IniFile, AFolderNameBeyondAsciiIsWrittenAsUtf8)
{
    TestFolder dir;
    IniFile ini(dir.file(QStringLiteral("a.ini")));
    const QString folder = QStringLiteral("/home/\u00f8rjan/\u0141\u0105cze/");
    ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("App Path"), folder);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(ini.path()), "[CONFIGURATION]\r\nApp Path=" + folder.toUtf8() + "\r\n");
    IniFile again(ini.path());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.value(QStringLiteral("CONFIGURATION"), QStringLiteral("App Path")), folder);
}

}  // namespace
