/*
 * Shows the activity log as a filtered table and saves the visible lines to a file. The model
 * stores record numbers, not records: its rows are an ascending list of numbers, looked up through
 * record() either in the live log or in records read from the log files. setFilter builds that
 * list afresh whenever the filter or the source changes, and onAppended trims and extends it as
 * the live log moves on. The window's controls feed the model through applyFilter and
 * chooseSource. Its m_follow flag decides whether new rows scroll the table to the end.
 */
#include "views/activity/ActivityWindow.h"

#include "app/ActivityHistory.h"
#include "app/ActivityLog.h"
#include "app/ActivityLogFile.h"
#include "core/AtomicFile.h"
#include "core/Ui.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

ActivityModel::ActivityModel(ActivityLog& log, QObject* parent) : QAbstractTableModel(parent), m_log(log)
{
    connect(&m_log, &ActivityLog::recordsAppended, this, &ActivityModel::onAppended);
    // The empty filter takes in what the log already holds and sets m_seen, the point from which
    // onAppended goes on.
    setFilter({}, {});
}

int ActivityModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ActivityModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Looks a number up in the source now shown. The same number means different records in the two
// sources, so m_rows must be rebuilt whenever m_showingHistory changes. The result is null when
// the source has no such record, and callers check for that.
const ActivityRecord* ActivityModel::record(qint64 seq) const
{
    if (!m_showingHistory) return m_log.record(seq);
    // Records from the files are numbered from 1 without gaps, so number n stands at index n - 1.
    // With 500 records, 500 gives index 499, while 0 and 501 give null.
    if (seq < 1 || seq > static_cast<qint64>(m_history.size())) return nullptr;
    return &m_history[static_cast<size_t>(seq - 1)];
}

QString ActivityModel::shownText(const QString& text)
{
    // Crosspoint modes read by name; the byte stays in the tooltip and the file.
    static const QRegularExpression byte(QStringLiteral(", mode 0x[0-9a-fA-F]{2}"));
    // The plain search spares the other texts the regular expression. "Set, mode 0x1F" is shown as
    // "Set".
    if (!text.contains(QLatin1String(", mode 0x"))) return text;
    QString shown = text;
    return shown.remove(byte);
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ActivityRecord* r = record(m_rows[static_cast<size_t>(index.row())]);
    if (r == nullptr) return {};
    switch (index.column()) {
    case Time: return r->timeText();
    case Category: return r->category;
    // The tooltip has the whole text, so the mode byte taken out of the cell can still be read
    // there.
    case Text: return role == Qt::ToolTipRole ? r->text : shownText(r->text);
    default: return {};
    }
}

QVariant ActivityModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Time: return QStringLiteral("Time");
    case Category: return QStringLiteral("Category");
    case Text: return QStringLiteral("Text");
    default: return {};
    }
}

// Tests one record against the day, the category and the text, all of which must agree. A number
// without a record fails, so it never gets a row.
bool ActivityModel::passes(qint64 seq) const
{
    const ActivityRecord* r = record(seq);
    if (r == nullptr) return false;
    // The day counts only for records from the files and is compared in local time. An invalid day
    // lets every day through.
    if (m_showingHistory && m_day.isValid() && QDateTime::fromMSecsSinceEpoch(r->msecs).date() != m_day)
        return false;
    if (!m_category.isEmpty() && r->category != m_category) return false;
    // The search runs over the full text, not the shown one, so a filter of "0x1f" finds rows
    // whose mode byte stands only in the tooltip.
    return m_text.isEmpty() || r->text.contains(m_text, Qt::CaseInsensitive) ||
           r->category.contains(m_text, Qt::CaseInsensitive);
}

void ActivityModel::setFilter(const QString& category, const QString& text)
{
    // The rows are replaced as a whole inside a model reset, so views drop their selection and any
    // index they held.
    beginResetModel();
    m_category = category;
    m_text = text;
    m_rows.clear();
    // Rows are taken only up to the last announced number. Later records already in the log arrive
    // through onAppended, which starts at m_seen + 1; taking them here as well would show them
    // twice.
    m_seen = m_log.announcedSeq();
    if (m_showingHistory) {
        for (const ActivityRecord& r : m_history)
            if (passes(r.seq)) m_rows.push_back(r.seq);
    } else {
        for (const ActivityRecord& r : m_log.records()) {
            // The log's records stand in ascending order, so the first one past m_seen ends the
            // search.
            if (r.seq > m_seen) break;
            if (passes(r.seq)) m_rows.push_back(r.seq);
        }
    }
    endResetModel();
}

void ActivityModel::showHistory(std::vector<ActivityRecord> records, const QDate& day)
{
    m_history = std::move(records);
    // The flag and the day must be set before setFilter runs, since it picks its source by the
    // flag and passes() reads the day. The category and text filters carry over.
    m_showingHistory = true;
    m_day = day;
    setFilter(m_category, m_text);
}

void ActivityModel::showLive()
{
    m_showingHistory = false;
    m_history.clear();
    m_day = {};
    // Rebuilding from the log also brings in the records that came while an earlier day was shown,
    // as onAppended skipped them.
    setFilter(m_category, m_text);
}

// Takes over one batch from the log: numbers below firstKept are gone from it, and numbers up to
// lastSeq are new. The removal comes first, so the insert position is counted on the shortened
// list.
void ActivityModel::onAppended(qint64 lastSeq, qint64 firstKept)
{
    // Earlier days do not grow; this run's records are taken up afresh on return.
    if (m_showingHistory) return;
    // Records the log has let go of leave from the top.
    const auto gone = std::lower_bound(m_rows.begin(), m_rows.end(), firstKept);
    // The last row given to beginRemoveRows is inclusive. With rows 3, 5, 9 and firstKept 6, gone
    // points at 9 and rows 0 to 1 are removed.
    if (gone != m_rows.begin()) {
        beginRemoveRows({}, 0, static_cast<int>(gone - m_rows.begin()) - 1);
        m_rows.erase(m_rows.begin(), gone);
        endRemoveRows();
    }
    std::vector<qint64> added;
    // Records may have come and gone again within one batch, so the start is the later of the two
    // bounds. With m_seen 10, firstKept 14 and lastSeq 20, numbers 14 to 20 are tested.
    for (qint64 seq = std::max(m_seen + 1, firstKept); seq <= lastSeq; ++seq)
        if (passes(seq)) added.push_back(seq);
    // This moves on even when no record passes the filter, or the next batch would test the same
    // numbers again.
    m_seen = lastSeq;
    if (added.empty()) return;
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    endInsertRows();
}

int ActivityModel::rowOf(qint64 seq) const
{
    // The binary search relies on m_rows being ascending, which setFilter and onAppended keep by
    // adding numbers in log order.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), seq);
    return it != m_rows.end() && *it == seq ? static_cast<int>(it - m_rows.begin()) : -1;
}

QStringList ActivityModel::lines() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_rows.size()));
    for (qint64 seq : m_rows)
        if (const ActivityRecord* r = record(seq)) out << r->line();
    return out;
}

// ---------------------------------------------------------------------------

ActivityWindow::ActivityWindow(ActivityLog& log, Ui& ui, QWidget* parent)
    : QWidget(parent), m_log(log), m_ui(ui)
{
    setObjectName(QStringLiteral("frmActivity"));
    m_model = new ActivityModel(log, this);

    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("cboRun"));
    m_source->setToolTip(QStringLiteral("This run's records, or those of an earlier day from the log files"));
    m_source->addItem(QStringLiteral("This run"));
    // This entry has no item data, and chooseSource knows it by that. The day entries that replace
    // it carry their date.
    m_source->addItem(QStringLiteral("Earlier days\u2026"));
    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("cboCategory"));
    // The item data, not the label, is what applyFilter hands to the model; the empty string here
    // means no category filter.
    m_category->addItem(QStringLiteral("All categories"), QString());
    for (const QString& c : log.categories()) m_category->addItem(c, c);
    // A category first used while the window exists joins the list at its end.
    connect(&log, &ActivityLog::categoryAdded, this, [this](const QString& c) { m_category->addItem(c, c); });
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("txtFilter"));
    m_text->setPlaceholderText(QStringLiteral("Filter text"));
    m_text->setClearButtonEnabled(true);
    m_save = new QPushButton(QStringLiteral("&Save\u2026"), this);
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_save->setToolTip(QStringLiteral("Save the records shown to a file"));

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("lstActivity"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    // Fixed row heights and fixed first columns: inserting thousands of rows
    // measures nothing.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    QHeaderView* h = m_table->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(true);
    // The column fits a full timestamp in the table's font, with 12 pixels to spare. The operator
    // can still drag it wider, and the last column takes what is left.
    h->resizeSection(
        ActivityModel::Time,
        m_table->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000")) + 12);
    h->resizeSection(ActivityModel::Category,
                     m_table->fontMetrics().horizontalAdvance(QStringLiteral("Download")) + 16);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_source);
    bar->addWidget(m_category);
    bar->addWidget(m_text, 1);
    bar->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);

    // The activated signal comes only from the operator's choice, not from setCurrentIndex, so
    // chooseSource can move the box itself without being called again.
    connect(m_source, &QComboBox::activated, this, &ActivityWindow::chooseSource);
    connect(m_category, &QComboBox::currentIndexChanged, this, &ActivityWindow::applyFilter);
    connect(m_text, &QLineEdit::textChanged, this, &ActivityWindow::applyFilter);
    connect(m_save, &QPushButton::clicked, this, &ActivityWindow::chooseFile);
    // Scrolled to the end, the window follows; scrolled back, it stays.
    QScrollBar* vs = m_table->verticalScrollBar();
    // New rows raise the maximum without changing the value, so m_follow keeps its state until the
    // rowsInserted handler below has used it.
    connect(vs, &QScrollBar::valueChanged, this,
            [this, vs](int value) { m_follow = value >= vs->maximum(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_follow) m_table->scrollToBottom();
    });
}

void ActivityWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window opens at the newest record, once its rows have their size.
    if (m_follow) QTimer::singleShot(0, this, [this] { m_table->scrollToBottom(); });
}

// Lists the log files that exist on disk. The list is empty when the log has no file.
QStringList ActivityWindow::logFiles() const
{
    QStringList files;
    if (const ActivityLogFile* f = m_log.file()) {
        for (int n = 0; n < ActivityLogFile::kFiles; ++n)
            if (QFile::exists(f->path(n))) files << f->path(n);
    }
    return files;
}

void ActivityWindow::chooseSource(int index)
{
    if (index == 0) {
        m_model->showLive();
        showNewest();
        return;
    }
    const QVariant day = m_source->itemData(index);
    if (!day.isValid()) {
        // "Earlier days…": the files are read now, and only now.
        std::vector<ActivityRecord> records = ActivityHistory::read(logFiles());
        // The days are taken before the records are moved into m_history further down.
        const QList<QDate> days = ActivityHistory::days(records);
        // The placeholder gives way to one entry for each day. With three days in the files the
        // box then holds "This run" and three dates, the first of them at index 1.
        m_source->removeItem(index);
        for (const QDate& d : days) m_source->addItem(d.toString(QStringLiteral("yyyy-MM-dd")), d);
        // The placeholder goes back so that the operator can try again later. The model has not
        // been switched yet, so only the box has to return to this run.
        if (days.isEmpty()) {
            m_source->addItem(QStringLiteral("Earlier days\u2026"));
            m_source->setCurrentIndex(0);
            m_ui.showStatusMessage(QStringLiteral("The activity log files hold no records"));
            return;
        }
        m_history = std::move(records);
        m_source->setCurrentIndex(1);
        // The model gets a copy. The window keeps its own records, so going from one day to
        // another needs no new read of the files.
        m_model->showHistory(m_history, days.first());
        showNewest();
        return;
    }
    if (m_history.empty()) m_history = ActivityHistory::read(logFiles());
    m_model->showHistory(m_history, day.toDate());
    showNewest();
}

void ActivityWindow::selectRecord(qint64 seq)
{
    // A record not yet announced has no row, so the log's waiting batch goes out before the row is
    // looked for.
    m_log.flushBatch();
    if (m_model->showingHistory()) {
        // Numbers of this run mean nothing among the files' records, so the live rows must be back
        // before rowOf is asked. Setting the box does not emit activated, hence the direct call.
        m_source->setCurrentIndex(0);
        chooseSource(0);
    }
    // The filters are cleared only when one is set and the record has no row; otherwise the
    // operator's filter stays.
    if (m_model->rowOf(seq) < 0 && (m_category->currentIndex() != 0 || !m_text->text().isEmpty())) {
        m_text->clear();
        m_category->setCurrentIndex(0);
        applyFilter();
    }
    const int row = m_model->rowOf(seq);
    // Even without filters a record the log no longer keeps has no row, and nothing is selected
    // then.
    if (row < 0) return;
    // This must come after applyFilter, which turns following on again.
    m_follow = false;
    const QModelIndex at = m_model->index(row, ActivityModel::Text);
    m_table->selectRow(row);
    m_table->scrollTo(at, QAbstractItemView::PositionAtCenter);
    // Once the rows have their size (a window opened just now).
    QTimer::singleShot(0, this, [this, seq] {
        // The row is looked up again, as rows may have left from the top before the timer fires.
        // If the window has gone back to following by then, it is left where it is.
        const int r = m_model->rowOf(seq);
        if (r >= 0 && !m_follow) m_table->scrollTo(m_model->index(r, ActivityModel::Text));
    });
}

void ActivityWindow::showNewest()
{
    // Set directly, because scrolling to the bottom emits no valueChanged when the table already
    // stands there.
    m_follow = true;
    m_table->scrollToBottom();
}

void ActivityWindow::applyFilter()
{
    // The reset loses the old scroll position, so the window goes back to the newest matching
    // record. The source and day stay as they are.
    m_model->setFilter(m_category->currentData().toString(), m_text->text());
    m_follow = true;
    m_table->scrollToBottom();
}

void ActivityWindow::chooseFile()
{
    // Not modal in the sense of a nested loop: the dialog reports its choice.
    auto* dialog = new QFileDialog(this, QStringLiteral("Save Activity"), QString(),
                                   QStringLiteral("Log files (*.log *.txt);;All files (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("log"));
    // open() returns at once and nothing here keeps the pointer, so the dialog deletes itself when
    // it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { saveTo(path); });
    dialog->open();
}

bool ActivityWindow::saveTo(const QString& path)
{
    QByteArray bytes;
    const QStringList lines = m_model->lines();
    // Every line, the last one too, ends in a newline, and the file is UTF-8.
    for (const QString& l : lines) bytes += (l + QLatin1Char('\n')).toUtf8();
    DbError error;
    const bool ok = AtomicFile::write(path, bytes, &error);
    if (!ok) {
        m_ui.showMessage(QStringLiteral("Activity"), Ui::Icon::Exclamation,
                         QStringLiteral("The records could not be saved to ") + path + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(static_cast<int>(error.number))));
    } else {
        // The log entry follows the write, so the saved file does not contain it. Its count is
        // read before the entry can add a row of its own.
        m_log.append(QStringLiteral("Program"),
                     QStringLiteral("%1 records saved to %2").arg(m_model->rowCount()).arg(path));
    }
    return ok;
}
