#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

// The pipe the handler writes to: a signal handler may only touch
// async-signal-safe state, so this is the one process-wide variable.
int g_pipe[2] = {-1, -1};

// A session's end (SIGTERM), Ctrl+C (SIGINT), the terminal closed (SIGHUP),
// Ctrl+\ (SIGQUIT): each ends the run in order, the work saved.
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Set once a signal arrived during the final teardown, where it is only
// recorded: the shutdown that runs is the one asked for.
volatile sig_atomic_t g_lateSignal = 0;

extern "C" void onLateTerminationSignal(int sig)
{
    const int saved = errno;
    g_lateSignal = sig;
    static const char kText[] =
        "termination signal during the final teardown: recorded, the shutdown goes on\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kText, sizeof(kText) - 1);
    errno = saved;
}

extern "C" void onTerminationSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

bool setFlags(int fd)
{
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0) return;  // one instance per process
    if (::pipe(g_pipe) != 0) return;
    if (!setFlags(g_pipe[0]) || !setFlags(g_pipe[1])) return;

    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    m_installed = true;
    for (int sig : kSignals) m_installed = ::sigaction(sig, &sa, nullptr) == 0 && m_installed;
    // A new run hears them again (an earlier instance's teardown blocked them).
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    m_installed = ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0 && m_installed;
}

void TerminationSignals::enterTeardown()
{
    if (m_notifier == nullptr || m_tornDown) return;
    m_tornDown = true;
    // Blocked on this thread; on any other thread the handler only records
    // it. Never the default action: a second signal must not kill a run
    // that is storing its work.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = onLateTerminationSignal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

int TerminationSignals::lateSignal() { return static_cast<int>(g_lateSignal); }

TerminationSignals::~TerminationSignals()
{
    if (m_notifier == nullptr) return;
    enterTeardown();
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::onReadable()
{
    unsigned char b = 0;
    while (::read(g_pipe[0], &b, 1) == 1) emit terminationRequested(b);
}
