#pragma once

// Configuration files made to harm a program that opens them: each is a
// sound default configuration turned into one of the attacks a file can
// carry, so that everything but the attack passes a check.
#include <QString>

#include <vector>

namespace HostileConfigs {

enum class Kind {
    RecursiveView,  // Stations is a view that recurses without end
    Trigger,        // an update of Stations deletes every station row
    HugeLabels,     // three labels of 20 million characters each
    SlowInfoView,   // DbInfo is a view that takes far longer than any limit
};

struct Case {
    Kind kind;
    const char* name;
    const char* refusal;  // what the refusal says of it
};

// Every kind, with its refusal.
const std::vector<Case>& cases();

// Writes a configuration of `kind` at `path` (replacing any file there).
bool write(const QString& path, Kind kind);

// A sound configuration with `extraRows` more Stations rows: nothing in it
// runs and every value fits, but checking it takes a long time.
bool writeLarge(const QString& path, int extraRows);

}  // namespace HostileConfigs
