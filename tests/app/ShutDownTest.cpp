// Shutdown: the run's edits reach "Tolk.mdb", the working copy goes, the port
// closes and "Orvtolk.ini" is written in full.
#include "AppFixture.h"
#include "support/StoredLabel.h"

#include "app/StartUp.h"
#include "db/SqlConnection.h"
#include "panel/PanelService.h"
#include "serial/SwitcherLink.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

using ShutDownTest = AppTest;

// Accepts both line endings and drops blank lines, so the comparison covers the content and order
// of the lines and not their spacing.
QStringList iniLines(const QString& path)
{
    return readFile(path).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
}

TEST_F(ShutDownTest, ARunThatEditsAndExitsLeavesItsEditsInTolkMdbAndNoWorkingCopy)
{
    writeIni({{"COM Device", QStringLiteral("/dev/switcher-test")}});
    StartUp(*rt, folder.path());
    ASSERT_NE(sys.m.StationsRs, nullptr);
    // The record is changed in the cursor's order: seek to it, open it with edit, set the value,
    // then store it with update.
    ASSERT_TRUE(sys.m.StationsRs->seek(7));
    ASSERT_TRUE(sys.m.StationsRs->edit());
    sys.m.StationsRs->setValue(QStringLiteral("Label"), QStringLiteral("STUDIO B"));
    ASSERT_TRUE(sys.m.StationsRs->update());
    const QString master = folder.file(QStringLiteral("Tolk.mdb"));
    // While the program runs, the edit lives in the working copy; this proves that the later match
    // comes from ShutDown and not from update.
    EXPECT_NE(storedLabel(master, 7), QStringLiteral("STUDIO B"));

    ShutDown(*rt);
    EXPECT_EQ(storedLabel(master, 7), QStringLiteral("STUDIO B"));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("WorkingDb.md$"))));
    // ShutDown clears the cursor pointer, so code that runs after it must not use StationsRs.
    EXPECT_EQ(sys.m.StationsRs, nullptr);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(rt->link().pollEnabled());
    EXPECT_TRUE(ui.messages.empty());
}

// The file is written in full, in the order of its keys, with the values in
// force (range rules applied, 50 for the download pause), and the device key
// kept after them when it is set.
TEST_F(ShutDownTest, TheConfigurationFileIsWrittenInFull)
{
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, QString>> before;  // empty: no file
        QStringList after;                                    // lines after the App Path line
    };
    const QString app = QStringLiteral("App Path=%1");
    const std::vector<Row> rows = {
        {"first run", {}, {}},
        {"values out of range",
         {{"COM Port", QStringLiteral("7")},
          {"App Path", QStringLiteral("C:\\old\\")},
          {"Download Interval", QStringLiteral("-3")},
          {"Demo Mode", QStringLiteral("1")},
          {"IP Port", QStringLiteral("-5")},
          {"Softpanel Support", QStringLiteral("yes")},
          {"COM Device", QStringLiteral("/dev/switcher-test")}},
         {QStringLiteral("COM Device=/dev/switcher-test")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder, screen, System and Runtime for each row, so no setting leaks into the
        // next. The order matters: the Runtime is built on the System, which points to the screen,
        // and destruction runs in reverse.
        TestFolder run;
        RecordingUi screen;
        System s;
        s.ui = &screen;
        Runtime r(s, std::make_unique<FakeSerialPort>());
        const QString iniPath = run.file(QStringLiteral("Orvtolk.ini"));
        if (!row.before.empty()) {
            IniFile ini(iniPath);
            for (const auto& [key, value] : row.before)
                ini.setValue(QStringLiteral("CONFIGURATION"), QString::fromLatin1(key), value);
            ASSERT_TRUE(ini.save());
        }
        StartUp(r, run.path());
        ShutDown(r);

        // The row that writes a file is also the one that sets Demo Mode to 1, so the presence of
        // a file decides the expected value.
        const bool demo = !row.before.empty();
        // Apart from Demo Mode both rows expect the same lines. Traced for the second: port 7
        // becomes 1, interval -3 becomes 50, IP port -5 becomes 1250, "yes" becomes No, and the
        // old App Path gives way to the folder of this run.
        QStringList expected = {QStringLiteral("[CONFIGURATION]"),
                                QStringLiteral("COM Port=1"),
                                app.arg(run.path()),
                                QStringLiteral("Download Interval=50"),
                                demo ? QStringLiteral("Demo Mode=1") : QStringLiteral("Demo Mode=0"),
                                QStringLiteral("IP Port=1250"),
                                QStringLiteral("Softpanel Support=No")};
        // Adds the device line for the row that set it; a first run expects none.
        expected << row.after;
        EXPECT_EQ(iniLines(iniPath), expected);
    }
}

}  // namespace
