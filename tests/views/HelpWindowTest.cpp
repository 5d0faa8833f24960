// The manual's window: the built-in manual with its headings as a contents
// list, the manual's own "#..." links leading to their headings, a search
// that finds, wraps round and says when nothing is there.
#include "views/dialogs/HelpWindow.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString blockAtCursor(const QTextBrowser* b) { return b->textCursor().block().text(); }

TEST(HelpWindow, EveryContentsLinkOfTheManualLeadsToItsHeading)
{
    HelpWindow help(QStringLiteral("/data/"), QStringLiteral("the program folder"));
    // The manual's own list of contents: "[1. Starting and stopping](#1-starting-and-stopping)".
    QFile f(HelpWindow::manualResource());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    static const QRegularExpression link(QStringLiteral("\\]\\(#([^)]+)\\)"));
    int links = 0;
    for (auto it = link.globalMatch(text); it.hasNext(); ++links) {
        const QString anchor = it.next().captured(1);
        EXPECT_TRUE(help.showAnchor(anchor)) << anchor.toStdString();
        EXPECT_EQ(HelpWindow::anchorOf(blockAtCursor(help.browser())), anchor);
    }
    EXPECT_GE(links, 11);
    EXPECT_FALSE(help.showAnchor(QStringLiteral("no-such-heading")));

    // A click on a heading of the list shows it.
    QTreeWidgetItem* first = help.contents()->topLevelItem(0)->child(1);
    help.contents()->setCurrentItem(first);
    EXPECT_EQ(blockAtCursor(help.browser()), first->text(0));
    EXPECT_EQ(HelpWindow::anchorOf(QStringLiteral("10. The configuration file Orvtolk.ini")),
              QStringLiteral("10-the-configuration-file-orvtolkini"));
}

TEST(HelpWindow, TheSearchFindsEachMatchInTurnAndWrapsRound)
{
    HelpWindow help(QStringLiteral("/data/"), {});
    QLineEdit* search = help.searchField();
    search->setText(QStringLiteral("dialout"));  // searches from the top at once
    const int first = help.browser()->textCursor().selectionStart();
    EXPECT_EQ(help.browser()->textCursor().selectedText(), QStringLiteral("dialout"));
    EXPECT_TRUE(help.searchState()->text().isEmpty());
    EXPECT_TRUE(help.findNext());
    EXPECT_GT(help.browser()->textCursor().selectionStart(), first);
    // Past the last match it starts again at the first.
    int guard = 0;
    while (help.browser()->textCursor().selectionStart() != first && guard++ < 50)
        ASSERT_TRUE(help.findNext());
    EXPECT_EQ(help.browser()->textCursor().selectionStart(), first);
    EXPECT_TRUE(help.findNext(true));
    EXPECT_GT(help.browser()->textCursor().selectionStart(), first);  // backwards wraps to the last
    EXPECT_FALSE(help.browser()->extraSelections().isEmpty());        // every match is marked

    search->setText(QStringLiteral("zebra crossing"));
    EXPECT_FALSE(help.findNext());
    EXPECT_EQ(help.searchState()->text(), QStringLiteral("Not found"));
}

}  // namespace
