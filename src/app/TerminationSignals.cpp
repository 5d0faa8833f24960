#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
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
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier == nullptr) return;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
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
