#include "core/WindowPlacement.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, MissingKeysGiveTheDefaultsAndWrittenValuesReadBack)
{
    TestFolder dir;
    const QString store = dir.file(QStringLiteral("placement.conf"));
    const auto d = WindowPlacement::read(store, QStringLiteral("Butns"));
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.width, 8900);
    EXPECT_EQ(d.height, 6100);
    const auto x = WindowPlacement::read(store, QStringLiteral("Xmap"));
    EXPECT_EQ(x.left, 500);
    EXPECT_EQ(x.width, 10000);

    WindowPlacement::write(store, QStringLiteral("Main"), {1500, 750, 9000, 7005});
    const auto m = WindowPlacement::read(store, QStringLiteral("Main"));
    EXPECT_EQ(m.left, 1500);
    EXPECT_EQ(m.top, 750);
    EXPECT_EQ(m.height, 7005);
    EXPECT_EQ(WindowPlacement::toPixels(m), QRect(100, 50, 600, 467));
}
