#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <deque>

// The records of the activity log the web API hands out: the most recent
// kKept, each with a sequence number, so a client asks for what came after
// the last one it has (`since`).
class WebActivity final {
public:
    static constexpr int kKept = 2000;
    struct Record {
        qint64 seq = 0;
        QDateTime time;
        QString category;
        QString text;
    };

    const Record& append(const QString& category, const QString& text);
    // The records after `since`, at most `limit`, oldest first.
    QJsonArray since(qint64 since, int limit) const;
    static QJsonObject json(const Record& r);
    qint64 lastSeq() const { return m_next - 1; }

private:
    std::deque<Record> m_records;
    qint64 m_next = 1;
};
