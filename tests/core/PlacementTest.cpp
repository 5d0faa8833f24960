#include "core/WindowPlacement.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, MissingKeysGiveTheDefaultsAndWrittenValuesReadBack)
{
    TestFolder dir;
    const QString store = dir.file(QStringLiteral("placement.conf"));
    const WindowPlacement::Twips defaults{1000, 1000, 6500, 6500};
    const auto d = WindowPlacement::read(store, QStringLiteral("Main"), defaults);
    EXPECT_EQ(d.left, 1000);
    EXPECT_EQ(d.width, 6500);
    EXPECT_EQ(d.height, 6500);

    WindowPlacement::write(store, QStringLiteral("Main"), {1500, 750, 9000, 7005});
    const auto m = WindowPlacement::read(store, QStringLiteral("Main"), defaults);
    EXPECT_EQ(m.left, 1500);
    EXPECT_EQ(m.top, 750);
    EXPECT_EQ(m.height, 7005);
    EXPECT_EQ(WindowPlacement::toPixels(m), QRect(100, 50, 600, 467));
}

// A window over an edge of the screen comes back onto it, one too large is
// made as large as the screen, and one that fits stays where it is.
TEST(WindowPlacement, FittedMovesAndShrinksOntoTheAvailableArea)
{
    const QRect avail(0, 28, 1600, 972);  // a 1600 by 1000 screen with a panel at the top
    struct Case {
        QRect outer;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(67, 87, 1033, 933), QRect(67, 67, 1033, 933)},       // over the bottom edge
        {QRect(67, 40, 1033, 900), QRect(67, 40, 1033, 900)},       // fits
        {QRect(1500, 10, 400, 300), QRect(1200, 28, 400, 300)},     // right and over the panel
        {QRect(-50, 500, 2000, 1200), QRect(0, 28, 1600, 972)},     // larger than the screen
        {QRect(3000, 2000, 200, 100), QRect(1400, 900, 200, 100)},  // beyond both edges
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::fitted(c.outer, avail), c.expected) << c.outer.x() << "," << c.outer.y();
    }
    EXPECT_EQ(WindowPlacement::fitted(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));
}
