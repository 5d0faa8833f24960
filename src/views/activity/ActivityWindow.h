#pragma once

#include "app/ActivityRecord.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QWidget>

#include <vector>

class ActivityLog;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class Ui;

// The records of the activity log that pass the window's filter, by their
// numbers in the log. New records come in the log's batches; records the log
// no longer keeps leave from the top.
class ActivityModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Category, Text, ColumnCount };

    explicit ActivityModel(ActivityLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // An empty category shows every category; the text is looked for in the
    // category and the text, ignoring case.
    void setFilter(const QString& category, const QString& text);
    // The visible records as lines of the log file.
    QStringList lines() const;
    // The records of an earlier day, read from the log files, instead of
    // this run's; and back to this run's.
    void showHistory(std::vector<ActivityRecord> records, const QDate& day);
    void showLive();
    bool showingHistory() const { return m_showingHistory; }
    // A record's text as the window shows it: modes by name, the byte left
    // to the tooltip.
    static QString shownText(const QString& text);
    // The row of the record numbered `seq`, or -1 when it is not shown.
    int rowOf(qint64 seq) const;

private:
    bool passes(qint64 seq) const;
    const ActivityRecord* record(qint64 seq) const;
    void onAppended(qint64 lastSeq, qint64 firstKept);

    ActivityLog& m_log;
    std::vector<qint64> m_rows;
    qint64 m_seen = 0;  // the newest record looked at
    QString m_category;
    QString m_text;
    bool m_showingHistory = false;
    std::vector<ActivityRecord> m_history;  // numbered from 1
    QDate m_day;
};

// The "Activity" window: the activity log with a category and a text filter;
// it opens at the newest record and follows it unless the operator has
// scrolled back, shows the records of an earlier day from the log files on
// request ("Earlier days…" reads them), and saves the visible records to a
// file.
class ActivityWindow final : public QWidget {
    Q_OBJECT
public:
    ActivityWindow(ActivityLog& log, Ui& ui, QWidget* parent = nullptr);

    ActivityModel& model() { return *m_model; }
    QTableView* table() const { return m_table; }
    QComboBox* categoryBox() const { return m_category; }
    // "This run", then "Earlier days…" or the days the log files hold.
    QComboBox* sourceBox() const { return m_source; }
    void chooseSource(int index);
    QLineEdit* textFilter() const { return m_text; }
    QPushButton* saveButton() const { return m_save; }
    // True while the window follows the newest record.
    bool following() const { return m_follow; }
    // Writes the visible records to `path`; false (and a message) on failure.
    bool saveTo(const QString& path);
    // Selects the record numbered `seq` of this run and scrolls to it (the
    // filters go when they hide it); the window stops following the newest.
    void selectRecord(qint64 seq);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyFilter();
    void chooseFile();
    void showNewest();
    QStringList logFiles() const;

    ActivityLog& m_log;
    Ui& m_ui;
    ActivityModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QComboBox* m_source = nullptr;
    QComboBox* m_category = nullptr;
    QLineEdit* m_text = nullptr;
    QPushButton* m_save = nullptr;
    bool m_follow = true;
    std::vector<ActivityRecord> m_history;  // the files' records, once read
};
