#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

struct System;
class SwitcherLink;

// What a download sends: every table, or the button programming only
// ("Send All Button Data").
enum class DownloadKind : uint8_t { AllData, ButtonData };

// The download session behind frmDownProg: sends the database's tables to the
// switcher in a fixed order (optos, output labels, input labels, inhibits,
// relays, four extra pauses, then the button programming station by station),
// or the button programming only (DownloadKind::ButtonData), with a pause of
// DownloadInterval ms after each table. A state machine on two timers: the
// pauses are timer ticks, never a wait, so the port and the Cancel button are
// served between the tables. The dialog only shows the state kept here.
//
// The session follows the line, not the port's buffer: a pause starts once
// the table before it has left the line, the session ends (the poll on
// again, the dialog closed) once the last byte has, and the bar moves as the
// line carries the bytes the senders' progress ticks belong to.
//
// Its end is told: "All data sent: N tables" (or "Button data sent: ...") in
// the status bar and the activity log; after a cancel, which stops at a
// table boundary, a message names the tables of the download that were not
// sent, as the switcher now holds the new data only in part.
class DownloadSession final : public QObject {
    Q_OBJECT
public:
    enum class State { Ready, Running, Stopping, Closed };

    DownloadSession(System& sys, SwitcherLink& link, DownloadKind kind, QObject* parent = nullptr);
    // Ends a sequence that is still running: timers stopped, poll on again.
    ~DownloadSession() override;
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    // cmdDownGo: estimates the total, shows the bar and starts the sequence
    // 10 ms later.
    void ok();
    // cmdDownCancel: during a download lets the table being sent finish and
    // stops at the next check; otherwise closes at once.
    void cancel();
    // The table senders' progress tick. A tick that comes while a table is
    // being written belongs to that table's bytes and moves the bar when the
    // line has carried them; any other tick moves it at once.
    void updateStatus();

    // Timer bodies (tmrDelayStart, tmrSpacing).
    void delayStartTick();
    void spacingTick();

    // T: the estimated number of bytes of the download.
    static int32_t estimateTotal(int stations, int channels, int buttons, int relays, bool buttonDataOnly);
    static QString explanation(bool buttonDataOnly);

    State state() const { return m_state; }
    // The kind of download: the button programming only, or everything.
    DownloadKind kind() const { return m_kind; }
    bool buttonDataOnly() const { return m_kind == DownloadKind::ButtonData; }
    QString caption() const { return m_caption; }
    bool explanationVisible() const { return m_explanationVisible; }
    bool progressVisible() const { return m_progressVisible; }
    QString downloadLabel() const { return m_downloadLabel; }  // lblDownload
    int progressMinimum() const { return 1; }
    int progressMaximum() const { return m_progressMax; }
    int progressValue() const { return m_statCounter; }
    bool okEnabled() const { return m_okEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    int16_t iStatusCall() const { return m_statusCall; }
    int16_t iStatCounter() const { return m_statCounter; }
    bool downloadActive() const { return m_downloadActive; }
    // Pauses taken so far in this session (each one DownloadInterval long;
    // with DownloadInterval 0 there are none).
    int pausesTaken() const { return m_pauses; }
    // Waiting for the line to carry what was written before going on.
    bool waitingForLine() const { return m_waitingForLine || m_endWhenIdle; }
    // Tables are going out, and a Cancel would cut the download short (the
    // operator is asked first); before the first one a Cancel loses nothing.
    bool cancelCutsShort() const { return m_state == State::Running && m_sequenceStarted; }
    // Tables handed to the port whole so far.
    int tablesSent() const { return m_tablesSent; }
    // The tables of this download not sent (yet): "Relays were not sent",
    // "Button data of stations 12 to 64 were not sent".
    QStringList unsentTables() const;
    // What the end of the session told ("" until it ended after a start).
    QString outcome() const { return m_outcome; }

signals:
    void changed();
    void progressChanged(int value);
    void finished();

private:
    enum class Step { TableStages, ExtraPauses, Buttons, Done };

    // Runs the sequence on from where it stands until the next pause starts
    // or the sequence ends.
    void advance();
    // True when a pause timer was started; false for an empty pause.
    bool pause();
    // After a table: true when the sequence waits (for the line, then the
    // pause), false when it goes straight on.
    bool afterTable();
    // The end of the sequence, once the line has carried everything.
    void end();
    void onLineIdle();
    void runTableStage(int index);
    // Writes one table through `send`, keeping its ticks with its bytes.
    void sendTable(const std::function<void()>& send);
    void applyTick();
    void followLine();
    void finish();
    void tellOutcome();
    void setCaption(const QString& caption);

    System& m_sys;
    const DownloadKind m_kind;
    SwitcherLink& m_link;
    QTimer m_tmrDelayStart;
    QTimer m_tmrSpacing;
    State m_state = State::Ready;
    QString m_caption = QStringLiteral("Download System Data");
    QString m_downloadLabel = QStringLiteral("System Download Progress (?? Bytes)");
    bool m_explanationVisible = true;
    bool m_progressVisible = false;
    bool m_okEnabled = true;
    bool m_cancelEnabled = true;
    bool m_downloadActive = false;
    bool m_pollSwitchedOff = false;
    bool m_sequenceStarted = false;
    int16_t m_statusCall = 0;
    int16_t m_statCounter = 1;
    int m_progressMax = 1;
    int m_pauses = 0;
    int m_tablesSent = 0;
    bool m_cancelled = false;
    QString m_outcome;

    Step m_step = Step::TableStages;
    int m_tableStage = 0;
    int m_extraPause = 0;
    int m_station = 1;

    bool m_waitingForLine = false;
    bool m_endWhenIdle = false;
    // The ticks of each table written, spread over its bytes on the line.
    struct TickSpan {
        qint64 from = 0;  // the port's byte count before the table
        qint64 to = 0;    // and after it
        int ticks = 0;
        int applied = 0;
    };
    std::deque<TickSpan> m_spans;
    bool m_inTable = false;
    int m_tableTicks = 0;
};
