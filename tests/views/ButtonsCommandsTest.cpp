// The toolbar of frmButtons, its close and its look at the default size.
#include "ButtonsTestHost.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>

namespace {

// Runs the station button view through a test host and reads back what the host recorded: bytes
// written to the port, commands passed on, download dialogs asked for, stored fields and saved
// placements. Most tests open the view on a station, use one tool or close it, then check those
// records. The last one puts the view in an MDI window of the default size and measures its
// buttons tab by tab.
TEST(ButtonsCommands, TheToolbarOffersTheFourTools)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    EXPECT_EQ(v.objectName(), QStringLiteral("frmButtons"));
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Station Button Programming"));
    EXPECT_EQ(v.toolBar()->windowTitle(), QStringLiteral("Button Commands"));
    const QStringList captions = {QStringLiteral("Send All Button Data"),
                                  QStringLiteral("Program Single Station"),
                                  QStringLiteral("Send Opto Data Only"), QStringLiteral("KDT Status")};
    const QStringList keys = {QStringLiteral("ID_SendButtonData"), QStringLiteral("ID_SendSingleStation"),
                              QStringLiteral("ID_SendOptoData"), QStringLiteral("ID_KDTStatus")};
    const QList<QAction*> actions = v.toolBar()->actions();
    ASSERT_EQ(actions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text(), captions[i]);
        EXPECT_EQ(actions[i]->data().toString(), keys[i]);
        EXPECT_FALSE(actions[i]->toolTip().isEmpty());
    }
    // KDT Status is handed on as a command under its key, while the first tool asks for the
    // download dialog with button data only.
    actions[3]->trigger();
    EXPECT_EQ(h.commands, QStringList{QStringLiteral("ID_KDTStatus")});
    actions[0]->trigger();
    EXPECT_EQ(h.downloadDialogs, 1);
    EXPECT_TRUE(h.buttonDataOnlyAtDialog);
}

TEST(ButtonsCommands, ProgramSingleStationSendsItsButtonsThenItsRelays)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(5);
    // Polling is switched on first so that the check after the send shows it is on again or still
    // on. Taking the written bytes then empties the port, so out[0] is the first byte of the
    // tool's own output.
    h.link().setPollEnabled(true);
    h.port.takeWritten();

    v.runTool(QStringLiteral("ID_SendSingleStation"));

    const QByteArray out = h.port.takeWritten();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xFB);
    EXPECT_EQ(out.mid(1, 2), QByteArray::fromHex("0400"));  // station 5, 0-based, as a pair
    // The first 0xFF ends the button table, and the relay table starts on the very next byte with
    // the same station pair. Exactly two 0xFF in the output means two tables and no such byte
    // inside the data.
    const qsizetype end = out.indexOf('\xFF');
    ASSERT_GT(end, 0);
    EXPECT_EQ(static_cast<uint8_t>(out[end + 1]), 0xF4);
    EXPECT_EQ(out.mid(end + 2, 2), QByteArray::fromHex("0400"));
    EXPECT_EQ(static_cast<uint8_t>(out.back()), 0xFF);
    EXPECT_EQ(out.count('\xFF'), 2);
    EXPECT_TRUE(h.link().pollEnabled());
    EXPECT_EQ(h.station(), 5);
    EXPECT_TRUE(h.ui.messages.empty());
}

TEST(ButtonsCommands, SendOptoDataSendsTheOptoTable)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(7);
    h.port.takeWritten();
    v.runTool(QStringLiteral("ID_SendOptoData"));
    const QByteArray out = h.port.takeWritten();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xE1);
    EXPECT_EQ(h.station(), 7);
}

TEST(ButtonsCommands, ClosingChecksTheButtonAndSavesThePlacement)
{
    ButtonsTestHost h;
    FrmButtons& v = h.open(1);
    stationBox(v, 1)->click();
    // The click before cleared button 1's only position, so this leaves an operation with no
    // position. Closing must turn it back to 254, Inactive, before the view goes.
    choose(v, 3);
    v.close();
    EXPECT_EQ(fieldInt(h, QStringLiteral("B1 Type")), 254);
    EXPECT_EQ(h.saved, QStringList{QStringLiteral("Butns")});
}

// The width a control needs to show its whole caption.
int captionWidth(const QAbstractButton* b)
{
    const QStyle* s = b->style();
    const int text = b->fontMetrics().horizontalAdvance(b->text());
    if (qobject_cast<const QCheckBox*>(b))
        return s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
               s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b) + text;
    if (qobject_cast<const QRadioButton*>(b))
        return s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b) +
               s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b) + text;
    // A plain button has no indicator; its margin counts once on each side of the text.
    return text + 2 * s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
}

// At the default size (8900 x 6100 twips) the view is not squeezed below
// what its layout needs and every caption is shown whole. Set ORV_SHOT_DIR
// to keep pictures of the tabs.
TEST(ButtonsLook, EveryCaptionFitsAtTheDefaultSize)
{
    ButtonsTestHost h;
    h.open(1);
    QMdiArea area;
    area.resize(1000, 800);
    QMdiSubWindow* sub = area.addSubWindow(h.view.get());
    // At 15 twips to the pixel this is 593 x 406, rounded down. The size is that of the subwindow,
    // so its frame and title bar leave the view less.
    sub->resize(8900 / 15, 6100 / 15);
    area.show();
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    for (int tab : {1, 2, 5, 6, 7}) {
        h.view->tabs()->setCurrentIndex(tab - 1);
        // Lets the tab change and the layout take effect before sizes are read.
        QCoreApplication::processEvents();
        EXPECT_LE(h.view->minimumSizeHint().height(), h.view->height()) << "tab " << tab;
        EXPECT_LE(h.view->minimumSizeHint().width(), h.view->width()) << "tab " << tab;
        if (!dir.isEmpty())
            sub->grab().save(QDir(dir).filePath(QStringLiteral("buttons-tab%1.png").arg(tab)));
        QList<QAbstractButton*> controls = h.view->tabs()->currentWidget()->findChildren<QAbstractButton*>();
        controls += h.view->navigation()->findChildren<QAbstractButton*>();
        for (int t = 0; t < h.view->tabs()->count(); ++t) controls += h.view->tabs()->tabButton(t);
        for (const QAbstractButton* b : controls) {
            if (!b->isVisibleTo(h.view.get())) continue;
            const std::string name = b->objectName().toStdString();
            EXPECT_GE(b->width(), captionWidth(b)) << "tab " << tab << ": " << name;
            EXPECT_GE(b->height(), b->fontMetrics().height()) << "tab " << tab << ": " << name;
        }
    }
    // The subwindow has become the parent of the view, which the host still holds. Taking the view
    // out keeps the area from deleting it when it is destroyed, which happens before the host is.
    area.removeSubWindow(h.view.get());
}

}  // namespace
