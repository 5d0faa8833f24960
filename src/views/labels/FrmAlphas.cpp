#include "views/labels/FrmAlphas.h"

#include "views/common/FilterFieldAction.h"
#include "views/common/NamedAction.h"

#include "control/OperatorCommands.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "db/ConfigDatabase.h"
#include "serial/SwitcherLink.h"
#include "views/common/ViewHost.h"
#include "views/labels/AlphasColumns.h"
#include "views/labels/AlphasDelegate.h"
#include "views/labels/AlphasGrid.h"
#include "views/labels/AlphasModel.h"
#include "views/labels/AlphasUndo.h"
#include "views/labels/LabelsTransfer.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace AlphasColumns;

namespace {

const QString kDownloadAlphas = QStringLiteral("ID_DownloadAlphas");
const QString kKdtStatus = QStringLiteral("ID_KDTStatus");

}  // namespace

FrmAlphas::FrmAlphas(ViewHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmAlphas"));
    setWindowTitle(QStringLiteral("Station Labels"));

    m_transfer = new LabelsTransfer(
        host, this,
        {[this] { storePendingRow(); },
         [this] {
             if (m_model && !m_model->sortBy(m_model->sortColumn(), m_model->sortOrder()))
                 onStoreFailed(m_model->lastError());
             // The import replaced what the edits were made on.
             clearUndo();
             announceLabels(1, m_host.system().m.LabelCount, 1, m_host.system().m.LabelCount);
         }});
    m_undo = new QUndoStack(this);
    // A send hands the labels to the switcher and a retrieve brings new
    // ones: the edits before it can no longer be taken back.
    connect(&host.system().live, &LiveState::sendProgress, this, &FrmAlphas::clearUndo);
    connect(&host.system().live, &LiveState::frameReported, this, &FrmAlphas::clearUndo);
    // Labels stored elsewhere (a table from the switcher, a restore) show
    // in the grid.
    connect(&host.system().changes, &ConfigChanges::labelsChanged, this, &FrmAlphas::showStoredLabels);
    connect(&host.system().changes, &ConfigChanges::stationsChanged, this, &FrmAlphas::showStoredLabels);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar();
    layout->addWidget(m_tools);

    m_grid = new AlphasGrid(this);
    layout->addWidget(m_grid, 1);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lblAlphasHint"));
    m_hint->setContentsMargins(6, 3, 6, 3);
    m_hint->hide();
    layout->addWidget(m_hint);
    AlphasDelegate* delegate = m_grid->alphasDelegate();
    connect(delegate, &AlphasDelegate::inputRefused, this, &FrmAlphas::showHint);
    // The line stays until the next editor opens, so a refusal made while
    // typing fast is still there to be read.
    connect(delegate, &AlphasDelegate::editorOpened, this, [this] { m_hint->hide(); });
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_grid->setWordWrap(false);
    // The area below the last row has its own colour; rows paint their shading.
    QPalette pal = m_grid->palette();
    pal.setColor(QPalette::Base, QColor(0xE3, 0xE6, 0xCA));
    m_grid->setPalette(pal);

    QHeaderView* header = m_grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(pointsToPixels(30));
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        if (section != Notes) layoutColumns();
    });
    m_grid->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, &FrmAlphas::onHeaderClicked);
    QHeaderView* rows = m_grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 8);
    rows->setMinimumWidth(18);
    rows->setDefaultAlignment(Qt::AlignCenter);

    setupAlphaView();
}

FrmAlphas::~FrmAlphas()
{
    // The edit history goes first, while the view is whole: clearing it
    // signals the view's actions.
    delete m_undo;
    m_undo = nullptr;
    release();
}

void FrmAlphas::release()
{
    // The model's queries must end before its connection goes.
    m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_conn.reset();
}

void FrmAlphas::buildToolBar()
{
    m_tools = new QToolBar(QStringLiteral("Station Label Commands"), this);
    m_tools->setObjectName(QStringLiteral("Station Label Commands"));
    // The same faces as the main window's tools for the same kinds of command.
    m_tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tools->setMovable(false);
    // The tools of our own beside the documented two show their icons alone
    // (their captions are in the tips and the overflow), so that a view of
    // its default width holds every tool and the filter.
    auto iconOnly = [this](const QString& key) {
        for (QAction* a : m_tools->actions()) {
            if (a->objectName() != key) continue;
            if (auto* button = qobject_cast<QToolButton*>(m_tools->widgetForAction(a)))
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    };
    auto add = [this](const QString& caption, const QString& key, QStyle::StandardPixmap icon,
                      const QString& tip, void (FrmAlphas::*run)()) {
        QAction* a = m_tools->addAction(style()->standardIcon(icon), caption);
        a->setObjectName(key);
        a->setToolTip(tip);
        a->setStatusTip(tip);
        connect(a, &QAction::triggered, this, run);
    };
    add(QStringLiteral("&Send Alphas"), kDownloadAlphas, QStyle::SP_ArrowUp,
        QStringLiteral("Click To Download Channel Alpha Labels To The System"), &FrmAlphas::sendAlphas);
    m_tools->addSeparator();
    add(QStringLiteral("KDT Status"), kKdtStatus, QStyle::SP_ComputerIcon,
        QStringLiteral("Click To Display Current KDT Output Module Status"), &FrmAlphas::showKdtStatus);
    m_tools->addSeparator();
    add(QStringLiteral("Export Labels…"), QString::fromLatin1(LabelsTransfer::kExport),
        QStyle::SP_DialogSaveButton, QStringLiteral("Click To Save The Station Labels To A CSV File"),
        &FrmAlphas::exportLabels);
    add(QStringLiteral("Import Labels…"), QString::fromLatin1(LabelsTransfer::kImport),
        QStyle::SP_DialogOpenButton, QStringLiteral("Click To Read Station Labels From A CSV File"),
        &FrmAlphas::importLabels);
    iconOnly(QString::fromLatin1(LabelsTransfer::kExport));
    iconOnly(QString::fromLatin1(LabelsTransfer::kImport));
    m_tools->addSeparator();

    // Undo and redo: an open editor hands its text over first, so the edit
    // being typed is the one taken back.
    auto history = [this](const QString& caption, const QString& key, QStyle::StandardPixmap icon,
                          const QKeySequence& keys, bool undo) {
        auto* a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(key);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(false);
        addAction(a);
        m_tools->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(m_tools->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        connect(a, &QAction::triggered, this, [this, undo] {
            m_grid->finishEditing();
            if (undo) {
                m_undo->undo();
            } else {
                m_undo->redo();
            }
        });
        return a;
    };
    m_undoAction = history(QStringLiteral("Undo"), QStringLiteral("ID_Undo"), QStyle::SP_ArrowBack,
                           QKeySequence(Qt::CTRL | Qt::Key_Z), true);
    m_redoAction = history(QStringLiteral("Redo"), QStringLiteral("ID_Redo"), QStyle::SP_ArrowForward,
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), false);
    connect(m_undo, &QUndoStack::canUndoChanged, m_undoAction, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, m_redoAction, &QAction::setEnabled);
    // The stack also speaks while the view is being destroyed (its clear()
    // in its destructor): the tooltips are set on the actions alone.
    connect(m_undo, &QUndoStack::undoTextChanged, m_undoAction, [action = m_undoAction](const QString& text) {
        action->setToolTip(QStringLiteral("Undo ") + text);
    });
    connect(m_undo, &QUndoStack::redoTextChanged, m_redoAction, [action = m_redoAction](const QString& text) {
        action->setToolTip(QStringLiteral("Redo ") + text);
    });
    m_tools->addSeparator();

    m_filterAction = new FilterFieldAction(
        QStringLiteral("Filter: station or label"),
        QStringLiteral("Shows only the stations with this number or with this text in a label"), 28, this);
    m_filterAction->setObjectName(QStringLiteral("ID_Filter"));
    m_tools->addAction(m_filterAction);
    m_filter = qobject_cast<QLineEdit*>(m_tools->widgetForAction(m_filterAction));
    if (m_filter != nullptr) m_filter->setObjectName(QStringLiteral("txtAlphasFilter"));
    connect(m_filterAction, &FilterFieldAction::textChanged, this, &FrmAlphas::applyFilter);
}

void FrmAlphas::setupAlphaView()
{
    System& sys = m_host.system();
    if (!sys.m.ConfigDb) {
        // Start-up has already reported why the database is not open; the
        // view stays empty and usable.
        release();
        return;
    }
    DbError err;
    m_conn = ConfigDatabaseInUse(sys.m)->openSecondConnection(&err);
    if (!m_conn) {
        reportSetupError(err.number, err.description);
        return;
    }
    m_model = new AlphasModel(m_conn->database(), this);
    if (!m_model->bind(Station, Qt::AscendingOrder)) {
        const DbError e = toDbError(m_model->lastError());
        reportSetupError(e.number, e.description);
        return;
    }
    m_grid->setModel(m_model);
    m_grid->horizontalHeader()->setSortIndicator(Station, Qt::AscendingOrder);
    for (int c = 0; c < Count; ++c) m_grid->setColumnWidth(c, pointsToPixels(info(c).widthPoints));
    layoutColumns();

    connect(m_model, &AlphasModel::labelEdited, this, [this] { m_labelsChanged = true; });
    connect(m_model, &AlphasModel::cellEdited, this, [this](int station, int column) {
        if (column == StationLabel) m_editedOutputs.add(station);
        if (column == InputLabel) m_editedInputs.add(station);
    });
    connect(m_model, &AlphasModel::cellEdited, this,
            [this](int station, int column, const QVariant& before, const QVariant& after) {
                if (m_applying || m_undo == nullptr) return;  // no history while the view goes
                m_undo->push(
                    new AlphasEditCommand([this](int s, int c, const QVariant& v) { applyEdit(s, c, v); },
                                          station, column, before, after));
            });
    // A new read of the rows shows them all again; the filter narrows them anew.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FrmAlphas::applyFilter);
    applyFilter();
    connect(m_model, &AlphasModel::rowStored, this, &FrmAlphas::onRowStored);
    connect(m_model, &AlphasModel::storeFailed, this, &FrmAlphas::onStoreFailed);
    // The grid itself calls the model's submit when the current row changes
    // (with or without an open editor) and when an edit is confirmed with Enter.
}

bool FrmAlphas::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize) layoutColumns();
    return QWidget::eventFilter(watched, event);
}

void FrmAlphas::layoutColumns()
{
    if (!m_model) return;
    // The notes column takes the width the others leave, never below 30 points.
    int others = 0;
    for (int c = 0; c < Notes; ++c) others += m_grid->columnWidth(c);
    const int notes = std::max(pointsToPixels(30), m_grid->viewport()->width() - others);
    if (m_grid->columnWidth(Notes) != notes) m_grid->setColumnWidth(Notes, notes);
}

void FrmAlphas::reportSetupError(long long number, const QString& description)
{
    release();
    if (Ui* ui = m_host.system().ui) {
        ui->showMessage(
            QStringLiteral("Database Error"), Ui::Icon::Critical,
            ErrorText::errorLines(QStringLiteral("Error Creating Database File"), number, description));
    }
}

void FrmAlphas::storePendingRow()
{
    if (!m_model) return;
    m_grid->finishEditing();
    m_model->submit();
}

void FrmAlphas::onHeaderClicked(int section)
{
    if (!m_model) return;
    // Re-reading the rows drops edits that are not stored, so store them
    // first; a row the table refused keeps the order as it is.
    storePendingRow();
    if (m_model->isDirty()) return;
    const Qt::SortOrder order = section == m_model->sortColumn() && m_model->sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    if (!m_model->sortBy(section, order)) onStoreFailed(m_model->lastError());
    m_grid->horizontalHeader()->setSortIndicator(section, order);
}

void FrmAlphas::onRowStored()
{
    const EditedRange outputs = std::exchange(m_editedOutputs, {});
    const EditedRange inputs = std::exchange(m_editedInputs, {});
    if (!m_labelsChanged) return;
    m_labelsChanged = false;
    announceLabels(outputs.first, outputs.count(), inputs.first, inputs.count());
}

void FrmAlphas::onStoreFailed(const QSqlError& error)
{
    const DbError e = toDbError(error);
    if (Ui* ui = m_host.system().ui) {
        ui->showMessage(
            QStringLiteral("Database Error"), Ui::Icon::Critical,
            ErrorText::errorLines(QStringLiteral("Error Saving Station Labels"), e.number, e.description));
    }
}

void FrmAlphas::announceLabels(int firstOutput, int outputs, int firstInput, int inputs)
{
    System& sys = m_host.system();
    // Stored through this view's own connection: the shared cursor, which
    // keeps the row it stands on, reads it again before anyone looks.
    if (sys.m.StationsRs) sys.m.StationsRs->refresh();
    m_announcing = true;
    if (outputs > 0) emit sys.changes.labelsChanged(LabelTable::Outputs, firstOutput, outputs);
    if (inputs > 0) emit sys.changes.labelsChanged(LabelTable::Inputs, firstInput, inputs);
    m_announcing = false;
    emit labelsStored();
}

void FrmAlphas::showStoredLabels()
{
    // This view's own stores are what it shows already; an edit being typed
    // or not yet stored is kept (its store comes later and wins, as it
    // would have without a re-read).
    if (m_announcing || !m_model || m_model->isDirty() || m_grid->alphasDelegate()->openEditor() != nullptr)
        return;
    if (!m_model->sortBy(m_model->sortColumn(), m_model->sortOrder())) onStoreFailed(m_model->lastError());
}

void FrmAlphas::applyEdit(int station, int column, const QVariant& value)
{
    if (!m_model) return;
    const int row = m_model->rowOfStation(station);
    if (row < 0) return;
    const QModelIndex cell = m_model->index(row, column);
    m_applying = true;
    const bool taken = m_model->setData(cell, value, Qt::EditRole);
    m_applying = false;
    if (!taken) return;
    // Stored at once: the table holds again what the grid shows (a refusal
    // keeps the row marked, as for a typed edit).
    m_model->submit();
    m_grid->setRowHidden(row, false);
    m_grid->scrollTo(cell);
}

void FrmAlphas::applyFilter()
{
    if (!m_model) return;
    const QString text = m_filterAction->text();
    for (int r = 0; r < m_model->rowCount(); ++r)
        m_grid->setRowHidden(r, !m_model->rowDirty(r) && !m_model->rowMatches(r, text));
}

void FrmAlphas::showHint(QWidget* editor, const QString& reason)
{
    m_hint->setText(QStringLiteral("\u26A0 ") + reason);
    m_hint->show();
    if (editor != nullptr && editor->isVisible())
        QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), reason, editor);
}

void FrmAlphas::clearUndo()
{
    if (m_undo) m_undo->clear();
}

bool FrmAlphas::runTool(const QString& key) { return triggerNamedAction(*this, key); }

void FrmAlphas::sendAlphas()
{
    // The switcher gets the labels the operator sees, the open row included.
    storePendingRow();
    m_host.sendTables(QStringLiteral("Send Alphas"), SendTable::alphas(), QStringLiteral("Labels view"));
}

void FrmAlphas::showKdtStatus() { m_host.runCommand(kKdtStatus); }

void FrmAlphas::exportLabels() { m_transfer->chooseExport(); }

void FrmAlphas::importLabels() { m_transfer->chooseImport(); }

void FrmAlphas::closeEvent(QCloseEvent* event)
{
    m_transfer->closeDialogs();
    storePendingRow();
    m_host.saveChildPlacement(this, QLatin1String(kPlacement));
    // The working copy is copied back at shutdown right after the views
    // close; the grid's connection is not left open on it until the view is
    // deleted.
    release();
    QWidget::closeEvent(event);
}
