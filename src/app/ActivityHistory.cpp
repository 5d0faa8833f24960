/*
 * Turns tab-separated log lines back into records: read passes each non-empty line through
 * parseLine, and days works on the resulting vector alone.
 */
#include "app/ActivityHistory.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace ActivityHistory {

bool parseLine(const QString& line, ActivityRecord* out)
{
    const int tab1 = line.indexOf(QLatin1Char('\t'));
    if (tab1 < 0) return false;
    const int tab2 = line.indexOf(QLatin1Char('\t'), tab1 + 1);
    if (tab2 < 0) return false;
    const QDateTime at = QDateTime::fromString(line.left(tab1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Every rejection comes before the first write to out, so a refused line leaves it unchanged.
    if (!at.isValid()) return false;
    out->msecs = at.toMSecsSinceEpoch();
    out->category = line.mid(tab1 + 1, tab2 - tab1 - 1);
    // Only the first two tabs separate fields; further tabs stay in the text.
    out->text = line.mid(tab2 + 1);
    return true;
}

std::vector<ActivityRecord> read(const QStringList& files)
{
    std::vector<ActivityRecord> records;
    qint64 seq = 1;
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        QFile f(*it);
        // An unreadable file is skipped silently and the others still count.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& raw : lines) {
            ActivityRecord r;
            if (raw.isEmpty() || !parseLine(QString::fromUtf8(raw), &r)) continue;
            // Numbered only after parsing succeeds, so skipped lines leave no gaps.
            r.seq = seq++;
            records.push_back(std::move(r));
        }
    }
    return records;
}

QList<QDate> days(const std::vector<ActivityRecord>& records)
{
    QList<QDate> out;
    for (const ActivityRecord& r : records) {
        // Local time, matching how parseLine read the stamp.
        const QDate d = QDateTime::fromMSecsSinceEpoch(r.msecs).date();
        if (!out.contains(d)) out << d;
    }
    std::sort(out.begin(), out.end(), [](const QDate& a, const QDate& b) { return a > b; });
    return out;
}

}  // namespace ActivityHistory
