// Hundreds of takes queued at once against the switcher simulator at the
// real line rate (57600 baud both ways): the switcher answers each with its
// output's whole map frame, far longer on the line than the take, and only
// the takes its inhibits refuse are reported not confirmed.
#include "support/SimProcess.h"

#include "app/Runtime.h"
#include "control/OperatorCommands.h"
#include "control/TakeTracker.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "support/TestFolder.h"
#include "views/main/FrmMain.h"
#include "views/main/MainMessages.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using Crosspoint = std::pair<int, int>;  // output, input

class TakeBurstAtLineRate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), folder.file(QStringLiteral("switcher")),
                              {QStringLiteral("--demo"), QStringLiteral("--throttle")}));
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"), sim.link());
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ASSERT_TRUE(ini.save());
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys);
        frm = std::make_unique<FrmMain>(*rt, folder.path());
        frm->messages().setMessageSink([](const QString&, Ui::Icon, const QString&) {});
        frm->start();
        // The bound only ends a run that never gets there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.MapComplete && sys.m.LinkState[0] == 1; }, 60000));
    }

    void TearDown() override
    {
        if (frm) frm->close();
    }

    TestFolder folder;
    SimProcess sim;
    System sys;
    std::unique_ptr<Runtime> rt;
    std::unique_ptr<FrmMain> frm;
};

TEST_F(TakeBurstAtLineRate, OnlyTheTakesTheSwitchersInhibitsRefuseAreNotConfirmed)
{
    // The switcher's own inhibits (the program's are not asked: its
    // database may not hold the switcher's).
    const QMap<int, QString> inhibits = sim.table(QStringLiteral("inhibits"), "inhibits");
    ASSERT_EQ(inhibits.size(), 64);
    auto inhibited = [&](int o, int i) {
        QString flags = inhibits.value(o);
        flags.remove(QLatin1Char('"'));
        return flags.size() >= i && flags.at(i - 1) == QLatin1Char('1');
    };
    std::vector<Crosspoint> burst;
    std::set<Crosspoint> refused;
    for (int o = 1; o <= 64; ++o) {
        int free = 0;
        for (int i = 1; i <= 64; ++i) {
            if (sys.m.XpointMap.at(o, i) == 1) continue;
            if (inhibited(o, i)) {
                if (refused.size() < 3 && refused.insert({o, i}).second) burst.emplace_back(o, i);
            } else if (free < 4) {
                ++free;
                burst.emplace_back(o, i);
            }
        }
    }
    ASSERT_EQ(refused.size(), 3u) << "the demonstration configuration inhibits fewer crosspoints";

    TakeTracker& takes = rt->commands().takes();
    std::set<Crosspoint> confirmed, notConfirmed;
    QObject::connect(&takes, &TakeTracker::takeSettled, frm.get(), [&](int output, int input, int, bool ok) {
        (ok ? confirmed : notConfirmed).insert({output, input});
    });
    for (const auto& [o, i] : burst)
        ASSERT_EQ(takes.take({o, i}, TakeMode::of(0x02), QStringLiteral("Automation")),
                  TakeTracker::Outcome::Sent);
    // The bound only ends a run that never settles them all.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return confirmed.size() + notConfirmed.size() == burst.size(); }, 120000))
        << confirmed.size() << " confirmed, " << notConfirmed.size() << " not";
    EXPECT_EQ(notConfirmed, refused);
    EXPECT_EQ(confirmed.size(), burst.size() - 3);
    for (const auto& [o, i] : burst)
        EXPECT_EQ(sys.m.XpointMap.at(o, i), refused.count({o, i}) != 0U ? 0 : 1) << o << " " << i;
}

}  // namespace
