#pragma once

#include <QObject>
#include <QPointer>

class FrmMain;
class PresetMode;
class PresetPanel;
class QAction;
class QDockWidget;
class QLabel;
class QMessageBox;

// The main window's side of the desk's Preset mode: the toolbar toggle
// ("ID_PresetMode", F8), the mode's panel in the status bar with the count
// of changes selected, and the Preset panel docked at the right while the
// mode is on. Leaving the mode while the desk's preset holds changes asks
// first: keep them for later (the map keeps their marks), clear them, or
// stay in the mode.
class MainPreset final : public QObject {
    Q_OBJECT
public:
    explicit MainPreset(FrmMain& main);
    Q_DISABLE_COPY_MOVE(MainPreset)

    PresetMode& mode() const { return *m_mode; }
    // The toggle's command: on, or off (asking first, as above).
    void toggle();
    // Turns the mode on or off as the toggle does (off asks first).
    void setOn(bool on);

    // The toggle, made for the toolbar; the status bar's panel.
    void attach(QAction* toggle, QLabel* statusPanel);
    QDockWidget* dock() const { return m_dock; }
    PresetPanel* panel() const;
    // The question on leaving the mode while it is shown.
    QMessageBox* leaveQuestion() const { return m_question; }

private:
    void showMode(bool on);
    void showCount();
    void askLeave(int count);

    FrmMain& m_main;
    PresetMode* m_mode = nullptr;
    QAction* m_toggle = nullptr;
    QLabel* m_status = nullptr;
    QDockWidget* m_dock = nullptr;
    QPointer<QMessageBox> m_question;
};
