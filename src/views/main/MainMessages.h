#pragma once

#include "core/Ui.h"

#include <QObject>
#include <QString>

#include <functional>

class FrmMain;
class LinkBar;
class MessageBoxes;
class NoticeArea;
class QLabel;
class QWidget;

// The main window as the run's screen (its Ui): the program's messages as
// boxes that never wait (MessageBoxes), what the switcher raised as notices
// in the notice area above the views, the link supervision's text in panel
// 1 through the link bar, passing texts in the status bar, and whether a
// view is open. Every message and notice is also recorded in the activity
// log while there is one.
class MainMessages final : public QObject, public Ui {
    Q_OBJECT
public:
    // The link bar and the notice area are made here, in the main window's
    // `workArea`; `statusPanel` is panel 1 of its status bar.
    MainMessages(FrmMain& main, QLabel* statusPanel, QWidget* workArea);
    Q_DISABLE_COPY_MOVE(MainMessages)

    using Ui::showMessage;
    void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) override;
    using Ui::showNotice;
    void showNotice(const QString& title, Icon icon, const QString& text, const QString& detail) override;
    void setStatusText(const QString& text) override;
    void showStatusMessage(const QString& text) override;
    void offerRestore(const QString& title, const QString& text, const QString& backupPath) override;
    bool isViewOpen(const QString& name) const override;

    // The link state bar and the notices of what the switcher raised.
    LinkBar* linkBar() const { return m_linkBar; }
    NoticeArea* noticeArea() const { return m_noticeArea; }
    // The message boxes on the screen (none while a message sink is set).
    MessageBoxes& boxes() const { return *m_boxes; }
    // Messages go to `sink` instead of a message box (tests, the screenshots).
    using MessageSink = std::function<void(const QString&, Ui::Icon, const QString&)>;
    void setMessageSink(MessageSink sink) { m_sink = std::move(sink); }

private:
    FrmMain& m_main;
    LinkBar* m_linkBar = nullptr;
    NoticeArea* m_noticeArea = nullptr;
    MessageBoxes* m_boxes = nullptr;
    MessageSink m_sink;
};
