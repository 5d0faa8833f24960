// panel-client: a command-line soft panel / automation client of the
// program's TCP panel service. Connects, identifies as a given kind, then runs
// the commands given on the command line in order.
#include "PanelConnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Becomes part of the parser's description, which --help prints above the options. The command
// words must match those in both loops of main.
constexpr const char* kCommands =
    "Commands (run in the order given):\n"
    "  poll                     send the link poll; prints \"link up\" or \"link down\"\n"
    "  map                      request the crosspoint map (flag 0x01)\n"
    "  inputs                   request the input labels (flag 0x02)\n"
    "  outputs                  request the output labels (flag 0x04)\n"
    "  buttons                  request the station list and button tables (flag 0x40)\n"
    "  request FLAGS            a data request with these flags, e.g. 0x47\n"
    "  take CODE INPUT OUTPUT   a take request; CODE is a command code (0x25) or one of\n"
    "                           listen-on listen-off plisten-on plisten-off call-on call-off;\n"
    "                           INPUT and OUTPUT are 1-based\n"
    "  watch [SECONDS]          print every message as it arrives (0 or none: until closed)\n";

// Base 0 lets the prefix choose the base: "37" and "0x25" both give 37, while "010" is octal and
// gives 8. Text that is no whole number, or does not fit an int, gives nullopt.
std::optional<int> number(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 0);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Names are tried first, then plain numbers, so call-on and 0xA5 give the same code. In each pair
// the "on" code is the "off" code plus 4.
std::optional<int> commandCode(const QString& text)
{
    static const QHash<QString, int> names = {
        {QStringLiteral("listen-off"), 0x20},  {QStringLiteral("listen-on"), 0x24},
        {QStringLiteral("plisten-off"), 0x21}, {QStringLiteral("plisten-on"), 0x25},
        {QStringLiteral("call-off"), 0xA1},    {QStringLiteral("call-on"), 0xA5},
    };
    if (names.contains(text)) return names.value(text);
    return number(text);
}

// Returns 1 so that main can pass it straight on as the exit status; a command that fails while
// running gives 2 instead.
int usage(QTextStream& err, const QString& problem)
{
    err << "panel-client: " << problem << Qt::endl << "Try 'panel-client --help'." << Qt::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("panel-client"));
    // ORV_VERSION must expand to a string literal, since QStringLiteral works on nothing else.
    QCoreApplication::setApplicationVersion(QStringLiteral(ORV_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A soft panel / automation client of the Orv intercom program's TCP panel "
                       "service.\n\n") +
        QString::fromLatin1(kCommands));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"),
                                     QStringLiteral("Address of the program (127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Its \"IP Port\" (1250)."),
                                     QStringLiteral("port"), QStringLiteral("1250"));
    const QCommandLineOption kindOpt(QStringLiteral("kind"),
                                     QStringLiteral("Panel kind to identify as (30, automation; 10 TRV, "
                                                    "51..55 soft panels)."),
                                     QStringLiteral("kind"), QStringLiteral("30"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"),
                                        QStringLiteral("Milliseconds to wait for each answer (5000)."),
                                        QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption rawOpt(QStringLiteral("raw"),
                                    QStringLiteral("Also print every message as hex bytes."));
    parser.addOptions({hostOpt, portOpt, kindOpt, timeoutOpt, rawOpt});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("Commands, see above."),
                                 QStringLiteral("command [args] ..."));
    // Ends the program by itself for --help, --version and unknown options.
    parser.process(app);

    const auto port = number(parser.value(portOpt));
    const auto kind = number(parser.value(kindOpt));
    const auto timeout = number(parser.value(timeoutOpt));
    // These ranges make the later casts to quint16 and uint8_t lossless.
    if (!port || *port < 1 || *port > 65535) return usage(err, QStringLiteral("bad --port"));
    if (!kind || *kind < 0 || *kind > 254) return usage(err, QStringLiteral("bad --kind (0..254)"));
    // A negative timeout is refused because PanelConnection::next would take it as a wait without
    // limit.
    if (!timeout || *timeout < 0) return usage(err, QStringLiteral("bad --timeout"));

    // Check the whole command line before connecting.
    const QStringList words = parser.positionalArguments();
    bool watching = false;
    // Steps over arguments in the same way as the running loop further down. That loop
    // dereferences the parsed numbers without testing them, so a new command or argument has to be
    // added to both.
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (w == QLatin1String("poll") || w == QLatin1String("map") || w == QLatin1String("inputs") ||
            w == QLatin1String("outputs") || w == QLatin1String("buttons"))
            continue;
        if (w == QLatin1String("request")) {
            const auto flags = i + 1 < words.size() ? number(words[i + 1]) : std::nullopt;
            if (!flags || *flags < 0 || *flags > 0x7F)
                return usage(err, QStringLiteral("request needs FLAGS 0..0x7F"));
            ++i;
        } else if (w == QLatin1String("take")) {
            // All three arguments must be there: with take at index 2, the last one is at index 5,
            // so at least six words are needed.
            if (i + 3 >= words.size() || !commandCode(words[i + 1]) || !number(words[i + 2]) ||
                !number(words[i + 3]))
                return usage(err, QStringLiteral("take needs CODE INPUT OUTPUT"));
            i += 3;
        } else if (w == QLatin1String("watch")) {
            watching = true;
            // The number is optional. In "watch 5 poll" the 5 is taken as seconds; in "watch poll"
            // the second word is left for the following turn as a command.
            if (i + 1 < words.size() && number(words[i + 1])) ++i;
        } else {
            return usage(err, QStringLiteral("unknown command '%1'").arg(w));
        }
    }

    // A single watch anywhere among the commands turns on timestamps for the whole run.
    PanelConnection panel(out, parser.isSet(rawOpt), watching);
    QString why;
    // identify runs only if connecting worked, so why holds the text of the step that failed.
    if (!panel.connectTo(parser.value(hostOpt), static_cast<quint16>(*port), *timeout, &why) ||
        !panel.identify(static_cast<uint8_t>(*kind), *timeout, &why)) {
        err << "panel-client: " << why << Qt::endl;
        return 1;
    }

    int status = 0;
    // Notes the failure without stopping: the remaining commands still run, and the status stays 2
    // even if they succeed.
    auto fail = [&](const QString& text) {
        err << "panel-client: " << text << Qt::endl;
        status = 2;
    };
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (w == QLatin1String("poll")) {
            bool up = false;
            if (!panel.poll(up, *timeout)) fail(QStringLiteral("the link poll was not answered"));
        } else if (w == QLatin1String("take")) {
            // The dereferences hold because the checking loop has already parsed these same words.
            if (!panel.take(*commandCode(words[i + 1]), *number(words[i + 2]), *number(words[i + 3]),
                            *timeout, &why))
                fail(why);
            i += 3;
        } else if (w == QLatin1String("watch")) {
            int seconds = 0;
            // Moves i onto the number, so it is not run as a command afterwards. Without a number,
            // seconds stays 0 and the watch lasts until the connection ends.
            if (i + 1 < words.size() && number(words[i + 1])) seconds = *number(words[++i]);
            panel.watch(seconds);
        } else {
            // Only data requests get here. The last branch can only be "request", since the
            // checking loop let no other word through, and it steps over the FLAGS word as it
            // reads it.
            int flags = 0;
            if (w == QLatin1String("map"))
                flags = 0x01;
            else if (w == QLatin1String("inputs"))
                flags = 0x02;
            else if (w == QLatin1String("outputs"))
                flags = 0x04;
            else if (w == QLatin1String("buttons"))
                flags = 0x40;
            else
                flags = *number(words[++i]);
            if (!panel.request(static_cast<uint8_t>(flags), *timeout, &why)) fail(why);
        }
    }
    return status;
}
