#pragma once

#include <QList>
#include <QString>

#include <map>

// One output as a salvo holds it: the inputs it hears and the kind of
// connection the switcher reports for it (the map frame's mode byte: 0 talk
// and listen, 1 call or priority listen).
struct SalvoOutput {
    int mode = 0;
    QList<int> inputs;  // 1-based, ascending
    bool operator==(const SalvoOutput&) const = default;
};

// A crosspoint state saved by name ("Morning news"), for the outputs it
// covers; the outputs it does not cover are left alone by a recall.
struct Salvo {
    QString name;
    QString note;
    std::map<int, SalvoOutput> outputs;  // by 1-based output
    bool operator==(const Salvo&) const = default;
};

// The bounds of what a salvo may hold, for every way one comes in (the
// window, a CSV file, the API, a configuration file).
namespace SalvoRules {

inline constexpr int kNameLength = 32;
inline constexpr int kNoteLength = 128;
// Far more than a day's shows; what a remote client can make the table hold.
inline constexpr int kMaxSalvos = 256;

// Why `name` cannot name a salvo ("the name is empty", ...); empty when it
// can. Names are compared without regard to case.
QString nameProblem(const QString& name);
QString noteProblem(const QString& note);
// Why the outputs cannot be kept for a switcher of `channels` outputs and
// inputs (a number out of range, an input twice, a mode other than 0 or 1).
QString outputsProblem(const std::map<int, SalvoOutput>& outputs, int channels);

// The map frame's mode byte as a salvo keeps it: 1 for calls and priority
// listens, 0 for everything else.
inline int modeOf(int mapMode) { return mapMode == 1 ? 1 : 0; }

}  // namespace SalvoRules
