// The labels and level views inside the running main window: opened by its
// commands, refreshed through it, and talking to the other real views.
#include "FrmMainFixture.h"

#include "core/TableCursor.h"
#include "serial/FrameCodec.h"
#include "serial/Frames.h"
#include "serial/SwitcherLink.h"
#include "views/buttons/ButtonsTile.h"
#include "views/buttons/FrmButtons.h"
#include "views/labels/AlphasColumns.h"
#include "views/labels/AlphasDelegate.h"
#include "views/labels/AlphasGrid.h"
#include "views/labels/AlphasModel.h"
#include "views/labels/FrmAlphas.h"
#include "views/levels/FrmInptLevel.h"
#include "views/xmap/FrmXmap.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTest>

namespace {

// The slider itself holds the gain, while sliderValue() gives 127 minus it, so a gain of 120 reads
// as 7 and as 120 - 100 = 20 dB.
TEST_F(FrmMainTest, TheSwitchersGainMapMovesTheOpenLevelViewAndIsNotSentBack)
{
    frm->start();
    frm->runCommand(QStringLiteral("ID_SourceLevelControl"));
    FrmInptLevel* level = frm->dialogs().levelView();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(level->slider(5)->isEnabled());  // no gain from the switcher yet
    // Empties the port of whatever start-up and opening the view wrote, so the check after the
    // refresh sees only bytes the refresh caused.
    port->takeWritten();

    std::vector<int> gains(64, 64);
    // One channel differs from the rest, so a gain applied to the wrong slider shows up.
    gains[5] = 120;
    port->receive(BuildGainSettingsFrame({gains}, FrameCounts::of(sys.m)));
    // Received bytes reach the gain map and the view only when the link decodes them, so this must
    // come before the checks.
    frm->link().decodeTick();
    EXPECT_EQ(level->sliderValue(5), 7);
    EXPECT_EQ(level->slider(5)->toolTip(), QStringLiteral("20dB "));
    EXPECT_TRUE(port->takeWritten().isEmpty());

    // The operator's move is sent.
    level->slider(5)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One step up from 120 is 121 (0x79) on channel 5; the checksum is 5 + 121 = 126 (0x7e).
    EXPECT_EQ(port->takeWritten(), QByteArray::fromHex("e305797eff"));
}

TEST_F(FrmMainTest, AStoredLabelReachesTheButtonAndCrosspointViewsOfTheMainWindow)
{
    frm->start();
    FrmAlphas* alphas = frm->alphasView();
    ASSERT_NE(alphas, nullptr);
    EXPECT_TRUE(sys.isViewOpen(QStringLiteral("frmAlphas")));
    ASSERT_NE(frm->buttonsView(), nullptr);
    ASSERT_NE(frm->xmapView(), nullptr);

    using namespace AlphasColumns;
    // Model rows count from 0 and stations from 1, so row 1 is station 2.
    const QModelIndex cell = alphas->model()->index(1, StationLabel);  // station 2
    alphas->grid()->setCurrentIndex(cell);
    alphas->grid()->edit(cell);
    auto* line = qobject_cast<QLineEdit*>(alphas->grid()->alphasDelegate()->openEditor());
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("Booth 2"));
    // Setting the text changes only the open editor; moving the current cell to another row ends
    // the edit and stores the label.
    alphas->grid()->setCurrentIndex(alphas->model()->index(6, StationLabel));

    EXPECT_EQ(frm->buttonsView()->tile(2)->caption(), QStringLiteral("Booth 2"));
    EXPECT_EQ(frm->xmapView()->model().outputLabel(2), QStringLiteral("Booth 2"));
    // The record set is shared, so storing station 2's label must leave its current record at
    // station 1.
    EXPECT_EQ(sys.m.StationsRs->intValue(QStringLiteral("StationNum")), 1);

    // Closing the view releases its connection; reopening shows the stored label.
    frm->childWindow(QStringLiteral("frmAlphas"))->close();
    EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmAlphas")));
    frm->runCommand(QStringLiteral("ID_StationAlphas"));
    QCoreApplication::processEvents();
    ASSERT_NE(frm->alphasView(), nullptr);
    // Read through the view found after reopening, so the label must have outlived the closing.
    EXPECT_EQ(frm->alphasView()->model()->index(1, StationLabel).data().toString(),
              QStringLiteral("Booth 2"));
}

}  // namespace
