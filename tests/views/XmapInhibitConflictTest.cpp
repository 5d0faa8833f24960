// The crosspoint map keeps an inhibit whatever the switcher makes or breaks:
// a crosspoint made over an inhibit shows its ball with the inhibit's ring,
// turns back to the red ball when it is broken, and each new conflict on the
// cell raises the warning again.
#include "support/RecordingUi.h"
#include "support/TestShots.h"
#include "support/TestViewHost.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapGrid.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using ConflictPicture = XmapModel::Picture;

class InhibitConflictHost final : public BasicTestViewHost<RecordingUi> {
public:
    using BasicTestViewHost::BasicTestViewHost;
};

// What a cell shows on screen: the red and the green pixels of its image.
struct CellPixels {
    int red = 0;
    int green = 0;
};

CellPixels countPixels(const QImage& image)
{
    CellPixels n;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // By hue, so that it holds for the faded cells of a map that is
            // not live as well.
            if (c.red() - std::max(c.green(), c.blue()) > 40) ++n.red;
            if (c.green() - std::max(c.red(), c.blue()) > 30) ++n.green;
        }
    }
    return n;
}

class XmapInhibitConflictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<InhibitConflictHost>(64);
        ASSERT_TRUE(host->opened);
        view = std::make_unique<FrmXmap>(*host);
        view->resize(900, 700);
        view->show();
    }

    // As the switcher's map frame reports output `output`.
    void report(int output, int input, bool made, int mode = 0)
    {
        host->sys.m.XpointMap.at(output, input) = made ? 1 : 0;
        emit host->sys.live.mapChanged(output, mode);
    }
    int warnings() const
    {
        int n = 0;
        for (const auto& m : host->ui.messages)
            if (m.title == QStringLiteral("Synchronization Warning")) ++n;
        return n;
    }
    QModelIndex cellIndex(int output, int input) const { return view->model().index(output - 1, input - 1); }
    CellPixels onScreen(int output, int input) const
    {
        XmapGrid* grid = view->grid();
        grid->scrollTo(cellIndex(output, input));
        const QRect r = grid->visualRect(cellIndex(output, input));
        return countPixels(grid->viewport()->grab(r).toImage());
    }

    std::unique_ptr<InhibitConflictHost> host;
    std::unique_ptr<FrmXmap> view;
};

TEST_F(XmapInhibitConflictTest, AnInhibitSurvivesTheSwitcherMakingAndBreakingTheCrosspoint)
{
    // A new database inhibits every output's own input: output 4, input 4.
    // Output 4, input 6 is free and uninhibited, for comparison.
    const XmapModel& model = view->model();
    ASSERT_EQ(model.picture(4, 4), ConflictPicture::RedDot);
    ASSERT_TRUE(model.inhibited(4, 4));
    const CellPixels free = onScreen(4, 4);
    EXPECT_GT(free.red, 0);
    EXPECT_EQ(free.green, 0);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        report(4, 4, true);
        report(4, 6, true);
        EXPECT_EQ(warnings(), round);  // each new conflict is raised, the plain crosspoint is not
        EXPECT_EQ(model.picture(4, 4), ConflictPicture::GreenDot);
        EXPECT_TRUE(model.data(cellIndex(4, 4), XmapModel::InhibitedRole).toBool());
        EXPECT_TRUE(model.data(cellIndex(4, 4), Qt::ToolTipRole)
                        .toString()
                        .endsWith(QStringLiteral("talk, inhibited")));
        const CellPixels conflict = onScreen(4, 4);
        EXPECT_GT(conflict.green, 0);
        EXPECT_GT(conflict.red, 0);  // the ring of the inhibit
        const CellPixels plain = onScreen(4, 6);
        EXPECT_GT(plain.green, 0);
        EXPECT_EQ(plain.red, 0);
        if (round == 2) {
            view->setCurrentCell(0, 0);  // no frame over the cells
            keepShot(view->grid()->viewport()->grab(QRect(0, 0, 240, 200)).toImage().scaled(720, 600),
                     QStringLiteral("inhibit-after-conflict.png"));
            keepShot(view->grab(), QStringLiteral("inhibit-after-conflict-view.png"));
        }

        // Another report of the same made crosspoint is the same conflict.
        report(4, 4, true);
        EXPECT_EQ(warnings(), round);

        report(4, 4, false);
        report(4, 6, false);
        EXPECT_EQ(model.picture(4, 4), ConflictPicture::RedDot);
        EXPECT_EQ(model.picture(4, 6), ConflictPicture::None);
        const CellPixels broken = onScreen(4, 4);
        EXPECT_GT(broken.red, 0);
        EXPECT_EQ(broken.green, 0);

        // And an action on it is refused as on any inhibited crosspoint.
        host->ui.messages.erase(std::remove_if(host->ui.messages.begin(), host->ui.messages.end(),
                                               [](const RecordingUi::Message& m) {
                                                   return m.title == QStringLiteral("Control Error");
                                               }),
                                host->ui.messages.end());
        host->port.takeWritten();
        view->setCurrentCell(5, 5);
        view->runTool(QStringLiteral("ID_Take"));
        EXPECT_TRUE(host->port.takeWritten().isEmpty());
        ASSERT_FALSE(host->ui.messages.empty());
        EXPECT_EQ(host->ui.messages.back().text,
                  QStringLiteral("Action Not Allowed On Inhibited Crosspoint"));
        host->ui.messages.pop_back();
    }
}

TEST_F(XmapInhibitConflictTest, AConflictInACallKeepsTheInhibitAndTheInhibitCanBeLifted)
{
    const XmapModel& model = view->model();
    report(7, 7, true, 1);
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(model.picture(7, 7), ConflictPicture::BlueDot);
    EXPECT_TRUE(model.inhibited(7, 7));
    // A mode the view does not draw still shows the crosspoint made.
    report(8, 8, true, 5);
    EXPECT_EQ(warnings(), 2);
    EXPECT_EQ(model.picture(8, 8), ConflictPicture::GreenDot);

    // The operator lifts the inhibit of the made crosspoint: the ring goes,
    // and once it is broken the cell is free.
    view->setCurrentCell(8, 8);
    view->runTool(QStringLiteral("ID_ToggleInhibit"));
    EXPECT_FALSE(model.inhibited(7, 7));
    EXPECT_EQ(model.picture(7, 7), ConflictPicture::BlueDot);
    EXPECT_EQ(onScreen(7, 7).red, 0);
    report(7, 7, false);
    EXPECT_EQ(model.picture(7, 7), ConflictPicture::None);
    report(7, 7, true);
    EXPECT_EQ(warnings(), 2);
}

}  // namespace
