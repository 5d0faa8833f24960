#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <utility>

// The records of refused connections, kept small under a flood: the first
// refusal of a peer for a reason is recorded at once; those after it within
// the window are counted and recorded in one at the window's end, and a
// refusal that goes on is counted window by window. Every face records its
// refusals through one of these.
class RefusalLog final : public QObject {
    Q_OBJECT
public:
    struct Texts {
        // The first: (peer as "address:port", reason).
        std::function<QString(const QString& peer, const QString& why)> first;
        // The count of a window: (host, count, reason, "10 s").
        std::function<QString(const QString& host, int count, const QString& why, const QString& span)> more;
    };

    RefusalLog(Texts texts, std::function<void(const QString&)> note, QObject* parent = nullptr);

    void setWindowMs(int ms) { m_windowMs = ms; }
    int windowMs() const { return m_windowMs; }

    void refused(const QString& host, const QString& peer, const QString& why);
    // Forgets the open windows (their counts are not recorded).
    void clear() { m_open.clear(); }

    // "10 s", or "250 ms" for a time that is no whole number of seconds.
    static QString spanText(int ms);

private:
    void sumUp(const std::pair<QString, QString>& key);

    Texts m_texts;
    std::function<void(const QString&)> m_note;
    int m_windowMs = 10 * 1000;
    // Refusals counted in the open window of each (host, reason).
    std::map<std::pair<QString, QString>, int> m_open;
};
