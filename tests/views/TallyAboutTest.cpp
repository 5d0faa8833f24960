// The output module tally and the about view.
#include "core/SystemModel.h"
#include "views/dialogs/FrmTolkAbout.h"
#include "views/levels/FrmKdtTally.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Maps a widget's top-left corner into its window. Plain x() and y() are relative to the direct
// parent, so lamps and frames at different depths could not be compared with them.
QPoint inDialog(const QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)); }

TEST(KdtTally, LampsShowTheTallyInFourFramesOfSixteen)
{
    SystemModel m;
    FrmKdtTally tally(m);
    tally.show();
    EXPECT_EQ(tally.windowTitle(), QStringLiteral("Active KDT Output Modules"));
    // Before any tally has arrived every lamp is dark red.
    for (int module = 1; module <= 64; ++module)
        EXPECT_EQ(tally.lampColor(module), QColor(192, 0, 0)) << module;

    // Frames 3 and 4 above, 1 and 2 below; left to right within a frame.
    const auto frame = [&](int n) { return tally.findChild<QGroupBox*>(QStringLiteral("frFrame%1").arg(n)); };
    for (int n = 1; n <= 4; ++n) {
        // A missing frame ends the test here, before its pointer is used below.
        ASSERT_NE(frame(n), nullptr);
        EXPECT_EQ(frame(n)->title(), QStringLiteral("Frame %1").arg(n));
    }
    // Only the order of positions is checked, not pixels, so fonts and styles may change the
    // sizes.
    EXPECT_LT(inDialog(frame(3)).x(), inDialog(frame(4)).x());
    EXPECT_LT(inDialog(frame(3)).y(), inDialog(frame(1)).y());
    EXPECT_LT(inDialog(frame(1)).x(), inDialog(frame(2)).x());
    // The frame of a module is (module - 1) / 16 + 1 in whole numbers: 17 gives 2, 33 gives 3 and
    // 64 gives 4.
    EXPECT_EQ(tally.lamp(1)->parentWidget(), frame(1));
    EXPECT_EQ(tally.lamp(17)->parentWidget(), frame(2));
    EXPECT_EQ(tally.lamp(33)->parentWidget(), frame(3));
    EXPECT_EQ(tally.lamp(64)->parentWidget(), frame(4));
    // Frame 4 holds 49 to 64; the loop ends at 63 because each step also reads the next lamp.
    for (int module = 49; module < 64; ++module)
        EXPECT_LT(inDialog(tally.lamp(module)).x(), inDialog(tally.lamp(module + 1)).x());
    const QLabel* number = tally.findChild<QLabel*>(QStringLiteral("lblKdtResponding64"));
    ASSERT_NE(number, nullptr);
    // The caption counts within the frame: (64 - 1) % 16 + 1 is 16.
    EXPECT_EQ(number->text(), QStringLiteral("16"));
    EXPECT_GT(inDialog(number).y(), inDialog(tally.lamp(64)).y());

    // Modules 1 and 64 answer.
    m.KdtTally[1] = true;
    m.KdtTally[64] = true;
    tally.paintLamps();
    // All 64 lamps are checked, so an index off by one or a lit neighbour would show.
    for (int module = 1; module <= 64; ++module) {
        const bool answers = module == 1 || module == 64;
        EXPECT_EQ(tally.lampColor(module), answers ? QColor(0, 255, 0) : QColor(192, 0, 0)) << module;
    }
}

TEST(About, ShowsTheSetupOfThisRunEachTimeItOpens)
{
    SystemModel m;
    {
        // This dialog sees the model before any field is set; its scope ends before the second one
        // is built.
        FrmTolkAbout about(m);
        about.show();
        EXPECT_EQ(about.windowTitle(), QStringLiteral("Software Information"));
        EXPECT_FALSE(about.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(about.value("lblProgFolder")->text(), QStringLiteral("Not Specified"));
        EXPECT_EQ(about.value("lblVersionInfo")->text(),
                  QStringLiteral("Orv Intercom/IFB Control\nVersion 2.12 - 04/17/2002"));
        // The label breaks its lines with a line feed, versionText() with a carriage return.
        EXPECT_EQ(FrmTolkAbout::versionText(), QStringLiteral("Orv Intercom/IFB Control") + QChar(13) +
                                                   QStringLiteral("Version 2.12 - 04/17/2002"));
        // The spy must be connected before the click, or the signal would be missed.
        QSignalSpy done(&about, &QDialog::accepted);
        about.findChild<QPushButton*>(QStringLiteral("cmdAboutquit"))->click();
        EXPECT_EQ(done.count(), 1);
    }
    m.AppPath = QStringLiteral("/opt/orv/");
    m.ComPort = 3;
    m.LinkState[0] = 1;
    m.StationCount = 64;
    m.ChannelCount = 64;
    FrmTolkAbout about(m);
    about.show();
    EXPECT_EQ(about.value("lblProgFolder")->text(), QStringLiteral("/opt/orv/"));
    EXPECT_EQ(about.value("lblConnected")->text(), QStringLiteral("Yes"));
    EXPECT_EQ(about.value("lblComPort")->text(), QStringLiteral("COM 3"));
    EXPECT_EQ(about.value("lblStations")->text(), QStringLiteral("64 Stations"));
    EXPECT_EQ(about.value("lblChannels")->text(), QStringLiteral("64 Channels"));
    // The same dialog is hidden and shown again, so values read only in the constructor would
    // still say Yes.
    about.hide();
    m.LinkState[0] = 0;  // the link was lost
    about.show();
    EXPECT_EQ(about.value("lblConnected")->text(), QStringLiteral("No"));
}

}  // namespace
