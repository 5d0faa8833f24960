#pragma once

#include "db/ConfigurationCheck.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QThread;

// One configuration check on a thread of its own, so the event loop (the
// link, the panels, the window) goes on while a file is checked. The check
// has a connection of its own, made on that thread; the job reports its
// progress and its end, and can be cancelled. Deleting a running job
// cancels it and gives the thread a moment to end.
class ConfigurationCheckJob final : public QObject {
    Q_OBJECT
public:
    // Checks the file at `path`; with `copy` set, the file is first copied
    // there and the copy is checked (ConfigurationCheck::copyAndRun).
    ConfigurationCheckJob(QString path, QString copy, ConfigurationCheck::Limits limits,
                          QObject* parent = nullptr);
    ~ConfigurationCheckJob() override;
    Q_DISABLE_COPY_MOVE(ConfigurationCheckJob)

    void start();
    void cancel();
    bool isRunning() const;
    // 0..100 while it runs.
    int percent() const;
    // Set once finished() was emitted (or wait() returned true).
    const ConfigurationCheck::Outcome& outcome() const { return m_outcome; }

    // For the start-up, which has nothing to show meanwhile: waits for the
    // end, for at most the time limit and a short grace. A check that has
    // not ended by then is taken as too slow and left to end on its own.
    const ConfigurationCheck::Outcome& wait();

signals:
    void finished();

private:
    struct Shared;
    void takeOutcome();

    QString m_path;
    QString m_copy;
    ConfigurationCheck::Limits m_limits;
    std::shared_ptr<Shared> m_shared;
    QPointer<QThread> m_thread;
    ConfigurationCheck::Outcome m_outcome;
    bool m_done = false;
};
