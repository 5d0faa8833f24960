// The whole program against the switcher simulator, with the real parts: the
// main window in-process, the QSerialPort on the simulator's pseudo-terminal
// and the configuration database in a temporary program folder.
#include "SimProcess.h"

#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/RetrieveSession.h"
#include "serial/SwitcherLink.h"
#include "support/TestFolder.h"
#include "views/FrmDownProg.h"
#include "views/FrmMain.h"
#include "views/FrmSysInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#ifdef SWITCHER_SIM_PATH

namespace {

// The configuration tables as the simulator's "config" command prints them.
struct Tables {
    QMap<int, QString> labels, inhibits, relays, optos;
    QMap<QString, QString> buttons;  // "station button" -> "type T first F prog P"

    static Tables of(SimProcess& sim)
    {
        Tables t;
        t.labels = sim.table(QStringLiteral("labels"), "label");
        t.inhibits = sim.table(QStringLiteral("inhibits"), "inhibits");
        t.relays = sim.table(QStringLiteral("relays"), "relays");
        t.optos = sim.table(QStringLiteral("optos"), "opto");
        static const QRegularExpression re(QStringLiteral("^button (\\d+) (\\d+) (.*)$"));
        for (const QString& l : sim.command(QStringLiteral("config buttons"))) {
            const auto m = re.match(l);
            if (m.hasMatch()) t.buttons.insert(m.captured(1) + QLatin1Char(' ') + m.captured(2), m.captured(3));
        }
        return t;
    }

    // The same tables as the database holds them; labels as stored, or in
    // the form a download puts them on the wire (hidden ones marked "{").
    enum class Labels { Stored, Wire };
    static Tables of(const QSqlDatabase& db, Labels form)
    {
        Tables t;
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM Stations ORDER BY StationNum"));
        while (q.next()) {
            const int n = q.value(QStringLiteral("StationNum")).toInt();
            const bool hidden = form == Labels::Wire && q.value(QStringLiteral("Hidden")).toInt() == 1;
            const auto wire = [&](const char* f) {
                return QString::fromLatin1(WireLabel(q.value(QLatin1String(f)).toString(), hidden));
            };
            t.labels.insert(n, QLatin1Char('"') + wire("Label") + QStringLiteral("\" \"") + wire("InLabel") +
                                   QLatin1Char('"'));
            if (n > 64) continue;
            t.inhibits.insert(n, q.value(QStringLiteral("Inhibits")).toString());
            t.relays.insert(n, q.value(QStringLiteral("Relays")).toString());
            t.optos.insert(n, QStringLiteral("type %1 channel %2 first %3 stations %4")
                                  .arg(q.value(QStringLiteral("OptoType")).toInt())
                                  .arg(q.value(QStringLiteral("OptoChannel")).toInt())
                                  .arg(q.value(QStringLiteral("OptoFirst")).toInt())
                                  .arg(q.value(QStringLiteral("OptoStations")).toString()));
            for (int b = 1; b <= 32; ++b) {
                t.buttons.insert(QStringLiteral("%1 %2").arg(n).arg(b),
                                 QStringLiteral("type %1 first %2 prog %3")
                                     .arg(q.value(Schema::buttonType(b)).toInt())
                                     .arg(q.value(Schema::buttonFirst(b)).toInt())
                                     .arg(q.value(Schema::buttonProg(b)).toString()));
            }
        }
        return t;
    }
};

// "" when equal, else the first key whose values differ, both values shown.
template <class K>
std::string firstDifference(const QMap<K, QString>& sim, const QMap<K, QString>& db)
{
    for (auto it = sim.cbegin(); it != sim.cend(); ++it) {
        if (db.value(it.key()) != it.value()) {
            return QStringLiteral("%1: switcher [%2] database [%3]")
                .arg(it.key())
                .arg(it.value(), db.value(it.key()))
                .toStdString();
        }
    }
    if (sim.size() != db.size()) return "sizes differ";
    return {};
}

void expectSame(const Tables& sim, const Tables& db)
{
    EXPECT_EQ(sim.labels.size(), 128);
    EXPECT_EQ(firstDifference(sim.labels, db.labels), "");
    EXPECT_EQ(sim.inhibits.size(), 64);
    EXPECT_EQ(firstDifference(sim.inhibits, db.inhibits), "");
    EXPECT_EQ(firstDifference(sim.relays, db.relays), "");
    EXPECT_EQ(sim.optos.size(), 64);
    EXPECT_EQ(firstDifference(sim.optos, db.optos), "");
    EXPECT_EQ(sim.buttons.size(), 64 * 32);
    EXPECT_EQ(firstDifference(sim.buttons, db.buttons), "");
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), folder.file(QStringLiteral("switcher")),
                              {QStringLiteral("--demo")}));
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"), sim.link());
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"), QStringLiteral("No"));
        ASSERT_TRUE(ini.save());
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys);  // the QSerialPort implementation
        frm = std::make_unique<FrmMain>(*rt, folder.path());
        frm->setMessageSink([this](const QString& title, Ui::Icon, const QString& text) {
            messages << title + QStringLiteral(": ") + text;
        });
        frm->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return frm->statusPanel(1)->text() ==
                       QStringLiteral("Connected - COM 1 on %1  (57600, 8, N, 1)").arg(sim.link());
            },
            5000))
            << frm->statusPanel(1)->text().toStdString();
    }

    void TearDown() override
    {
        if (frm) frm->close();
    }

    QSqlDatabase db() { return rt->database()->connection(); }

    TestFolder folder;
    SimProcess sim;
    System sys;
    std::unique_ptr<Runtime> rt;
    std::unique_ptr<FrmMain> frm;
    QStringList messages;
};

TEST_F(EndToEnd, AFullRetrieveStoresTheSwitchersConfigurationInTheDatabase)
{
    // The simulator's demonstration studio differs from a new database.
    const Tables before = Tables::of(sim);
    EXPECT_NE(firstDifference(before.labels, Tables::of(db(), Tables::Labels::Stored).labels), "");

    frm->runCommand(QStringLiteral("ID_RetreiveData"));
    FrmSysInfo* dialog = frm->retrieveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->session().bSuccessfull(); }, 30000));
    EXPECT_EQ(dialog->windowTitle(),
              QStringLiteral("Retrieval Completed (%1 Bytes)").arg(dialog->session().lSysRetrvBytes()));
    EXPECT_EQ(dialog->session().rows().back().message, QStringLiteral("Station 64 Button Data"));
    for (const auto& row : dialog->session().rows()) EXPECT_EQ(row.status, QStringLiteral("OK")) << row.message.toStdString();
    dialog->okButton()->click();
    EXPECT_EQ(frm->retrieveDialog(), nullptr);
    EXPECT_TRUE(rt->link().pollEnabled());

    expectSame(before, Tables::of(db(), Tables::Labels::Stored));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EndToEnd, AFullDownloadLeavesTheSwitcherHoldingTheDatabasesConfiguration)
{
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = 'Control', InLabel = 'Desk Mic', "
                                      "Inhibits = '0110' || substr(Inhibits, 5) WHERE StationNum = 3")));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Hidden = 1 WHERE StationNum = 4")));

    frm->runCommand(QStringLiteral("ID_SendData"));
    FrmDownProg* dialog = frm->downloadDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->downloadDialog() == nullptr; }, 30000));
    EXPECT_TRUE(rt->link().pollEnabled());

    expectSame(Tables::of(sim), Tables::of(db(), Tables::Labels::Wire));
    EXPECT_TRUE(sim.table(QStringLiteral("labels"), "label").value(4).startsWith(QLatin1String("\"{")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The link is still up after the download.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sys.m.LinkState[0] == 1; }, 3000));
}

}  // namespace

#endif
