#pragma once

#include "core/Ui.h"

#include <QString>

#include <functional>

struct System;
class ActivityLog;

// The service's screen. What the desktop program shows in message boxes and
// in its status bar goes to standard error, one line each, with the syslog
// priority that journald reads at the start of the line: <3> for an error
// (a critical box), <4> for a warning, <6> for information and status
// texts. Messages go to the activity log as well, as the desktop's boxes
// do. A status text is written when it changes, and handed to `onStatus`
// (the unit's status line).
class JournalUi final : public Ui {
public:
    enum class Priority { Error = 3, Warning = 4, Info = 6 };

    explicit JournalUi(System& sys);
    ~JournalUi() override;
    JournalUi(const JournalUi&) = delete;
    JournalUi& operator=(const JournalUi&) = delete;

    void setActivityLog(ActivityLog* log) { m_activity = log; }
    void setStatusListener(std::function<void(const QString&)> onStatus) { m_onStatus = std::move(onStatus); }

    // One line as journald reads it: "<N>" and the text, line breaks (CR or
    // LF) shown as " | ", so that one message stays one journal entry.
    static QString line(Priority priority, const QString& text);
    // Writes such a line to standard error.
    static void write(Priority priority, const QString& text);
    static Priority priorityOf(Icon icon);

    void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) override;
    void setStatusText(const QString& text) override;
    void showStatusMessage(const QString& text) override;
    // The service has no views.
    bool isViewOpen(const QString& name) const override;

    const QString& statusText() const { return m_status; }

private:
    System& m_sys;
    ActivityLog* m_activity = nullptr;
    std::function<void(const QString&)> m_onStatus;
    QString m_status;
};
