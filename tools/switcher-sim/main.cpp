// switcher-sim: the switcher's side of the serial protocol on a
// pseudo-terminal, for running and testing the program without hardware.
#include "PtyLine.h"
#include "SimConsole.h"
#include "SimSwitcher.h"
#include "SwitcherState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

// Carries a signal into the event loop: the handler writes to [1] and a notifier watches [0]. It
// is global because a signal handler gets no context argument.
int g_signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions. write() is one, quitting the Qt application
// is not, so the handler merely wakes the loop. The byte's value has no meaning.
void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

// An absent option succeeds and leaves *out alone, so the caller's default stands. A bad value is
// reported on standard error and leaves *out unchanged too.
bool parseCount(const QCommandLineParser& p, const QString& name, int low, int high, bool eights, int* out)
{
    if (!p.isSet(name)) return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    // With eights set, 20 is refused because 20 % 8 is 4, while 24 passes.
    if (!ok || v < low || v > high || (eights && v % 8 != 0)) {
        std::fprintf(stderr, "switcher-sim: --%s must be %s from %d to %d\n", qPrintable(name),
                     eights ? "a multiple of 8" : "a number", low, high);
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

// Options are checked before the line is opened, and bad values return 2. Failure to open the line
// or the trace file returns 1; otherwise the event loop's code is returned. State, line, simulator
// and console are locals declared in order of dependence, so they are destroyed in reverse and
// their references stay valid.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("switcher-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORV_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Simulates the intercom switcher on a pseudo-terminal. Prints the device to put in "
                       "\"COM Device\" on its first line, then reads commands on standard input.\n\n") +
        SimConsole::helpText());
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {QStringLiteral("link"),
         QStringLiteral("Also make <path> a symbolic link to the device while the line is open."),
         QStringLiteral("path")},
        {QStringLiteral("demo"),
         QStringLiteral("Start with a small studio's configuration instead of a new database's.")},
        {QStringLiteral("throttle"),
         QStringLiteral("Move bytes at the real rate of 57600 baud (5760 bytes a second).")},
        {QStringLiteral("silent"), QStringLiteral("Start silent: answer nothing until 'silent off'.")},
        {QStringLiteral("corrupt"),
         QStringLiteral("Give this share (0..1) of the frames sent a wrong checksum."),
         QStringLiteral("share")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the choice of corrupted frames (default 1)."),
         QStringLiteral("n")},
        {QStringLiteral("quiet"), QStringLiteral("Do not describe the traffic on standard error.")},
        {QStringLiteral("stations"), QStringLiteral("Number of stations (default 64)."), QStringLiteral("n")},
        {QStringLiteral("channels"), QStringLiteral("Number of channels (default 64)."), QStringLiteral("n")},
        {QStringLiteral("labels"), QStringLiteral("Number of label rows (default 128)."),
         QStringLiteral("n")},
        {QStringLiteral("trace"),
         QStringLiteral(
             "Write every chunk of bytes read and sent to <file>, with its time on the monotonic clock."),
         QStringLiteral("file")},
    });
    // Ends the process itself for --help, --version or an unknown option, before any device is
    // opened.
    p.process(app);

    FrameCounts counts;
    if (!parseCount(p, QStringLiteral("stations"), 8, 64, true, &counts.stations) ||
        !parseCount(p, QStringLiteral("channels"), 8, 64, true, &counts.channels) ||
        !parseCount(p, QStringLiteral("labels"), 1, 4096, false, &counts.labels))
        return 2;
    double corrupt = 0;
    if (p.isSet(QStringLiteral("corrupt"))) {
        bool ok = false;
        corrupt = p.value(QStringLiteral("corrupt")).toDouble(&ok);
        if (!ok || corrupt < 0 || corrupt > 1) {
            std::fprintf(stderr, "switcher-sim: --corrupt takes a share from 0 to 1\n");
            return 2;
        }
    }

    // The tables are sized from the counts here, so the counts must be final by now.
    SwitcherState state =
        p.isSet(QStringLiteral("demo")) ? SwitcherState::demo(counts) : SwitcherState::newDatabase(counts);
    PtyLine line;
    const QString linkPath = p.value(QStringLiteral("link"));
    line.setLinkPath(linkPath);
    QString error;
    if (!line.open(&error)) {
        std::fprintf(stderr, "switcher-sim: %s\n", qPrintable(error));
        return 1;
    }
    const bool quiet = p.isSet(QStringLiteral("quiet"));
    // Goes to standard error, so the traffic log never mixes with the answers on standard output.
    // quiet is captured by value because the simulator holds the function beyond this statement.
    auto log = [quiet](const QString& text) {
        if (quiet) return;
        std::fprintf(stderr, "%s %s\n",
                     qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                     qPrintable(text));
    };
    // Together with the connection to received below, this closes the loop: bytes from the line go
    // to feed(), and replies come back through this sink to the line.
    SimSwitcher sim(
        state, [&line](const QByteArray& b) { line.send(b); }, log);
    sim.setSilent(p.isSet(QStringLiteral("silent")));
    sim.setCorruptShare(corrupt);
    // Without the option the generator keeps its initial seed of 1. Equal seeds give equal random
    // sequences, so a run with the same traffic can be repeated.
    if (p.isSet(QStringLiteral("seed"))) sim.seed(p.value(QStringLiteral("seed")).toUInt());
    QObject::connect(&line, &PtyLine::received, &app, [&sim](const QByteArray& b) { sim.feed(b); });
    line.setThrottled(p.isSet(QStringLiteral("throttle")));
    std::FILE* trace = nullptr;
    if (p.isSet(QStringLiteral("trace"))) {
        trace = std::fopen(qPrintable(p.value(QStringLiteral("trace"))), "w");
        if (trace == nullptr) {
            std::fprintf(stderr, "switcher-sim: cannot write the trace %s\n",
                         qPrintable(p.value(QStringLiteral("trace"))));
            return 1;
        }
        // One line a chunk: nanoseconds, '<' read or '>' sent, the bytes in hex.
        line.setTap([trace](char direction, const char* data, qsizetype size) {
            // The steady clock does not jump when the time of day is set, so differences between
            // lines are true intervals; its zero point is arbitrary.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
            // Sending the bytes 41 F3 FF, for example, writes the time followed by "> 41f3ff".
            std::fprintf(trace, "%lld %c %s\n", static_cast<long long>(ns), direction,
                         QByteArray(data, size).toHex().constData());
            // Flushed after each chunk, so the trace is complete up to the last one even if the
            // process is killed.
            std::fflush(trace);
        });
    }

    // The device path must be the first line on standard output, because whoever starts the
    // simulator reads it there. It is printed before the console exists and flushed at once, since
    // a pipe would hold it back.
    std::printf("%s\n", qPrintable(line.devicePath()));
    std::fflush(stdout);
    log(QStringLiteral("switcher on %1%2: %3 stations, %4 channels, %5 labels%6")
            .arg(line.devicePath(),
                 linkPath.isEmpty() ? QString() : QStringLiteral(" (") + linkPath + QLatin1Char(')'))
            .arg(counts.stations)
            .arg(counts.channels)
            .arg(counts.labels)
            .arg(p.isSet(QStringLiteral("demo")) ? QStringLiteral(", demonstration configuration")
                                                 : QString()));

    SimConsole console(state, sim, line);
    QObject::connect(&console, &SimConsole::quitRequested, &app, &QCoreApplication::quit);

    // The pipe must exist before the handlers that write to it are installed. If it cannot be
    // made, both signals keep their default action and end the process directly.
    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto* n = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        // The byte is never read, since its arrival alone makes the notifier fire and the program
        // is ending.
        QObject::connect(n, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    const int rc = QCoreApplication::exec();
    // Reached after the quit command and after a caught signal alike, so both ways out close the
    // line.
    line.close();  // and its link
    // The tap on the line writes through this pointer, so the file is closed only after the line.
    if (trace != nullptr) std::fclose(trace);
    return rc;
}
