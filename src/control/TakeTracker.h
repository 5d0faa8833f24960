#pragma once

#include "core/Crosspoint.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <map>

struct System;

// Every take sent to the switcher, from whichever origin (the crosspoint
// view, a panel, the test channel: OperatorCommands::take is the way in),
// waits here until the switcher's map frame for that output shows the
// crosspoint in the state the take asked for. A take the switcher does not confirm within the timeout ("Take
// Confirm Timeout", 1 s unless set) is marked not confirmed and recorded in the activity log with its origin;
// that mark stays until the next map frame for the output or a new take on the crosspoint.
//
// A take's timeout starts when the line has carried its last byte (the
// port's count of bytes carried: out of the driver's queue and across the
// wire at its rate), not when it was queued; and it is not given up on while
// the switcher's answer may be in the receive buffer still to be read.
//
// Takes are paced: the switcher answers each with the whole map frame of
// its output, several times the take's own line time, so of a burst (a salvo,
// an automation client's hundreds at once) at most kAnswersAwaited are on
// the line or waiting for their answer; the rest wait here, marked pending,
// and go out one by one as answers come (or a take's timeout passes). Each
// is timed from its own send, so none is given up on for the answers queued
// ahead of it.
//
// One take is in flight per crosspoint: a second take asking for the same
// state while the first waits is not sent again; one asking for the opposite
// state (a panel's key released before the switcher answered the press) is
// sent and takes the first one's place.
//
// In demonstration mode there is no switcher to answer: takes go out as
// they did and nothing waits for them.
class TakeTracker final : public QObject {
    Q_OBJECT
public:
    enum class Mark : uint8_t { None, Pending, NotConfirmed };
    enum class Outcome : uint8_t { Sent, AlreadyPending, NotSent };
    static constexpr int kDefaultTimeoutMs = 1000;
    // How soon a verdict held back by bytes still to be read is looked at again.
    static constexpr int kRecheckMs = 10;
    // How many takes may be on the line or waiting for their answer at once.
    static constexpr int kAnswersAwaited = 8;

    explicit TakeTracker(System& sys, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TakeTracker)

    // Records "<origin>: <take>" in the activity log and sends the take,
    // unless the same take is already waiting for the switcher.
    Outcome take(Crosspoint xp, TakeMode mode, const QString& origin);

    Mark mark(Crosspoint xp) const;
    // Who sent the take a crosspoint's mark stands for (empty without one).
    QString origin(Crosspoint xp) const;
    int pendingCount() const;
    int timeoutMs() const;

    // True when a take of `mode` makes the crosspoint, false when it breaks it.
    static bool makes(int mode) { return (mode & 0x02) != 0; }
    // "output 5 Cam 1 ← input 3 TD Mic": the crosspoint with its labels.
    static QString crosspointText(const System& sys, int output, int input);
    // "5 Cam 1": an output's number with its label.
    static QString outputText(const System& sys, int output);
    // The record of a take the switcher did not confirm.
    static QString notConfirmedText(const System& sys, int output, int input, int mode,
                                    const QString& origin);

signals:
    // The marks of one output changed (kAllStations: of any output).
    void marksChanged(int output);
    // A take is pending: it waits for the switcher's map, sent or queued
    // to go out; `origin` as the activity log names who took it.
    void takePending(int output, int input, int mode, const QString& origin);
    // A pending take has its verdict: the switcher's map shows it
    // (`confirmed`), or its timeout passed without that.
    void takeSettled(int output, int input, int mode, bool confirmed, const QString& origin);

private:
    using Deadlines = std::multimap<qint64, quint32>;  // on m_clock -> key, pending takes only
    // Where a pending take is: waiting to go out, written and not yet
    // carried by the line, or carried and timed.
    enum class Stage : uint8_t { Queued, OnTheLine, Timed };
    // A verdict to tell once the entries are in order again.
    struct Settled {
        int output;
        int input;
        int mode;
        QString origin;
    };
    struct Entry {
        Mark mark = Mark::None;
        bool wanted = false;
        int mode = 0;
        QString origin;
        Stage stage = Stage::Queued;
        qint64 lastByte = 0;      // the port's bytesAccepted() after its frame
        bool awaited = false;     // holds one of the kAnswersAwaited places
        Deadlines::iterator due;  // valid while pending and Timed
    };
    static quint32 key(int output, int input)
    {
        return (static_cast<quint32>(output) << 16) | static_cast<quint32>(input);
    }
    static int outputOf(quint32 k) { return static_cast<int>(k >> 16); }
    static int inputOf(quint32 k) { return static_cast<int>(k & 0xFFFF); }
    void onMapChanged(int output);
    void expire();
    void schedule();
    void forget(std::map<quint32, Entry>::iterator it);
    // Writes the take of `k`; false when the port refused it.
    bool send(quint32 k, Entry& e);
    // Sends queued takes while places are free.
    void sendQueued();
    // Starts the timeout of every take whose last byte the line has carried.
    void onCarried();
    void release(Entry& e);
    void watchPort();
    bool portOpen() const;

    System& m_sys;
    // Ordered by output, then input: one output's takes lie together, so a
    // map frame looks only at its own (a panel's burst of takes stays cheap).
    std::map<quint32, Entry> m_entries;
    Deadlines m_deadlines;
    std::deque<quint32> m_queue;  // takes waiting to go out, in the order they came
    std::deque<quint32> m_line;   // takes written and not yet carried, in the order written
    int m_awaited = 0;            // takes holding a place
    const void* m_watchedPort = nullptr;
    QMetaObject::Connection m_carriedConnection;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
