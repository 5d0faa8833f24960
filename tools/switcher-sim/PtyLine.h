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
class PtyLine final : public QObject {
    Q_OBJECT
public:
    explicit PtyLine(QObject* parent = nullptr);
    ~PtyLine() override;

    bool open(QString* error);
    void close();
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

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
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
