#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>

// Whether a file can be taken as a configuration of this program, found out
// without trusting it. The file is opened read-only and immutable through a
// connection of the check's own (nothing is ever written to it, not even a
// lock or a journal), and everything the check asks of it is bounded: a time
// limit and a memory limit end any query, no value longer than a
// configuration can hold is loaded, and nothing in the file runs: a
// configuration holds two plain tables, so views, triggers, virtual tables
// and computed fields are refused before any query could touch them.
//
// The check uses SQLite's own interface, not Qt's driver, so it can run on
// any thread (ConfigurationCheckJob runs it on a thread of its own).
namespace ConfigurationCheck {

struct Limits {
    // A configuration is checked in a few milliseconds; this ends only what
    // no configuration would make the check do.
    std::chrono::milliseconds time{5000};
    // Memory of SQLite's that the check may add (page cache, temporary
    // tables) before it is ended.
    qint64 memoryBytes = 64LL << 20;
    // A configuration of the largest switcher is a few megabytes.
    qint64 fileBytes = 64LL << 20;
};

// The counts of DbInfo, in the order of countFields(), and the StationNum
// of every Stations row in ascending order: what the run sizes itself from.
struct Shape {
    QList<int> counts;
    QList<int> stations;
};
const QList<const char*>& countFields();

enum class Verdict {
    Fits,         // a configuration of this program
    NotDatabase,  // missing, or SQLite does not take it for a database at all
    Foreign,      // a database, but not a sound configuration: damaged, tables or fields missing
    Unsafe,       // a database, but one that must not be opened: something in it runs or is too large
    TooSlow,      // the time limit ended the check
    TooMuchMemory,
    Cancelled,
};

struct Outcome {
    Verdict verdict = Verdict::NotDatabase;
    // Why it does not fit, as it follows "cannot be used as the
    // configuration: " ("it holds a view, \"Stations\" ..."). Empty when it fits.
    QString problem;
    Shape shape;  // set when it fits
    bool fits() const { return verdict == Verdict::Fits; }
};

// What a running check reports and listens to; shared with the thread that
// shows it.
struct Control {
    std::atomic<bool> cancel{false};
    std::atomic<int> percent{0};
};

// "it took too long to check (more than 5 seconds); ..." for `limits`.
QString tooSlowProblem(const Limits& limits);

// Checks the file at `path` on the calling thread.
Outcome run(const QString& path, const Limits& limits, Control* control = nullptr);

// Copies the file at `path` to `copy` (the caller's own scratch file), then
// checks the copy: what a check passed is exactly what is used afterwards,
// whatever happens to the original meanwhile, and the original is only ever
// read as bytes. The copy is bounded by the file size limit and the time
// limit too.
Outcome copyAndRun(const QString& path, const QString& copy, const Limits& limits,
                   Control* control = nullptr);

}  // namespace ConfigurationCheck
