// The Salvos window: save the live map (every output, or those selected in
// the crosspoint view), edit a salvo in its grid, compare it with the live
// map, and recall it with the progress bar, Cancel and the outcome shown.
#include "control/Salvos.h"
#include "db/SalvoTable.h"
#include "serial/Frames.h"
#include "support/TestShots.h"
#include "support/TestViewHost.h"
#include "views/salvos/SalvosWindow.h"
#include "views/salvos/SaveSalvoDialog.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

// Runs the event loop until the condition holds or the time is up, since timeouts and queued work
// proceed only while events are processed. The condition is tested once more at the end, so one
// met during the last pass still counts as success.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class SalvosWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.opened);
        host.sys.m.TakeConfirmTimeout = 40;  // the fake switcher never answers a take
        host.sys.m.LinkState = {1, 1, 0};    // though it answers the poll
        host.sys.m.XpointMap.at(1, 2) = 1;
        host.sys.m.XpointMap.at(2, 3) = 1;
        host.sys.m.MapComplete = true;
        salvos = std::make_unique<Salvos>(host.sys, host.operatorCommands());
        window = std::make_unique<SalvosWindow>(*salvos, host, [this] { return selection; });
    }
    QStringList detailLines() const
    {
        QStringList out;
        for (int row = 0; row < window->details()->count(); ++row)
            out << window->details()->item(row)->text();
        return out;
    }

    TestViewHost host;
    std::unique_ptr<Salvos> salvos;
    std::unique_ptr<SalvosWindow> window;
    QList<int> selection;  // what the main window finds selected in the crosspoint view
};

TEST_F(SalvosWindowTest, ASalvoIsSavedEditedComparedAndRecalledWithItsOutcomeShown)
{
    window->saveLive(QStringLiteral("Two"), QStringLiteral("Studio"), {1, 2}, false);
    ASSERT_EQ(window->list()->count(), 1);
    EXPECT_EQ(window->currentName(), QStringLiteral("Two"));
    ASSERT_EQ(window->grid()->rowCount(), 2);
    EXPECT_EQ(window->grid()->item(0, SalvosWindow::Inputs)->text(), QStringLiteral("2"));
    EXPECT_EQ(window->grid()->item(1, SalvosWindow::Label)->text(), QStringLiteral("Sta. 002"));
    EXPECT_EQ(window->noteEdit()->text(), QStringLiteral("Studio"));

    // Output 2 is to hear inputs 5 and 3 as priority listens.
    window->grid()->item(1, SalvosWindow::Inputs)->setText(QStringLiteral("5, 3"));
    qobject_cast<QComboBox*>(window->grid()->cellWidget(1, SalvosWindow::Mode))->setCurrentIndex(1);
    window->storeEdits();
    Salvo stored;
    ASSERT_TRUE(salvos->find(QStringLiteral("two"), &stored));
    EXPECT_EQ(stored.outputs.at(2), (SalvoOutput{1, {3, 5}}));

    window->compare();
    EXPECT_EQ(detailLines(),
              QStringList{QStringLiteral("output 2 Sta. 002: missing 5; listen instead of priority "
                                         "listen")});
    EXPECT_EQ(window->outcomeLabel()->text(),
              QStringLiteral("1 of the 2 outputs of the salvo \"Two\" differ from the live map."));

    // The recall: the bar counts its two takes (make 5, make 3 again, both as
    // priority listens), Cancel is offered while it runs.
    window->recall();
    EXPECT_EQ(window->progressBar()->maximum(), 2);
    EXPECT_TRUE(window->cancelButton()->isEnabled());
    EXPECT_FALSE(window->action(SalvosWindow::kRecall)->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !salvos->recaller().running(); }));
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    EXPECT_EQ(window->progressBar()->value(), 2);
    EXPECT_EQ(window->outcomeLabel()->text(),
              QStringLiteral("1 of 2 outputs reached the salvo \"Two\"; 1 did not (listed below)."));
    EXPECT_EQ(detailLines(),
              QStringList{QStringLiteral("output 2 Sta. 002: not confirmed (input 5, input 3)")});

    // Cancelled while the first take waits for the switcher.
    window->recall();
    ASSERT_TRUE(waitFor([&] { return host.operatorCommands().takes().pendingCount() > 0; }));
    window->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return !salvos->recaller().running(); }));
    EXPECT_EQ(
        window->outcomeLabel()->text(),
        QStringLiteral("1 of 2 outputs reached the salvo \"Two\" (cancelled after 1 of 2 takes); 1 did not "
                       "(listed below)."));

    // The link goes down while the first take waits: the bar stops there
    // and the outcome says why.
    window->recall();
    ASSERT_TRUE(waitFor([&] { return host.operatorCommands().takes().pendingCount() > 0; }));
    host.sys.m.LinkState = {0, 0, 0};
    emit host.sys.live.linkChanged(false);
    ASSERT_TRUE(waitFor([&] { return !salvos->recaller().running(); }));
    EXPECT_EQ(window->progressBar()->value(), 1);
    EXPECT_EQ(window->outcomeLabel()->text(),
              QStringLiteral(
                  "1 of 2 outputs reached the salvo \"Two\" (stopped after 1 of 2 takes: the link to the "
                  "switcher went down); 1 did not (listed below)."));
}

// Each salvo's row says whether the live map matches it or how many of its
// outputs differ, and follows the switcher's frames, a recall and the link:
// no salvo is shown live while the switcher's whole map is not known.
TEST_F(SalvosWindowTest, TheLiveSalvoIsMarkedAndTheOthersShowHowManyOutputsDiffer)
{
    // The switcher: a take frame is applied to the map it holds and
    // answered with the output's map frame.
    std::array<QString, 64> held;
    for (auto& h : held) h = QString(64, QLatin1Char('0'));
    held[0][1] = QLatin1Char('1');
    held[1][2] = QLatin1Char('1');
    const auto report = [&](int output) {
        host.port.receive(
            BuildXpointMapFrame({0, output, held[static_cast<size_t>(output - 1)]}, FrameCounts{}));
        while (!host.sys.m.SerialRxBuffer.isEmpty()) host.link().decodeTick();
    };
    QObject context;
    host.port.onWrite = [&] {
        const QByteArray wire = host.port.takeWritten();
        TakeFrame t;
        if (ParseTakeFrame(wire, &t) != 0) return;
        held[static_cast<size_t>(t.output - 1)][t.input - 1] =
            (t.mode & 0x02) ? QLatin1Char('1') : QLatin1Char('0');
        QTimer::singleShot(1, &context, [&report, o = t.output] { report(o); });
    };
    window->saveLive(QStringLiteral("Now"), QString(), {1, 2}, false);
    Salvo other;
    other.name = QStringLiteral("Other");
    other.outputs[1] = {0, {5}};
    other.outputs[2] = {0, {3}};
    ASSERT_TRUE(salvos->store(other, {}, QStringLiteral("Test")).done);
    QListWidget* list = window->list();
    ASSERT_EQ(list->count(), 2);
    const auto marks = [&] { return QStringList{window->listMark(0), window->listMark(1)}; };
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("\u25CF Live"), QStringLiteral("1 differs")}));

    window->resize(560, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    keepShot(window->grab(), QStringLiteral("salvos-live.png"));

    // Another controller changes output 1 at the switcher.
    held[0] = QString(64, QLatin1Char('0'));
    held[0][4] = QLatin1Char('1');
    report(1);
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("1 differs"), QStringLiteral("\u25CF Live")}));
    EXPECT_TRUE(list->item(1)->toolTip().contains(QStringLiteral("live: the live map matches it")));
    keepShot(window->grab(), QStringLiteral("salvos-live-other.png"));

    // A take the switcher confirms: output 2 hears input 6 too, which
    // neither salvo has.
    host.sys.m.TakeConfirmTimeout = 2000;
    ASSERT_TRUE(
        host.operatorCommands().take({2, 6}, TakeMode::of(0x02), Actor::desk(QStringLiteral("Test"))).sent());
    ASSERT_TRUE(waitFor([&] { return window->listMark(1) == QStringLiteral("1 differs"); }));
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("2 differ"), QStringLiteral("1 differs")}));

    // Recalled, "Now" is live again.
    window->selectSalvo(QStringLiteral("Now"));
    window->recall();
    ASSERT_TRUE(waitFor([&] { return !salvos->recaller().running(); }));
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("\u25CF Live"), QStringLiteral("1 differs")}));
    keepShot(window->grab(), QStringLiteral("salvos-live-recalled.png"));

    // The link goes down: neither is shown live, neither has a count.
    host.sys.m.LinkState = {0, 0, 0};
    emit host.sys.live.linkChanged(false);
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("unknown"), QStringLiteral("unknown")}));
    EXPECT_TRUE(list->item(0)->toolTip().contains(QStringLiteral("not known")));
    keepShot(window->grab(), QStringLiteral("salvos-live-unknown.png"));
    host.port.onWrite = {};
}

// A narrow list shows every name whole: a long one wraps onto more lines
// within the list's width, a short one keeps one line.
TEST_F(SalvosWindowTest, ANarrowListWrapsTheNamesInsteadOfCuttingThem)
{
    const QString longName = QStringLiteral("Morning show guests");
    window->saveLive(longName, QString(), {1}, false);
    ASSERT_EQ(window->list()->count(), 1);
    window->saveLive(QStringLiteral("Two"), QString(), {1}, false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QListWidget* list = window->list();
    for (const int width : {900, 320, 200}) {
        SCOPED_TRACE(width);
        window->resize(width, 500);
        QCoreApplication::processEvents();
        list->doItemsLayout();
        const int textWidth =
            list->viewport()->width() -
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const QFontMetrics fm(list->font());
        for (int row = 0; row < list->count(); ++row) {
            const QString name = list->item(row)->text();
            const QRect shown = list->visualItemRect(list->item(row));
            const QRect needed = fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, name);
            EXPECT_LE(shown.right(), list->viewport()->width()) << name.toStdString();
            EXPECT_GE(shown.height(), needed.height()) << name.toStdString();
            if (name == QStringLiteral("Two")) {
                EXPECT_LT(shown.height(), 2 * fm.height());
            }
        }
    }
    // At the narrowest the long name takes more than one line.
    const int longRow = list->item(0)->text() == longName ? 0 : 1;
    EXPECT_GE(list->visualItemRect(list->item(longRow)).height(), 2 * QFontMetrics(list->font()).height());
}

// However narrow the window, Recall is the first command and Compare the
// second, both shown (never in the overflow); the other commands fold.
TEST_F(SalvosWindowTest, RecallAndCompareKeepTheirPlacesAtAnyWidth)
{
    window->show();
    for (const int width : {1200, 600, 260}) {
        SCOPED_TRACE(width);
        window->resize(width, 500);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        const auto buttonOf = [&](const char* key) {
            for (QToolButton* b : window->findChildren<QToolButton*>())
                if (b->defaultAction() == window->action(key)) return b;
            return static_cast<QToolButton*>(nullptr);
        };
        QToolButton* recall = buttonOf(SalvosWindow::kRecall);
        QToolButton* compare = buttonOf(SalvosWindow::kCompare);
        ASSERT_NE(recall, nullptr);
        ASSERT_NE(compare, nullptr);
        EXPECT_TRUE(recall->isVisible());
        EXPECT_TRUE(compare->isVisible());
        const QPoint r = recall->mapTo(window.get(), QPoint(0, 0));
        const QPoint c = compare->mapTo(window.get(), QPoint(0, 0));
        EXPECT_LT(r.x(), c.x());
        for (QToolButton* b : window->findChildren<QToolButton*>()) {
            if (b != recall && b->isVisible() && b->defaultAction() != nullptr) {
                EXPECT_GT(b->mapTo(window.get(), QPoint(0, 0)).x(), r.x());
            }
        }
    }
    // The window asks for no more width than Recall and Compare need, so a
    // dock of it never widens the main window.
    EXPECT_LT(window->minimumSizeHint().width(), 400);
}

TEST_F(SalvosWindowTest, SaveCurrentMapOffersTheOutputsSelectedInTheCrosspointView)
{
    window->chooseSave();
    auto* d = qobject_cast<SaveSalvoDialog*>(window->dialog());
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->selectedOnly()->isEnabled());  // nothing selected
    EXPECT_TRUE(d->allOutputs()->isChecked());
    d->reject();
    // Waits until the first dialog is gone, so that the pointer fetched after the next
    // chooseSave() is the new one.
    ASSERT_TRUE(waitFor([&] { return window->dialog() == nullptr; }));

    selection = {2, 5};
    window->chooseSave();
    d = qobject_cast<SaveSalvoDialog*>(window->dialog());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->selectedOnly()->isChecked());
    d->nameEdit()->setText(QStringLiteral("Cams"));
    d->accept();
    ASSERT_TRUE(waitFor([&] { return window->list()->count() == 1; }));
    Salvo s;
    ASSERT_TRUE(salvos->find(QStringLiteral("Cams"), &s));
    // Output 5 carries nothing in the live map and is saved with an empty input list, not left
    // out. Output 1 is live but wasn't selected, so it is absent.
    EXPECT_EQ(s.outputs, (std::map<int, SalvoOutput>{{2, {0, {3}}}, {5, {0, {}}}}));
}

TEST_F(SalvosWindowTest, AnImportWithWrongLinesIsReportedAndChangesNothing)
{
    const QString path = host.folder.file(QStringLiteral("salvos.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Salvo,Note,Output,Mode,Inputs\nNews,,1,Listen,2\nNews,,99,Listen,2\n");
    // Closing writes the buffered text to disk before the import opens the same path.
    f.close();
    EXPECT_FALSE(window->importFrom(path));
    auto* report = qobject_cast<QMessageBox*>(window->dialog());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(
        report->text(),
        QStringLiteral(
            "Nothing was imported: 1 line of salvos.csv is wrong. The salvos in use have not changed."));
    EXPECT_EQ(report->detailedText(), QStringLiteral("Line 3: output \"99\" is not a number from 1 to 64"));
    EXPECT_EQ(window->list()->count(), 0);
}

TEST_F(SalvosWindowTest, AConfigurationComingIntoUseShowsItsSalvos)
{
    // As a restore leaves the table: written underneath, then announced.
    Salvo s;
    s.name = QStringLiteral("Restored");
    s.outputs[3] = {0, {4}};
    DbError err;
    ASSERT_TRUE(SalvoTable::write(host.db.connection(), {s}, &err));
    // The write went straight to the table, so the window still shows its old, empty list until
    // the signal below.
    EXPECT_EQ(window->list()->count(), 0);
    // The signal carries a first station and a count. A range covering all stations, from 1 on,
    // makes the window read the salvos again.
    emit host.sys.changes.stationsChanged(1, host.sys.m.StationCount);
    ASSERT_EQ(window->list()->count(), 1);
    EXPECT_EQ(window->currentName(), QStringLiteral("Restored"));
    // One station's edit is no new configuration.
    ASSERT_TRUE(SalvoTable::remove(host.db.connection(), s.name, &err));
    // The row is already gone from the table, so a list that still has one entry proves that a
    // change to station 4 alone caused no reload.
    emit host.sys.changes.stationsChanged(4, 1);
    EXPECT_EQ(window->list()->count(), 1);
}

}  // namespace
