#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT, SIGHUP and SIGQUIT into a Qt signal on the event loop (through a
// self-pipe), so that the main window closes and the normal shutdown runs:
// the working copy is stored back and "Orvtolk.ini" written, as if the
// operator had chosen File > Exit. One instance per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool installed() const { return m_installed; }
    // From here to the process's end (after the event loop, through the
    // destructors) a termination signal is blocked on this thread and only
    // recorded on any other: it neither kills the process nor asks again.
    // The destructor does it too, and the signals stay so after it.
    void enterTeardown();
    // The last signal recorded in the teardown, 0 if none.
    static int lateSignal();

signals:
    // The number of the signal that arrived.
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
    bool m_tornDown = false;
};
