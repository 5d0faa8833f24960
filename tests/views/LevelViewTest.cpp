/*
 * Checks the level view's 64 gain sliders against a host whose port keeps the written bytes for
 * comparison. Operator input by drag, key, step or wheel must change the gain map, send a gain
 * frame and caption the window while the change lasts. Gains coming from the map must move the
 * sliders without writing anything. Two scales run through the tests: the QSlider holds the gain,
 * 0 to 127 with the top loudest, while sliderValue() is 127 minus the gain.
 */
#include "Wheel.h"
#include "support/TestViewHost.h"

#include "core/TableCursor.h"
#include "views/levels/FrmInptLevel.h"

#include <QGroupBox>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

namespace {

// The gain frame the switcher expects: 0xE3, channel, level, checksum, 0xFF.
QByteArray gainFrame(int channel, int level)
{
    QByteArray f;
    f.append(char(0xE3)).append(char(channel)).append(char(level));
    // The sum is cut to seven bits, so it can't be mistaken for the 0xFF end byte: channel 4 at
    // level 127 gives 131 & 0x7F = 3.
    f.append(char((channel + level) & 0x7F)).append(char(0xFF));
    return f;
}

// Each test gets a new fixture, and so a new host, before it builds its own view; gains and
// written bytes never carry over from one test to the next.
class LevelView : public ::testing::Test {
protected:
    // The switcher answers and has reported its gains (the start-up 64).
    LevelView()
    {
        // The state is set before the signal, so whatever answers the signal already reads the
        // link as up.
        host.sys.m.LinkState[0] = 1;
        emit host.sys.live.linkChanged(true);
        // Sliders stay disabled for gains that aren't known, and the operator's moves in these
        // tests would then send nothing.
        host.sys.m.GainKnown.fill(true);
    }
    TestViewHost host;
};

TEST_F(LevelView, OpensOnTheStartUpGainsAndSendsNothing)
{
    FrmInptLevel view(host);
    EXPECT_EQ(view.objectName(), QStringLiteral("frmInptLevel"));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls"));
    for (int k = 0; k < 64; ++k) {
        // The start-up gain 64 reads as 127 - 64 = 63, and as 64 - 100 = -36 dB.
        EXPECT_EQ(view.sliderValue(k), 63) << k;
        EXPECT_EQ(view.slider(k)->toolTip(), QStringLiteral("-36dB ")) << k;
        EXPECT_EQ(view.frame(k)->title(), QStringLiteral("Chan %1").arg(k + 1));
    }
    EXPECT_EQ(view.slider(0)->orientation(), Qt::Vertical);
    EXPECT_EQ(view.slider(0)->maximum(), 127);
    EXPECT_TRUE(host.port.written.isEmpty());
    // Counts calls as well as bytes, so even an empty write would fail.
    EXPECT_EQ(host.port.writeCalls, 0);
}

TEST_F(LevelView, LevelTextIsTheGainLessOneHundredInDecibels)
{
    struct Case {
        int value;
        const char* text;
    };
    // The argument is the inverted value, so the text is 27 minus it: 63 stands for gain 64 and
    // gives -36 dB. The ends and the 0 dB point are covered, each with its trailing space.
    for (const Case& c : {Case{0, "27dB "}, Case{27, "0dB "}, Case{63, "-36dB "}, Case{127, "-100dB "}})
        EXPECT_EQ(FrmInptLevel::levelText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST_F(LevelView, DraggingSlider4ToTheTopSendsItsGainAndCaptionsTheChannelUntilReleased)
{
    FrmInptLevel view(host);
    QSlider* s = view.slider(4);
    s->setSliderDown(true);  // the operator has the handle
    // The handle is still held here, so the frame checked below must go out during the drag and
    // not wait for the release.
    s->setSliderPosition(s->maximum());
    EXPECT_EQ(view.sliderValue(4), 0);
    EXPECT_EQ(host.port.takeWritten(), gainFrame(4, 127));
    EXPECT_EQ(host.sys.m.GainMap[4], 127);
    EXPECT_EQ(s->toolTip(), QStringLiteral("27dB "));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls [Chan 5   27dB ]"));
    s->setSliderDown(false);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls"));
    // The neighbouring channel keeps its start-up gain.
    EXPECT_EQ(host.sys.m.GainMap[3], 64);
}

TEST_F(LevelView, EveryNewValueTheOperatorMakesSendsOneCommand)
{
    FrmInptLevel view(host);
    QSlider* s = view.slider(9);
    s->setSliderDown(true);
    // Starting from 64, the second 66 is no change and sends nothing, so four positions give three
    // frames.
    for (int p : {65, 66, 66, 67}) s->setSliderPosition(p);  // a drag over three steps
    s->setSliderDown(false);
    EXPECT_EQ(host.port.takeWritten(), gainFrame(9, 65) + gainFrame(9, 66) + gainFrame(9, 67));
    // Keys move the handle the way they point: up is a higher gain.
    QTest::keyClick(s, Qt::Key_Up);
    // Key up goes from 67 to 68, which reads as 127 - 68 = 59.
    EXPECT_EQ(view.sliderValue(9), 59);
    // Home goes to the slider's minimum, gain 0, in one change and so with one frame.
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_EQ(host.port.takeWritten(), gainFrame(9, 68) + gainFrame(9, 0));
    EXPECT_EQ(host.sys.m.GainMap[9], 0);
}

TEST_F(LevelView, TheSwitchersGainMapIsShownButNotSentBack)
{
    FrmInptLevel view(host);
    // Writing the map directly moves no slider; the view follows only when Update_GainMap() is
    // called.
    host.sys.m.GainMap[10] = 100;
    host.sys.m.GainMap[63] = 0;
    view.Update_GainMap();
    EXPECT_EQ(view.sliderValue(10), 27);
    EXPECT_EQ(view.slider(10)->toolTip(), QStringLiteral("0dB "));
    EXPECT_EQ(view.sliderValue(63), 127);
    EXPECT_EQ(host.port.writeCalls, 0);
    // The caption belongs to operator changes, so a refresh leaves the plain title.
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls"));
    // The operator's moves after a refresh are sent again.
    view.slider(10)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The step starts from the refreshed 100, not from the 64 the view opened with.
    EXPECT_EQ(host.port.takeWritten(), gainFrame(10, 101));
}

TEST_F(LevelView, EachScrollPositionShowsOneRowOfEight)
{
    FrmInptLevel view(host);
    QWidget* window = view.panelWindow();
    // Collects the channels whose frames lie wholly inside the panel window. A frame that isn't
    // wholly inside must not touch the window at all, so a scroll offset that cuts through a row
    // fails here.
    auto shown = [&] {
        QList<int> channels;
        for (int k = 0; k < 64; ++k) {
            const QRect r(view.frame(k)->mapTo(window, QPoint(0, 0)), view.frame(k)->size());
            if (window->rect().contains(r))
                channels << k + 1;
            else
                EXPECT_FALSE(window->rect().intersects(r)) << "channel " << k + 1 << " half shown";
        }
        return channels;
    };
    // 64 channels in rows of eight make eight positions, 0 to 7.
    EXPECT_EQ(view.scrollBar()->maximum(), 7);
    EXPECT_EQ(shown(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    view.scrollBar()->setValue(7);
    EXPECT_EQ(shown(), (QList<int>{57, 58, 59, 60, 61, 62, 63, 64}));
    // At 15 twips to the pixel, 2640 is 176 and 40 rounds to 3, so the last row puts the panel at
    // -1235.
    EXPECT_EQ(view.levelPanel()->y(), -(7 * 176 + 3));  // -(7 x 2640 + 40) twips
    EXPECT_EQ(host.port.writeCalls, 0);
}

}  // namespace

namespace {

TEST_F(LevelView, TheWheelOverASliderWithoutFocusTurnsTheRowsAndSendsNoGain)
{
    FrmInptLevel view(host);
    view.show();
    view.activateWindow();
    // A widget has keyboard focus only in an active window, so the focus checks mean nothing
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QSlider* s = view.slider(3);
    // Focus is put on another slider on purpose, so that slider 3 surely lacks it when the wheel
    // turns.
    view.slider(0)->setFocus();
    ASSERT_FALSE(s->hasFocus());
    wheel(s, -1);
    EXPECT_EQ(view.scrollBar()->value(), 1);  // the next row of eight
    EXPECT_EQ(view.sliderValue(3), 63);
    EXPECT_EQ(host.sys.m.GainMap[3], 64);
    EXPECT_EQ(host.port.writeCalls, 0);

    // Chosen with Tab or a click, the slider takes the wheel as a change of gain.
    view.scrollBar()->setValue(0);
    s->setFocus(Qt::TabFocusReason);
    wheel(s, 1);
    EXPECT_EQ(view.scrollBar()->value(), 0);
    EXPECT_GT(host.sys.m.GainMap[3], 64);
    // How far one notch moves a slider depends on the desktop's wheel setting, so the expected
    // level is taken from the map and only the direction is fixed above.
    EXPECT_EQ(host.port.takeWritten(), gainFrame(3, host.sys.m.GainMap[3]));
    // The first 27 characters end just before the channel number, leaving out the level, which
    // varies with the notch.
    EXPECT_EQ(view.windowTitle().left(27), QStringLiteral("Input Level Controls [Chan "));
}

TEST_F(LevelView, AKeyboardChangeCaptionsTheChannelUntilTheKeyIsReleased)
{
    FrmInptLevel view(host);
    QSlider* s = view.slider(5);
    QTest::keyPress(s, Qt::Key_Up);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls [Chan 6   -35dB ]"));
    QTest::keyPress(s, Qt::Key_Up, Qt::NoModifier);
    // The last argument marks the release as auto-repeat, as sent while a key is held; it must not
    // end the caption as a real release does.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(s, &repeat);  // held down: still changing
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls [Chan 6   -34dB ]"));
    QTest::keyRelease(s, Qt::Key_Up);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Input Level Controls"));
    // Two presses give two frames, 65 and 66; neither release sends anything.
    EXPECT_EQ(host.port.takeWritten(), gainFrame(5, 65) + gainFrame(5, 66));
}

TEST_F(LevelView, EachFrameShowsItsInputLabelUnderTheChannelNumber)
{
    TableCursor& rs = *host.sys.m.StationsRs;
    // Station 3 belongs to channel index 2. The label is stored before the view is built, so the
    // view has to read it on opening.
    ASSERT_TRUE(rs.seek(3));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("InLabel"), QStringLiteral("TD Mic"));
    ASSERT_TRUE(rs.update());
    const QVariantList stored = rs.columnValues(QStringLiteral("InLabel"), 64);
    ASSERT_EQ(stored.size(), 64);

    FrmInptLevel view(host);
    EXPECT_EQ(view.frame(2)->title(), QStringLiteral("Chan 3"));
    EXPECT_EQ(view.inputLabel(2), QStringLiteral("TD Mic"));
    // Compares every channel with the stored column, so labels shifted by one row would be caught.
    for (int k = 0; k < 64; ++k) EXPECT_EQ(view.inputLabel(k), stored[k].toString()) << k;
    // Makes sure the last channel is compared with real text and not with two blanks.
    EXPECT_FALSE(view.inputLabel(63).isEmpty());
    EXPECT_EQ(host.port.writeCalls, 0);
}

}  // namespace
