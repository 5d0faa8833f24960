// The level view before the switcher has reported its gains, and while the
// link is lost: no level is made up, nothing is sent from a gain never
// received, and the faders grey under a caption that fits the window.
#include "support/TestShots.h"
#include "support/TestViewHost.h"

#include "serial/FrameCodec.h"
#include "serial/Frames.h"
#include "serial/SwitcherLink.h"
#include "views/common/LastKnownCaption.h"
#include "views/levels/FrmInptLevel.h"

#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString kUnknown = QStringLiteral("\u2013");

class LevelViewUnknownGains : public ::testing::Test {
protected:
    // The switcher answers and its whole map comes: the link is live.
    void linkUp()
    {
        host.sys.m.LinkState[0] = 1;
        emit host.sys.live.linkChanged(true);
        emit host.sys.live.mapChanged(host.sys.m.ChannelCount, 0);
    }
    void linkDown()
    {
        host.sys.m.LinkState[0] = 0;
        emit host.sys.live.linkChanged(false);
    }
    // The switcher's gain frame, through the line.
    void reportGains(const std::vector<int>& gains)
    {
        host.port.receive(BuildGainSettingsFrame({gains}, FrameCounts::of(host.sys.m)));
        host.link().decodeTick();
    }
    QString levelShown(const FrmInptLevel& view, int k) const
    {
        // The level text under the fader: the frame's label that is not the
        // input's.
        for (const QLabel* l : view.frame(k)->findChildren<QLabel*>())
            if (!l->objectName().startsWith(QStringLiteral("lblInLabel"))) return l->text();
        return {};
    }

    TestViewHost host;
};

TEST_F(LevelViewUnknownGains, FadersShowNoLevelAndSendNothingUntilTheSwitcherReportsThem)
{
    linkUp();
    FrmInptLevel view(host);
    view.show();
    for (int k : {0, 10, 63}) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(view.slider(k)->isEnabled());
        EXPECT_EQ(levelShown(view, k), kUnknown);
        EXPECT_EQ(view.slider(k)->toolTip(), kUnknown);
    }
    keepShot(view.grab(), QStringLiteral("levels-unknown.png"));
    // Keys and a step on an unknown fader send nothing.
    view.slider(10)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.slider(10), Qt::Key_Up);
    view.slider(10)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_TRUE(host.port.takeWritten().isEmpty());
    EXPECT_FALSE(host.sys.m.GainKnown[10]);

    std::vector<int> gains(64, 48);
    gains[10] = 53;
    reportGains(gains);
    EXPECT_TRUE(view.slider(10)->isEnabled());
    EXPECT_EQ(view.sliderValue(10), 127 - 53);
    EXPECT_EQ(levelShown(view, 10), QStringLiteral("-47dB"));
    EXPECT_TRUE(host.port.takeWritten().isEmpty());  // shown, not sent back
    // One step moves from the switcher's own gain.
    view.slider(10)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(host.port.takeWritten(), QByteArray::fromHex("e30a3640ff"));
    keepShot(view.grab(), QStringLiteral("levels-up.png"));
}

TEST_F(LevelViewUnknownGains, FadersGreyWhileTheLinkIsLostUnderACaptionThatFits)
{
    linkUp();
    reportGains(std::vector<int>(64, 80));
    FrmInptLevel view(host);
    view.show();
    ASSERT_TRUE(view.slider(0)->isEnabled());
    const auto* caption = view.findChild<LastKnownCaption*>();
    ASSERT_NE(caption, nullptr);

    linkDown();
    // The longest caption: the switcher was live and is not connected since.
    EXPECT_TRUE(caption->text().contains(QStringLiteral("not connected since")));
    for (int k = 0; k < 64; ++k) ASSERT_FALSE(view.slider(k)->isEnabled()) << k;
    EXPECT_EQ(levelShown(view, 0), QStringLiteral("-20dB"));  // the last known level stays readable
    ASSERT_TRUE(caption->isVisible());
    // All of it inside the dialog: as wide as the dialog at most, and tall
    // enough for its text at that width.
    EXPECT_LE(caption->geometry().right(), view.width() - 1);
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
    EXPECT_LE(caption->geometry().bottom(), view.height() - 1);
    const QRect needed = caption->fontMetrics().boundingRect(
        caption->contentsRect(), static_cast<int>(Qt::TextWordWrap | caption->alignment()), caption->text());
    EXPECT_LE(needed.width(), caption->contentsRect().width());
    EXPECT_LE(needed.height(), caption->contentsRect().height());
    keepShot(view.grab(), QStringLiteral("levels-down.png"));

    // Back: the faders take the operator's moves again.
    linkUp();
    EXPECT_TRUE(view.slider(0)->isEnabled());
}

}  // namespace
