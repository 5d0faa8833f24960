#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// The switcher's end of the line: the master side of a pseudo-terminal whose
// slave device the program opens as its serial port. The simulator keeps the
// slave open itself (in raw mode), so the line survives the program closing
// and reopening its port.
//
// Throttled, the line carries bytes both ways as a 57600-baud line does (10
// bits a byte: 5760 bytes a second, one byte every 173.6 µs). Each direction
// is a wire that carries one byte at a time and saves up no time while idle:
// a byte that starts waiting at t, after the byte before it finished at f,
// arrives at max(t, f) + 1/5760 s, and a frame is whole only when its last
// byte has arrived. The bytes waiting in a direction form one run. It starts
// when the first of them began to wait (the program's bytes: when the line
// saw them come, a hair after the program wrote them), or when the wire
// finished the byte before if that is later; the run's k-th byte is due
// k/5760 s after its start, so a long stream keeps exactly the line's rate
// and timer errors do not add up. The program's bytes stay in the
// pseudo-terminal until they are due (a program that writes faster than the
// line fills it and waits, as at a real port); ours wait in the line's queue.
// A precise timer (a timerfd, in nanoseconds) wakes the line when waiting
// bytes are due, at most eight of them at a time: the last byte of a frame
// goes at its own due time, the bytes before it at most 1.4 ms after theirs.
// A late wake-up sends what is due at once (the wire went on carrying the
// bytes meanwhile), up to a tenth of a second of them; after a longer stall
// the run goes on from then.
//
// With a link path, the line also makes that path a symbolic link to its
// device while it is open, and removes it when it closes: a link left behind
// would name a pseudo-terminal number that the kernel gives to the next
// terminal opened, another program's, and a program that reopens the path
// would talk to that.
class PtyLine final : public QObject {
    Q_OBJECT
public:
    explicit PtyLine(QObject* parent = nullptr);
    ~PtyLine() override;

    // Opens a new pseudo-terminal (and makes the link to it); `error` says
    // why not.
    bool open(QString* error);
    // Closes it; the link goes with it (unless it names another device by
    // now, which is not ours to remove).
    void close();
    // The symbolic link to keep pointing at the device while the line is
    // open (empty: none). Set before open().
    void setLinkPath(const QString& path) { m_linkPath = path; }
    bool isOpen() const { return m_master >= 0; }
    QString devicePath() const { return m_path; }

    void setThrottled(bool on);
    bool throttled() const { return m_throttled; }
    void send(const QByteArray& bytes);
    qint64 bytesSent() const { return m_sent; }
    qint64 bytesReceived() const { return m_received; }
    // Sees every chunk as it moves: '<' read from the program, '>' sent to it
    // (for a trace with times; see --trace).
    using Tap = std::function<void(char direction, const char* data, qsizetype size)>;
    void setTap(Tap tap) { m_tap = std::move(tap); }

signals:
    void received(const QByteArray& bytes);

private:
    // One direction's run of waiting bytes (see above), times in
    // nanoseconds of the monotonic clock.
    struct Run {
        bool active = false;
        qint64 startNs = 0;
        qint64 done = 0;    // bytes of the run delivered so far
        qint64 freeNs = 0;  // when the wire finished its last byte
        void begin(qint64 nowNs);
        void end();
        // How many more bytes are due by now (a late wake-up catches up to
        // a tenth of a second).
        qint64 due(qint64 nowNs);
        // When the run's n-th byte is due.
        qint64 dueAt(qint64 n) const;
    };

    void readAvailable();
    void writePending();
    void pace();
    void readDue(qint64 nowNs);
    void writeDue(qint64 nowNs);
    void schedule();
    qsizetype waitingIn() const;
    bool makeLink(QString* error);
    void removeLink();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_pending;
    qint64 m_sent = 0;
    qint64 m_received = 0;
    bool m_throttled = false;
    int m_timer = -1;  // a timerfd: wakes the line when bytes are due
    QSocketNotifier* m_timerNotifier = nullptr;
    Run m_in;   // from the program
    Run m_out;  // to the program (the bytes are m_pending)
    Tap m_tap;
};
