#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// The switcher's end of the line: the master side of a pseudo-terminal whose
// slave device the program opens as its serial port. The simulator keeps the
// slave open itself (in raw mode), so the line survives the program closing
// and reopening its port. Throttled, bytes move both ways no faster than a
// 57600-baud line carries them (10 bits a byte: 5760 bytes a second).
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
    void readAvailable();
    void writePending();
    void pace();
    void refill();
    bool makeLink(QString* error);
    void removeLink();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_out;
    qint64 m_sent = 0;
    qint64 m_received = 0;
    bool m_throttled = false;
    QTimer m_pace;
    QElapsedTimer m_clock;
    qint64 m_lastRefillNs = 0;
    double m_inBudget = 0;
    bool m_inBacklog = false;  // the program's bytes are waiting to be read
    double m_outBudget = 0;
    Tap m_tap;
};
