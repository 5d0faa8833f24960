#include "core/LabelOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// The label without its accents: the collator alone tells "E" from "É" as a
// lesser difference, which would still break a tie the station should break.
QString withoutAccents(const QString& label)
{
    const QString decomposed = label.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    }
    return out;
}

}  // namespace

namespace LabelOrder {

std::vector<Entry> sorted(std::vector<Entry> entries)
{
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);
    struct Keyed {
        QCollatorSortKey key;
        Entry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (Entry& e : entries) {
        QCollatorSortKey key = collator.sortKey(withoutAccents(e.label));
        keyed.push_back({std::move(key), std::move(e)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.entry.station < b.entry.station;
    });
    std::vector<Entry> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed) out.push_back(std::move(k.entry));
    return out;
}

}  // namespace LabelOrder
