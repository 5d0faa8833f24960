#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class PtyLine;
class SimSwitcher;
class QSocketNotifier;
struct SwitcherState;

// The simulator's control interface: one command per line on standard input,
// answers on standard output, each ending with a line "ok" (or "error: ...").
// Meant for a person at a terminal and for tests that drive the simulator as
// a child process.
class SimConsole final : public QObject {
    Q_OBJECT
public:
    SimConsole(SwitcherState& state, SimSwitcher& sim, PtyLine& line, QObject* parent = nullptr);

    static QString helpText();

signals:
    void quitRequested();

private:
    void readInput();
    void run(const QString& line);
    QString execute(const QStringList& words);  // empty = done, else the error
    void print(const QString& text);
    QString state() const;
    QString configuration(const QString& section) const;

    SwitcherState& m_s;
    SimSwitcher& m_sim;
    PtyLine& m_line;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};
