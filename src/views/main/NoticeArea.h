#pragma once

#include "core/Ui.h"

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The main window's notices: what the switcher's own frames raise (a
// synchronization warning, an inbound table that could not be stored),
// listed under the toolbar instead of in a box, so that nothing the switcher
// sends can take the operator's hands. A notice shows its title, its text,
// the time of its last repeat and how many times it came, and what it is
// about (the crosspoints, by number and label); what comes with the same
// title and icon is gathered into the notice already shown: a repeat of the
// same event is counted ("3 times"), different events (two crosspoints) are
// listed, each with its own count, and never counted as repeats of one. Each has a Dismiss and
// a "Show in Activity" key.
class NoticeArea final : public QFrame {
    Q_OBJECT
public:
    explicit NoticeArea(QWidget* parent = nullptr);
    ~NoticeArea() override;

    // `record` is the number of the activity record of this event (0: none).
    void show(const QString& title, Ui::Icon icon, const QString& text, const QString& detail,
              qint64 record = 0);
    // What "Show in Activity" does: shows the activity log at the notice's
    // latest record.
    void setShowActivity(std::function<void(qint64 record)> show) { m_showActivity = std::move(show); }

    // ---- what tests look at ----
    int count() const { return static_cast<int>(m_notices.size()); }
    QString title(int index) const;
    QString text(int index) const;  // as shown (newlines, not CR)
    int repeats(int index) const;   // everything that came, all events
    QString heading(int index) const;
    QStringList details(int index) const;
    QPushButton* dismissButton(int index) const;
    QPushButton* activityButton(int index) const;
    void dismiss(int index);

    // At most this many details are listed by name in one notice.
    static constexpr int kShownDetails = 8;

private:
    struct Notice;
    void refresh(Notice& n) const;

    QVBoxLayout* m_layout = nullptr;
    std::vector<std::unique_ptr<Notice>> m_notices;
    std::function<void(qint64)> m_showActivity;
};
