#pragma once

#include <QString>

#include <vector>

// The order in which labels are listed to the switcher (the label sort
// table): the general alphabetical order of English, without regard to case
// or accents ("Ärger" beside "Arger", "émile" beside "Emile"), ties in
// station order.
namespace LabelOrder {

struct Entry {
    QString label;
    int station = 0;
};

// `entries` sorted in that order.
std::vector<Entry> sorted(std::vector<Entry> entries);

}  // namespace LabelOrder
