// The whole program against the switcher simulator, with the real parts: the
// main window in-process, the QSerialPort on the simulator's pseudo-terminal
// and the configuration database in a temporary program folder.
#include "support/SimProcess.h"

#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/RetrieveSession.h"
#include "serial/SwitcherLink.h"
#include "support/TestFolder.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainMessages.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>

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
            if (m.hasMatch())
                t.buttons.insert(m.captured(1) + QLatin1Char(' ') + m.captured(2), m.captured(3));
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

// A screen in front of the main window that keeps every status text.
class StatusTap final : public Ui {
public:
    explicit StatusTap(Ui& screen) : m_screen(screen) {}
    using Ui::showMessage;
    void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) override
    {
        m_screen.showMessage(title, icon, text, detail);
    }
    void setStatusText(const QString& text) override
    {
        texts << text;
        m_screen.setStatusText(text);
    }
    bool isViewOpen(const QString& name) const override { return m_screen.isViewOpen(name); }

    QStringList texts;

private:
    Ui& m_screen;
};

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A byte the simulator read from the program, at the time it read it.
struct TracedByte {
    qint64 ns;
    uint8_t b;
};

// The bytes of the simulator's trace read from the program since `sinceNs`.
std::vector<TracedByte> bytesRead(const QString& trace, qint64 sinceNs)
{
    std::vector<TracedByte> out;
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() != 3 || w[1] != "<") continue;
        const qint64 ns = w[0].toLongLong();
        if (ns < sinceNs) continue;
        for (char c : QByteArray::fromHex(w[2])) out.push_back({ns, static_cast<uint8_t>(c)});
    }
    return out;
}

// The tables of a download as the switcher read them: each one's first and
// last byte. A table starts with the optos (0xE1), a label sort table (0xF7,
// its label table follows at once), the first inhibit map or relay table
// (0xF5, 0xF4 after another type) or a station's buttons (0xFB).
struct TableOnLine {
    uint8_t type;
    qint64 firstNs, lastNs;
};
std::vector<TableOnLine> tablesRead(const std::vector<TracedByte>& bytes)
{
    std::vector<TableOnLine> tables;
    bool atFrameStart = true;
    uint8_t lastType = 0;
    for (const TracedByte& t : bytes) {
        if (atFrameStart && (t.b & 0x80) != 0 && t.b != 0xFF) {
            const bool opens = t.b == 0xE1 || t.b == 0xF7 || t.b == 0xFB ||
                               ((t.b == 0xF5 || t.b == 0xF4) && lastType != t.b);
            if (opens) tables.push_back({t.b, t.ns, t.ns});
            lastType = t.b;
            atFrameStart = t.b == 0xED || t.b == 0xE5 || t.b == 0xE4;  // single poll bytes
        } else if (t.b == 0xFF) {
            atFrameStart = true;
        }
        if (!tables.empty()) tables.back().lastNs = t.ns;
    }
    return tables;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), folder.file(QStringLiteral("switcher")),
                              {QStringLiteral("--demo"), QStringLiteral("--trace"), trace()}));
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"), sim.link());
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ASSERT_TRUE(ini.save());
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys);  // the QSerialPort implementation
        frm = std::make_unique<FrmMain>(*rt, folder.path());
        frm->messages().setMessageSink([this](const QString& title, Ui::Icon, const QString& text) {
            messages << title + QStringLiteral(": ") + text;
        });
        frm->start();
        // The link up and the switcher's whole map in, so that a session
        // starts on a quiet line; the bound only ends a run that never gets
        // there (a loaded machine takes seconds where an idle one takes one).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return sys.m.MapComplete &&
                       frm->statusPanel(1)->text() ==
                           QStringLiteral("Connected - COM 1 on %1  (57600, 8, N, 1)").arg(sim.link());
            },
            30000))
            << frm->statusPanel(1)->text().toStdString();
    }

    void TearDown() override
    {
        if (frm) frm->close();
    }

    QSqlDatabase db() { return rt->database()->connection(); }
    QString trace() const { return folder.file(QStringLiteral("trace")); }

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
    FrmSysInfo* dialog = frm->dialogs().retrieveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->session().bSuccessfull(); }, 30000));
    EXPECT_EQ(dialog->windowTitle(),
              QStringLiteral("Retrieval Completed (%1 Bytes)").arg(dialog->session().lSysRetrvBytes()));
    EXPECT_EQ(dialog->session().rows().back().message, QStringLiteral("Station 64 Button Data"));
    for (const auto& row : dialog->session().rows())
        EXPECT_EQ(row.status, QStringLiteral("OK")) << row.message.toStdString();
    dialog->okButton()->click();
    EXPECT_EQ(frm->dialogs().retrieveDialog(), nullptr);
    EXPECT_TRUE(rt->link().pollEnabled());

    expectSame(before, Tables::of(db(), Tables::Labels::Stored));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EndToEnd, AFullDownloadLeavesTheSwitcherHoldingTheDatabasesConfiguration)
{
    QSqlQuery q(db());
    ASSERT_TRUE(
        q.exec(QStringLiteral("UPDATE Stations SET Label = 'Control', InLabel = 'Desk Mic', "
                              "Inhibits = '0110' || substr(Inhibits, 5) WHERE StationNum = 3")));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Hidden = 1 WHERE StationNum = 4")));

    frm->runCommand(QStringLiteral("ID_SendData"));
    FrmDownProg* dialog = frm->dialogs().downloadDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->dialogs().downloadDialog() == nullptr; }, 30000));
    EXPECT_TRUE(rt->link().pollEnabled());

    expectSame(Tables::of(sim), Tables::of(db(), Tables::Labels::Wire));
    EXPECT_TRUE(sim.table(QStringLiteral("labels"), "label").value(4).startsWith(QLatin1String("\"{")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The link is still up after the download.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sys.m.LinkState[0] == 1; }, 30000));
}

// At the real line rate: the download is reported finished only once the
// switcher has read every table, with a silence of at least DownloadInterval
// before each table after the first; the link stays up all the while, and an
// exit at once after "finished" leaves nothing behind.
TEST_F(EndToEnd, AtTheLineRateADownloadIsFinishedOnlyWhenTheSwitcherHoldsEveryTable)
{
    ASSERT_TRUE(sim.command(QStringLiteral("throttle on")).isEmpty());
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Stations SET Label = 'Control' WHERE StationNum = 3")));
    const Tables wanted = Tables::of(db(), Tables::Labels::Wire);
    StatusTap tap(frm->messages());
    sys.ui = &tap;

    frm->runCommand(QStringLiteral("ID_SendData"));
    FrmDownProg* dialog = frm->dialogs().downloadDialog();
    ASSERT_NE(dialog, nullptr);
    const qint64 startNs = monotonicNs();
    qint64 finishedNs = 0;
    bool idleAtFinish = false;
    QObject::connect(&dialog->session(), &DownloadSession::finished, frm.get(), [&] {
        finishedNs = monotonicNs();
        idleAtFinish = rt->port().lineIdle();
        QTimer::singleShot(0, frm.get(), [&] { frm->close(); });  // the operator exits at once
    });
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frm->isVisible(); }, 60000));
    sys.ui = nullptr;
    ASSERT_GT(finishedNs, 0);
    EXPECT_TRUE(idleAtFinish);

    const std::vector<TracedByte> read = bytesRead(trace(), startNs);
    ASSERT_FALSE(read.empty());
    EXPECT_LE(read.back().ns, finishedNs) << "the switcher read its last byte "
                                          << (read.back().ns - finishedNs) / 1000 << " us after \"finished\"";
    EXPECT_EQ(read.back().b, 0xFF);
    const std::vector<TableOnLine> tables = tablesRead(read);
    ASSERT_EQ(tables.size(), 5u + 64u);
    // Each pause is a silence on the line. The simulator stamps a byte when
    // its reading timer takes it, which on a loaded machine comes late now
    // and then and shifts a silence it sees either way; so here every table
    // follows a silence and their median is the full DownloadInterval. The
    // exact bound for each pause is held by the fake-port tests of the session.
    // A simulator held up for longer than a pause takes two tables in one read
    // and stamps them alike: a few silences of zero are the tap's, not the line's.
    std::vector<qint64> silences;
    int unseen = 0;
    for (size_t i = 1; i < tables.size(); ++i) {
        const qint64 silence = tables[i].firstNs - tables[i - 1].lastNs;
        EXPECT_GE(silence, 0) << "table " << i + 1 << " ran into the one before";
        if (silence == 0) ++unseen;
        silences.push_back(silence);
    }
    EXPECT_LE(unseen, 3) << unseen << " tables followed the one before with no silence seen";
    std::sort(silences.begin(), silences.end());
    EXPECT_GE(silences[silences.size() / 2], 47'500'000);

    EXPECT_EQ(sim.command(QStringLiteral("config downloads")),
              QStringList{QStringLiteral("downloads e1:1 f4:64 f5:64 f7:2 f9:2 fb:64")});
    expectSame(Tables::of(sim), wanted);
    EXPECT_FALSE(tap.texts.contains(QStringLiteral("Not Connected - COM 1")))
        << tap.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

#endif
