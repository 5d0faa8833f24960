#pragma once

#include "core/LiveState.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <vector>

struct System;
class SwitcherLink;

// The retrieve session behind frmSysInfo: on Ok it switches the poll off,
// sends the request for all system data (0xE7) half a second later and lists
// every frame the inbound handlers decode while RetrieveActive is true, until
// the button data of the last station has arrived. It never waits: the port,
// the decode timer and the dialog all run on the one event loop, and the
// dialog only shows the state kept here.
//
// A frame that failed is not stored: its table keeps the value stored
// before, and the outcome says how many did so. When nothing comes for five
// seconds after the request (or after the last frame) the session says the
// switcher does not answer; it keeps waiting, and Cancel stays available.
// "Retrieve Again" asks the switcher once more within the same session.
class RetrieveSession final : public QObject {
    Q_OBJECT
public:
    enum class State { Ready, Retrieving, Completed, Closed };

    // One row of lstMsgHistory, and the table it stands for.
    struct Row {
        QString message;
        QString size;
        QString status;
        int code = 0;  // the frame status code: 0 OK, else the frame was not stored
        SwitcherTable table = SwitcherTable::None;
        int number = 0;  // the output or station of `table`; 0 for a table of all
        bool failed() const { return code != 0; }
    };
    static constexpr int kNoAnswerMs = 5000;

    RetrieveSession(System& sys, SwitcherLink& link, QObject* parent = nullptr);
    // Ends a session that is still retrieving (for example when the program
    // closes under it): RetrieveActive off and the poll on again.
    ~RetrieveSession() override;
    RetrieveSession(const RetrieveSession&) = delete;
    RetrieveSession& operator=(const RetrieveSession&) = delete;

    // cmdOkSysInf: starts the retrieve, or closes the dialog once it is over.
    void ok();
    // cmdCancelSysInf (and the dialog's Escape): stops a running retrieve and
    // closes the dialog. Frames stored before stay stored.
    // A cancel after the request tells what was not retrieved (notRetrieved).
    void cancel();
    // The same without a message box, for a retrieve that ends with the
    // program (the operator was asked before): the log still says it.
    void abandon();
    // The inbound handlers' report of one decoded frame (status code 0..4).
    // The button table of the last station ends the retrieve, whatever its
    // description says: the table and number the handler gave tell it.
    void updateStatus(const FrameReport& frame);
    // tmrDelayStart: sends 0xE7.
    void delayStartTick();
    // cmdRetrieveAgain: the list cleared, the request sent again.
    void retrieveAgain();
    // tmrNoAnswer: nothing came for kNoAnswerMs.
    void noAnswerTick();

    State state() const { return m_state; }
    QString caption() const { return m_caption; }
    static QString explanation();
    bool explanationVisible() const { return m_explanationVisible; }
    bool listVisible() const { return m_listVisible; }
    bool okEnabled() const { return m_okEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    const std::vector<Row>& rows() const { return m_rows; }
    int32_t lSysRetrvBytes() const { return m_retrievedBytes; }
    bool bSuccessfull() const { return m_successful; }
    bool delayTimerActive() const { return m_tmrDelayStart.isActive(); }
    // The outcome under the list.
    int failedCount() const;
    int firstFailedRow() const;  // -1 when none failed
    bool noAnswer() const { return m_noAnswer; }
    bool retrieveAgainEnabled() const;
    QString summary() const;
    // The tables of a whole retrieve that have not been stored so far, one
    // sentence each ("The inhibits of outputs 12 to 64 were not retrieved"),
    // known by the table and number of each stored row, not by its text.
    QStringList notRetrieved() const;
    // What a cancelled retrieve left undone (empty while none was cancelled).
    QString outcome() const { return m_outcome; }

    // The word the "Status" column shows for a frame status code.
    static QString statusWord(int iStatus);

signals:
    // Something the dialog shows has changed.
    void changed();
    // A row was appended to the list (index into rows()).
    void rowAdded(int index);
    // Before a retrieve starts: the crosspoint map, station labels and
    // button programming views are to be closed if they are open.
    void closeViewsRequested();
    // The dialog is to close; the session is over.
    void finished();

private:
    bool isLastFrame(const FrameReport& frame) const;
    // A row of `table` (and `number`) was stored.
    bool stored(SwitcherTable table, int number = 0) const;
    void finish();
    void pollOn();
    void start();
    // A retrieve cancelled after its request: the status bar and the log
    // say what was not retrieved, and a message box does where the database
    // now holds the switcher's data only in part.
    void tellCancelled(bool showBox);
    void stop(bool showBox);

    System& m_sys;
    SwitcherLink& m_link;
    QTimer m_tmrDelayStart;
    QTimer m_tmrNoAnswer;
    bool m_noAnswer = false;
    bool m_backedUp = false;  // the configuration before this session's first request
    bool m_requestSent = false;
    QString m_outcome;
    State m_state = State::Ready;
    QString m_caption;
    bool m_explanationVisible = true;
    bool m_listVisible = false;
    bool m_okEnabled = true;
    bool m_cancelEnabled = true;
    bool m_pollSwitchedOff = false;
    std::vector<Row> m_rows;
    int32_t m_retrievedBytes = 0;
    bool m_successful = false;
};
