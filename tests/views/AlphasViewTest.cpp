#include <QMenu>
#include <QToolButton>
#include "core/TableCursor.h"
#include "core/WindowPlacement.h"
#include "support/TestViewHost.h"
#include "views/buttons/ButtonsTile.h"
#include "views/buttons/FrmButtons.h"
#include "views/common/FilterFieldAction.h"
#include "views/labels/AlphasColumns.h"
#include "views/labels/AlphasDelegate.h"
#include "views/labels/AlphasGrid.h"
#include "views/labels/AlphasModel.h"
#include "views/labels/FrmAlphas.h"
#include "views/xmap/FrmXmap.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <memory>

using namespace AlphasColumns;

namespace {

// Types `text` a character at a time, as a keyboard would (also characters
// beyond ASCII, which QTest::keyClicks does not take).
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}

class AlphasView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.opened);
        open();
    }

    void open()
    {
        view = std::make_unique<FrmAlphas>(host);
        view->resize(900, 500);
        view->show();
        ASSERT_NE(view->model(), nullptr);
        told = std::make_unique<QSignalSpy>(view.get(), &FrmAlphas::labelsStored);
    }

    QModelIndex cell(int row, int column) const { return view->model()->index(row, column); }

    // Opens the editor of a cell as a double click does, replaces its text
    // by typing and leaves it with `key` (Tab: the next cell, same row).
    QLineEdit* typeInto(int row, int column, const QString& text, Qt::Key key = Qt::Key_Tab)
    {
        view->grid()->setCurrentIndex(cell(row, column));
        view->grid()->edit(cell(row, column));
        auto* line = qobject_cast<QLineEdit*>(view->grid()->alphasDelegate()->openEditor());
        if (!line) return nullptr;
        line->selectAll();
        typeText(line, text);
        if (key != Qt::Key_unknown) QTest::keyClick(line, key);
        QCoreApplication::processEvents();  // Enter is handed on through the event queue
        return line;
    }

    void leaveRowTo(int row) { view->grid()->setCurrentIndex(cell(row, StationLabel)); }

    // What the working copy holds for a station, read on the program's own connection.
    QVariant stored(int station, const QString& field) const
    {
        QSqlQuery q(host.db.connection());
        q.prepare(QStringLiteral("SELECT \"%1\" FROM Stations WHERE StationNum = ?").arg(field));
        q.addBindValue(station);
        if (!q.exec() || !q.next()) return {};
        return q.value(0);
    }

    QList<int> stationOrder(int count) const
    {
        QList<int> out;
        for (int r = 0; r < count; ++r) out << cell(r, Station).data().toInt();
        return out;
    }

    void clickHeader(int column)
    {
        QHeaderView* header = view->grid()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    TestViewHost host;
    std::unique_ptr<FrmAlphas> view;
    std::unique_ptr<QSignalSpy> told;
};

TEST_F(AlphasView, ShowsTheSevenColumnsOfEveryStationRowInStationOrder)
{
    EXPECT_EQ(view->objectName(), QStringLiteral("frmAlphas"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Station Labels"));
    const QStringList captions = {QStringLiteral("Station"),      QStringLiteral("Station Label"),
                                  QStringLiteral("Input Label"),  QStringLiteral("Hidden"),
                                  QStringLiteral("System Input"), QStringLiteral("System Output"),
                                  QStringLiteral("Station Notes")};
    ASSERT_EQ(view->model()->columnCount(), 7);
    const int widths[] = {64, 93, 93, 67, 93, 100};  // 48, 70, 70, 50, 70, 75 points
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
        if (c < 6) {
            EXPECT_EQ(view->grid()->columnWidth(c), widths[c]) << c;
        }
    }
    ASSERT_EQ(view->model()->rowCount(), 128);
    EXPECT_EQ(stationOrder(3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(cell(0, StationLabel).data().toString(), QStringLiteral("Sta. 001"));
    EXPECT_EQ(cell(64, StationLabel).data().toString(), QStringLiteral("Ext. 001"));
    EXPECT_EQ(cell(0, Hidden).data().toString(), QStringLiteral("No"));
    EXPECT_EQ(cell(64, Hidden).data().toString(), QStringLiteral("Yes"));
    EXPECT_EQ(cell(1, SysOutput).data().toString(), QStringLiteral("KDT(1) - Ch B"));
    EXPECT_FALSE(cell(0, Station).flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(cell(0, Notes).flags() & Qt::ItemIsEditable);
    // The grid has a connection of its own; the shared cursor stays where it was.
    EXPECT_EQ(host.sys.m.StationsRs->intValue(QStringLiteral("StationNum")), 1);
}

TEST_F(AlphasView, NotesColumnTakesTheWidthTheOthersLeaveButNeverLessThan30Points)
{
    auto othersWidth = [this] {
        int sum = 0;
        for (int c = 0; c < Notes; ++c) sum += view->grid()->columnWidth(c);
        return sum;
    };
    view->resize(1100, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->grid()->columnWidth(Notes), view->grid()->viewport()->width() - othersWidth());
    view->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->grid()->columnWidth(Notes), 40);
}

TEST_F(AlphasView, LabelEditIsStoredWhenTheRowIsLeftAndTellsTheOtherViewsOnce)
{
    // The button view shows station 1, whose button 3 talks to station 3.
    FrmButtons buttons(host);
    host.ui.open(QStringLiteral("frmButtons"));
    FrmXmap xmap(host);
    host.ui.open(QStringLiteral("frmXmap"));
    ASSERT_EQ(buttons.tile(3)->caption(), QStringLiteral("Sta. 003"));
    ASSERT_EQ(xmap.model().outputLabel(3), QStringLiteral("Sta. 003"));
    ASSERT_NE(typeInto(2, StationLabel, QStringLiteral("CAM 3")), nullptr);
    EXPECT_TRUE(view->labelsChanged());
    // A click elsewhere in the row closes the next cell's editor; the row stays pending.
    view->grid()->setCurrentIndex(cell(2, Notes));
    EXPECT_EQ(view->grid()->alphasDelegate()->openEditor(), nullptr);
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Sta. 003"));
    EXPECT_EQ(told->count(), 0);

    leaveRowTo(5);  // with no editor open
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("CAM 3"));
    EXPECT_EQ(told->count(), 1);
    EXPECT_FALSE(view->labelsChanged());
    EXPECT_EQ(buttons.tile(3)->caption(), QStringLiteral("CAM 3"));
    EXPECT_EQ(xmap.model().outputLabel(3), QStringLiteral("CAM 3"));

    leaveRowTo(9);  // nothing pending: nothing stored, nobody told
    EXPECT_EQ(told->count(), 1);
}

TEST_F(AlphasView, TheButtonViewSeesANewLabelOfTheStationItShows)
{
    FrmButtons buttons(host);
    host.ui.open(QStringLiteral("frmButtons"));
    // Station 1's button 1 talks to station 1 itself: the row the shared cursor stands on.
    ASSERT_EQ(host.sys.m.StationsRs->intValue(QStringLiteral("StationNum")), 1);
    typeInto(0, StationLabel, QStringLiteral("Self"), Qt::Key_Return);
    EXPECT_EQ(buttons.tile(1)->caption(), QStringLiteral("Self"));
    EXPECT_EQ(host.sys.m.StationsRs->text(QStringLiteral("Label")), QStringLiteral("Self"));
    EXPECT_EQ(told->count(), 1);
}

TEST_F(AlphasView, TwoLabelEditsInOneRowAreOneStoreAndOneRefresh)
{
    typeInto(7, StationLabel, QStringLiteral("Studio"));
    // Tab has opened the input label of the same row.
    auto* second = qobject_cast<QLineEdit*>(view->grid()->alphasDelegate()->openEditor());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(view->grid()->currentIndex(), cell(7, InputLabel));
    second->selectAll();
    QTest::keyClicks(second, QStringLiteral("Mic 8"));
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_EQ(told->count(), 0);

    leaveRowTo(0);
    EXPECT_EQ(stored(8, QStringLiteral("Label")).toString(), QStringLiteral("Studio"));
    EXPECT_EQ(stored(8, QStringLiteral("InLabel")).toString(), QStringLiteral("Mic 8"));
    EXPECT_EQ(told->count(), 1);
}

TEST_F(AlphasView, EditsOfTheOtherColumnsAreStoredAndRefreshNothing)
{
    struct Case {
        int column;
        const char* field;
    };
    const Case cases[] = {{SysInput, "SysInput"}, {SysOutput, "SysOutput"}, {Notes, "Notes"}};
    int row = 10;
    for (const Case& c : cases) {
        typeInto(row, c.column, QStringLiteral("Edited"), Qt::Key_Return);
        leaveRowTo(row + 1);
        EXPECT_EQ(stored(row + 1, QString::fromLatin1(c.field)).toString(), QStringLiteral("Edited"))
            << c.field;
        row += 2;
    }
    EXPECT_EQ(told->count(), 0);
}

TEST_F(AlphasView, HiddenIsAChoiceOfNoAndYesStoredAsZeroAndOne)
{
    view->grid()->setCurrentIndex(cell(4, Hidden));
    view->grid()->edit(cell(4, Hidden));
    auto* choice = qobject_cast<QComboBox*>(view->grid()->alphasDelegate()->openEditor());
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->count(), 2);
    EXPECT_EQ(choice->itemText(0), QStringLiteral("No"));
    EXPECT_EQ(choice->currentText(), QStringLiteral("No"));
    QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_EQ(choice->currentText(), QStringLiteral("Yes"));
    leaveRowTo(6);
    EXPECT_EQ(stored(5, QStringLiteral("Hidden")).toInt(), 1);
    EXPECT_EQ(cell(4, Hidden).data().toString(), QStringLiteral("Yes"));
    EXPECT_EQ(told->count(), 0);
    // Only the two choices reach the table.
    EXPECT_FALSE(view->model()->setData(cell(4, Hidden), 2));
}

TEST_F(AlphasView, TextsAreHeldToTheFieldSizes)
{
    const QString longText(200, QLatin1Char('x'));
    for (int column : {StationLabel, InputLabel, SysInput, SysOutput, Notes}) {
        QLineEdit* line = typeInto(20, column, longText, Qt::Key_unknown);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().size(), info(column).maxLength) << column;
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents();
        leaveRowTo(22);
        EXPECT_EQ(stored(21, field(column)).toString().size(), info(column).maxLength) << column;
        // What arrives by another way than the editor is refused whole.
        EXPECT_FALSE(view->model()->setData(cell(20, column), longText)) << column;
    }
}

TEST_F(AlphasView, ACharacterTheSwitcherCannotShowCannotBeEntered)
{
    // "é" and "€" have codes in the switcher's character set; "Ω" has none.
    QLineEdit* line = typeInto(3, StationLabel, QStringLiteral("Caf\u00e9\u20ac\u03a9"), Qt::Key_unknown);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Caf\u00e9\u20ac"));
    line->selectAll();
    line->insert(QStringLiteral("Pasted \u03a9"));  // a paste with it is refused whole
    EXPECT_EQ(line->text(), QStringLiteral("Caf\u00e9\u20ac"));
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(4, QStringLiteral("Label")).toString(), QStringLiteral("Caf\u00e9\u20ac"));
    EXPECT_FALSE(view->model()->setData(cell(3, Notes), QStringLiteral("\u03a9 note")));
    EXPECT_EQ(stored(4, QStringLiteral("Notes")).toString(), QStringLiteral("Notes for Station 004"));
}

TEST_F(AlphasView, WhatAnEditorRefusesIsNamedOnTheLineUnderTheGrid)
{
    EXPECT_FALSE(view->hintLine()->isVisible());
    struct Case {
        QString typed;
        QString kept;
        QString hint;
    };
    const Case cases[] = {
        {QStringLiteral("\u03a9mega"), QStringLiteral("mega"),
         QStringLiteral("\u03a9 cannot be sent to the switcher")},
        {QStringLiteral("me\u65e5ga"), QStringLiteral("mega"),
         QStringLiteral("\u65e5 cannot be sent to the switcher")},
        {QStringLiteral("123456789"), QStringLiteral("12345678"), QStringLiteral("at most 8 characters")},
    };
    for (const Case& c : cases) {
        QLineEdit* line = typeInto(6, StationLabel, c.typed, Qt::Key_unknown);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), c.kept);
        EXPECT_TRUE(view->hintLine()->isVisible());
        EXPECT_TRUE(view->hintLine()->text().endsWith(c.hint)) << view->hintLine()->text().toStdString();
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents();
        leaveRowTo(8);
        EXPECT_EQ(stored(7, QStringLiteral("Label")).toString(), c.kept);
        // The next edit starts without the old hint.
        view->grid()->edit(cell(9, Notes));
        EXPECT_FALSE(view->hintLine()->isVisible());
        view->grid()->finishEditing();
    }
    // A paste too long for the field is refused whole, and said so; a
    // character beyond the basic plane is named whole.
    QLineEdit* line = typeInto(6, InputLabel, QStringLiteral("In"), Qt::Key_unknown);
    ASSERT_NE(line, nullptr);
    line->insert(QStringLiteral("put label"));
    EXPECT_EQ(line->text(), QStringLiteral("In"));
    EXPECT_TRUE(view->hintLine()->text().endsWith(QStringLiteral("at most 8 characters")));
    line->insert(QStringLiteral("\U0001F600"));
    EXPECT_EQ(line->text(), QStringLiteral("In"));
    EXPECT_TRUE(
        view->hintLine()->text().endsWith(QStringLiteral("\U0001F600 cannot be sent to the switcher")));
}

TEST_F(AlphasView, UndoPutsBackALabelAndItsStoredValueUntilTheNextSend)
{
    typeInto(2, StationLabel, QStringLiteral("Studio"), Qt::Key_Return);
    leaveRowTo(4);
    ASSERT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Studio"));
    typeInto(4, Notes, QStringLiteral("Pending"), Qt::Key_unknown);  // typed, not yet stored
    view->grid()->finishEditing();

    QUndoStack* undo = view->undoStack();
    ASSERT_EQ(undo->count(), 2);
    view->activateWindow();
    view->grid()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view->grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(cell(4, Notes).data().toString(), QStringLiteral("Notes for Station 005"));
    EXPECT_EQ(stored(5, QStringLiteral("Notes")).toString(), QStringLiteral("Notes for Station 005"));
    QTest::keyClick(view->grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(cell(2, StationLabel).data().toString(), QStringLiteral("Sta. 003"));
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Sta. 003"));
    EXPECT_FALSE(view->model()->isDirty());
    EXPECT_EQ(told->count(), 2);  // the other views see the label come and go

    // Redo brings it back, also after a new sort order.
    clickHeader(Station);
    QTest::keyClick(view->grid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cell(view->model()->rowOfStation(3), StationLabel).data().toString(), QStringLiteral("Studio"));
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Studio"));
    EXPECT_EQ(undo->index(), 1);

    // Once the labels went to the switcher, there is nothing to take back.
    view->runTool(QStringLiteral("ID_DownloadAlphas"));
    EXPECT_EQ(undo->count(), 0);
    QTest::keyClick(view->grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Studio"));
}

TEST_F(AlphasView, TheFilterNarrowsTheRowsToAStationNumberOrALabel)
{
    auto shown = [this] {
        QList<int> stations;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (!view->grid()->isRowHidden(r)) stations << cell(r, Station).data().toInt();
        return stations;
    };
    struct Case {
        const char* text;
        QList<int> stations;
    };
    const Case cases[] = {
        {"127", {127}},                                     // a station number
        {"ext. 00", {65, 66, 67, 68, 69, 70, 71, 72, 73}},  // a station label, case ignored
        {"KDT(3)", {5, 6}},                                 // a module name
        {"Inpt 064", {64}},                                 // an input label
        {"nowhere", {}},
    };
    for (const Case& c : cases) {
        view->filterField()->setText(QLatin1String(c.text));
        EXPECT_EQ(shown(), c.stations) << c.text;
    }
    // A new sort order keeps the filter; a cleared field shows every row.
    view->filterField()->setText(QStringLiteral("KDT(3)"));
    clickHeader(Station);
    EXPECT_EQ(shown(), (QList<int>{6, 5}));
    view->filterField()->clear();
    EXPECT_EQ(shown().size(), 128);

    // A row the table refused stays in view with what was typed.
    QSqlQuery q(host.db.connection());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Stations BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const int row = view->model()->rowOfStation(10);
    typeInto(row, StationLabel, QStringLiteral("Kept"), Qt::Key_Return);
    ASSERT_EQ(view->model()->headerData(row, Qt::Vertical).toString(), QStringLiteral("\u26A0"));
    view->filterField()->setText(QStringLiteral("127"));
    EXPECT_EQ(shown(), (QList<int>{127, 10}));
    EXPECT_EQ(cell(row, StationLabel).data().toString(), QStringLiteral("Kept"));
}

TEST_F(AlphasView, HeaderClickSortsByThatColumnAloneTurningAnAscendingOneAround)
{
    clickHeader(Station);
    EXPECT_EQ(stationOrder(2), (QList<int>{128, 127}));
    clickHeader(Station);
    EXPECT_EQ(stationOrder(2), (QList<int>{1, 2}));
    clickHeader(StationLabel);
    EXPECT_EQ(stationOrder(2), (QList<int>{65, 66}));  // "Ext. 001" before "Sta. 001"
    EXPECT_EQ(view->grid()->horizontalHeader()->sortIndicatorSection(), int(StationLabel));
    clickHeader(Station);  // another column was sorted: ascending again
    EXPECT_EQ(stationOrder(2), (QList<int>{1, 2}));
}

TEST_F(AlphasView, SortingStoresTheRowBeingEditedFirst)
{
    ASSERT_NE(typeInto(0, StationLabel, QStringLiteral("Desk"), Qt::Key_unknown), nullptr);
    clickHeader(Station);
    EXPECT_EQ(stored(1, QStringLiteral("Label")).toString(), QStringLiteral("Desk"));
    EXPECT_EQ(told->count(), 1);
    EXPECT_EQ(cell(127, StationLabel).data().toString(), QStringLiteral("Desk"));
}

TEST_F(AlphasView, SendAlphasSendsOutputThenInputLabelsWithTheOpenRowStored)
{
    ASSERT_NE(typeInto(0, StationLabel, QStringLiteral("Lobby"), Qt::Key_unknown), nullptr);
    QToolBar* tools = view->toolBar();
    QAction* send = tools->findChild<QAction*>(QStringLiteral("ID_DownloadAlphas"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("&Send Alphas"));
    EXPECT_EQ(send->toolTip(), QStringLiteral("Click To Download Channel Alpha Labels To The System"));
    send->trigger();

    const QByteArray out = host.port.takeWritten();
    const int table = 2 * 128 + 5 + 128 * 8 + 4;  // sort table and label table of one kind
    ASSERT_EQ(out.size(), 2 * table);
    EXPECT_EQ(uchar(out[0]), 0xF7);
    EXPECT_EQ(out[1], 1);  // output labels first
    EXPECT_EQ(uchar(out[261]), 0xF9);
    EXPECT_TRUE(out.mid(263, table - 263).contains("Lobby   "));
    EXPECT_EQ(uchar(out[table]), 0xF7);
    EXPECT_EQ(out[table + 1], 0);  // then input labels
    EXPECT_EQ(told->count(), 1);
}

TEST_F(AlphasView, KdtStatusRunsTheMainWindowCommand)
{
    QAction* kdt = view->toolBar()->findChild<QAction*>(QStringLiteral("ID_KDTStatus"));
    ASSERT_NE(kdt, nullptr);
    EXPECT_EQ(kdt->toolTip(), QStringLiteral("Click To Display Current KDT Output Module Status"));
    kdt->trigger();
    EXPECT_EQ(host.commands, QStringList{QStringLiteral("ID_KDTStatus")});
}

TEST_F(AlphasView, ClosingStoresThePendingRowAndSavesThePlacement)
{
    typeInto(30, Notes, QStringLiteral("Last words"), Qt::Key_unknown);
    const qsizetype connections = QSqlDatabase::connectionNames().size();
    view->close();
    EXPECT_EQ(stored(31, QStringLiteral("Notes")).toString(), QStringLiteral("Last words"));
    EXPECT_EQ(host.saved, QStringList{QStringLiteral("Alphas")});
    // The grid's own connection is closed with the view, before it is deleted.
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), connections - 1);
}

TEST_F(AlphasView, ARowTheTableRefusesIsReportedAndKeepsWhatWasTyped)
{
    QSqlQuery q(host.db.connection());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Stations BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    typeInto(2, StationLabel, QStringLiteral("Never"), Qt::Key_Return);
    ASSERT_EQ(host.ui.messages.size(), 1u);
    EXPECT_EQ(host.ui.messages[0].title, QStringLiteral("Database Error"));
    EXPECT_TRUE(
        host.ui.messages[0].text.startsWith(QStringLiteral("Error Saving Station Labels\r\rError # ")))
        << host.ui.messages[0].text.toStdString();
    // The typed text stays, marked as not stored; the table still holds the old one.
    EXPECT_EQ(cell(2, StationLabel).data().toString(), QStringLiteral("Never"));
    EXPECT_EQ(view->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("\u26A0"));
    EXPECT_TRUE(view->model()
                    ->headerData(2, Qt::Vertical, Qt::ToolTipRole)
                    .toString()
                    .contains(QLatin1String("refused")));
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Sta. 003"));
    EXPECT_EQ(told->count(), 0);
    // A header click does not re-read the rows over it.
    clickHeader(StationLabel);
    EXPECT_EQ(cell(2, StationLabel).data().toString(), QStringLiteral("Never"));

    // Once the table takes it, the row is stored and the mark goes.
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TRIGGER refuse")));
    leaveRowTo(5);
    EXPECT_TRUE(view->model()->submit());
    EXPECT_EQ(stored(3, QStringLiteral("Label")).toString(), QStringLiteral("Never"));
    EXPECT_EQ(view->model()->headerData(2, Qt::Vertical).toString(), QString());
}

// A lock held elsewhere on the working copy: the store fails fast (the
// program waits 50 ms for a lock), not after the five seconds SQLite's
// driver would wait by default with the window frozen.
TEST_F(AlphasView, AStoreThatCannotGetTheDatabaseFailsFast)
{
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    {
        other.setDatabaseName(host.db.workingPath());
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QElapsedTimer t;
        t.start();
        typeInto(2, StationLabel, QStringLiteral("Locked"), Qt::Key_Return);
        EXPECT_LT(t.elapsed(), 4000);
        ASSERT_EQ(host.ui.messages.size(), 1u);
        EXPECT_TRUE(host.ui.messages[0].text.contains(QLatin1String("locked")))
            << host.ui.messages[0].text.toStdString();
        EXPECT_EQ(cell(2, StationLabel).data().toString(), QStringLiteral("Locked"));
        lock.exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

// Start-up has already reported the database; the view adds no box of its own.
TEST(AlphasViewSetup, WithoutADatabaseTheViewOpensEmptyAndQuiet)
{
    TestViewHost host;
    host.sys.m.ConfigDb = nullptr;
    FrmAlphas view(host);
    EXPECT_EQ(view.model(), nullptr);
    EXPECT_TRUE(host.ui.messages.empty());
}

// At the view's default width every tool of the toolbar, the filter
// included, is on the toolbar; made narrower, the toolbar's overflow offers
// the filter as a field of its own that filters the same way.
TEST_F(AlphasView, TheToolbarFitsItsDefaultWidthAndItsOverflowOffersTheFilter)
{
    // The default placement is the MDI frame's; the view has some pixels less.
    const int defaultWidth = WindowPlacement::toPixels(FrmAlphas::kDefaultPlacement).width() - 12;
    view->resize(defaultWidth, 500);
    QTest::qWait(20);
    QToolBar* bar = view->toolBar();
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        QWidget* w = bar->widgetForAction(a);
        ASSERT_NE(w, nullptr) << a->objectName().toStdString();
        EXPECT_TRUE(w->isVisible()) << a->objectName().toStdString() << " is behind the overflow at width "
                                    << defaultWidth;
    }
    EXPECT_EQ(bar->widgetForAction(view->filterAction()), view->filterField());

    view->resize(260, 500);
    QTest::qWait(20);
    EXPECT_FALSE(view->filterField()->isVisible());
    auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isVisible());
    // What the overflow button pops up (shown here without its own loop).
    QMenu* menu = more->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    QTest::qWait(20);
    EXPECT_TRUE(menu->actions().contains(view->filterAction()));
    const QList<QLineEdit*> fields = view->filterAction()->fields();
    ASSERT_EQ(fields.size(), 2);  // the toolbar's and the menu's
    QLineEdit* inMenu = fields[1];
    inMenu->setText(QStringLiteral("127"));
    int shown = 0;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (!view->grid()->isRowHidden(r)) ++shown;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(view->filterField()->text(), QStringLiteral("127"));
    menu->close();
}

}  // namespace
