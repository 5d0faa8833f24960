/*
 * Turns the process's argument list into one CommandLine value, and prints nothing itself. The
 * arguments pass through stages: for the desktop program Qt's window options are taken out first,
 * QCommandLineParser reads the remainder, and then help, version, the token commands and the
 * settings for the run are looked at in that order. A stage that settles the matter fills exitNow,
 * exitCode and text and returns at once, while the value checks at the end record a refusal and
 * carry on. A caller therefore has to look at exitNow before the other fields, which may be half
 * filled.
 */
#include "app/CommandLine.h"

#include "app/Version.h"

#include <QCommandLineParser>

#include <array>
#include <vector>

namespace {

// Qt's own options for a program with windows, as Qt reads them from the
// command line (with one dash or two): those with a value, then the flags.
struct QtOption {
    // Without dashes: qtOption() takes off one or two before it compares, so both spellings meet
    // the same row.
    const char* name;
    // Also decides how much is set aside: a row with a value takes the next argument along. With
    // nullptr in the wrong place that argument would stay among the program's own and be refused
    // as unexpected.
    const char* value;  // nullptr for a flag
    const char* help;
};
// Searched by exact name and printed in this order by --help-all. An option of Qt without a row
// here goes on to QCommandLineParser, which does not know it.
constexpr std::array kQtOptions{
    QtOption{"platform", "name", "The window system: xcb (X11), wayland, offscreen (no screen), ..."},
    QtOption{"display", "display", "The X server to use, in place of DISPLAY."},
    QtOption{"platformpluginpath", "path", "Where to look for window system plugins."},
    QtOption{"platformtheme", "name", "The platform theme."},
    QtOption{"plugin", "name", "An additional Qt plugin to load."},
    QtOption{"qwindowgeometry", "geometry", "The main window's geometry (WxH+X+Y)."},
    QtOption{"geometry", "geometry", "The same on X11."},
    QtOption{"qwindowtitle", "title", "The main window's title."},
    QtOption{"title", "title", "The same on X11."},
    QtOption{"qwindowicon", "file", "The windows' icon."},
    QtOption{"icon", "file", "The same on X11."},
    QtOption{"name", "name", "The X11 resource name (WM_CLASS)."},
    QtOption{"session", "id", "The session to restore."},
    QtOption{"style", "style", "The widget style (Fusion, Windows, ...)."},
    QtOption{"stylesheet", "file", "A Qt style sheet for every window."},
    QtOption{"visual", "id", "The X11 visual."},
    QtOption{"reverse", nullptr, "Lay the windows out from right to left."},
    QtOption{"nograb", nullptr, "Never grab the mouse or the keyboard (X11)."},
    QtOption{"dograb", nullptr, "Grab even under a debugger (X11)."},
    QtOption{"sync", nullptr, "Talk to the X server synchronously (debugging)."},
    QtOption{"widgetcount", nullptr, "Print the number of widgets left at exit."},
};

// Matches whole names only: "-style" and "--style" both leave "style" and are found, while
// "-style=Fusion" leaves "style=Fusion" and gives nullptr. The pointer leads into the static table
// and stays valid.
const QtOption* qtOption(const QString& arg)
{
    if (!arg.startsWith(QLatin1Char('-'))) return nullptr;
    const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const QtOption& o : kQtOptions)
        if (name == QLatin1String(o.name)) return &o;
    return nullptr;
}

QString qtOptionsHelp()
{
    QString text = QStringLiteral("\nOptions of the Qt toolkit (read by Qt itself):\n");
    for (const QtOption& o : kQtOptions) {
        QString left = QStringLiteral("  -") + QLatin1String(o.name);
        if (o.value != nullptr) left += QStringLiteral(" <%1>").arg(QLatin1String(o.value));
        // Padding to 32 columns lines the help texts up: "  -qwindowgeometry <geometry>" has 29
        // characters and gets three blanks.
        text += left.leftJustified(32) + QLatin1String(o.help) + QLatin1Char('\n');
    }
    return text;
}

// The options that give a key of Orvtolk.ini for this run only: the run
// uses the value in place of the file's, and the file is left as it is. A
// face's setting needs no more than its row here.
struct KeyOption {
    const char* name;         // the option, without "--"
    const char* valueName;    // what --help calls its value
    const char* what;         // what a missing value is called ("--mqtt-url needs a broker URL")
    // Goes unchanged into CommandLine::runSettings, so two rows with the same key would share one
    // entry and the later row would win.
    const char* key;          // the key of Orvtolk.ini it stands for
    const char* description;  // --help's text
};
// ParseCommandLine() pairs these rows by index with the option objects it builds from them, so
// both of its loops must go through the table in the same order.
constexpr std::array kKeyOptions{
    KeyOption{"mqtt-url", "url", "broker URL", "MQTT URL",
              "Publish the switcher's state to the MQTT broker at <url> (mqtt://host:port or "
              "mqtts://host:port) for this run, in place of \"MQTT URL\" of Orvtolk.ini (the file is "
              "left as it is)."},
    KeyOption{"mqtt-prefix", "prefix", "topic prefix", "MQTT Topic Prefix",
              "Name the MQTT topics <prefix>/status, <prefix>/outputs/N, ... for this run, in place of "
              "\"MQTT Topic Prefix\" of Orvtolk.ini."},
};

}  // namespace

// The order of the checks decides which answer a mixed command line gets: a Qt option without its
// value comes first, then a parse failure, then --help, then --version, then the token commands.
// Mistakes are reported under the name the program was called by, --version under the fixed
// program name.
CommandLine ParseCommandLine(const QStringList& arguments, Program program)
{
    const bool service = program == Program::Service;
    const QString programName = service ? QStringLiteral("orvtolkd") : QStringLiteral("orvtolk");
    CommandLine cl;
    const QString name = arguments.isEmpty() ? programName : arguments.first();

    // Qt's window options are Qt's: set aside here (the platform and the
    // display noted), read by the application object itself.
    QStringList ours;
    for (int i = 0; i < arguments.size(); ++i) {
        // The service sets no Qt options aside, so there "-platform" goes to the parser like any
        // other argument. Index 0 is the program's name and stays, because
        // QCommandLineParser::parse() expects it first.
        const QtOption* o = service || i == 0 ? nullptr : qtOption(arguments[i]);
        if (o == nullptr) {
            ours << arguments[i];
            continue;
        }
        // A flag takes nothing along: of "-sync --data d", "--data d" is still left for the
        // parser.
        if (o->value == nullptr) continue;
        if (i + 1 >= arguments.size()) {
            cl.exitNow = true;
            cl.exitCode = 1;
            cl.text = name + QStringLiteral(": %1 needs a %2\n").arg(arguments[i], QLatin1String(o->value));
            return cl;
        }
        // Whatever follows is the value, even with a dash in front: "-style --data" makes "--data"
        // the style, and the parser never sees it. The increment keeps the loop from reading the
        // value again as an argument.
        const QString value = arguments[++i];
        // Only the platform and the display are noted; when one is given twice, the last value
        // stays.
        if (qstrcmp(o->name, "platform") == 0) cl.platform = value;
        if (qstrcmp(o->name, "display") == 0) cl.display = value;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        service ? QStringLiteral("Orv Intercom Control service: runs the link to the intercom switcher, the "
                                 "panel service and the activity log without a screen, for systemd.")
                : QStringLiteral("Orv Intercom Control Software: the operator and configuration program "
                                 "of the intercom switcher."));
    // addHelpOption() also registers "help-all" but returns only the help option, which is why
    // --help-all is asked for by name further down.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption data(
        QStringLiteral("data"),
        QStringLiteral("Keep Orvtolk.ini and Tolk.mdb in <dir> (created when missing) instead of "
                       "the program folder or the per-user data folder."),
        QStringLiteral("dir"));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Talk to the switcher on serial device <path> for this run, in place of "
                       "\"COM Device\" of Orvtolk.ini (which is left as it is)."),
        QStringLiteral("path"));
    const QCommandLineOption ipPort(QStringLiteral("ip-port"),
                                    QStringLiteral("Serve the panels on TCP port <port> for this run, in "
                                                   "place of \"IP Port\" of Orvtolk.ini and even when its "
                                                   "\"Softpanel Support\" is \"No\" (the file is left as "
                                                   "it is)."),
                                    QStringLiteral("port"));
    const QCommandLineOption httpPort(
        QStringLiteral("http-port"),
        QStringLiteral("Serve the web API and the operator page on TCP port <port> "
                       "for this run, in place of \"HTTP Port\" of Orvtolk.ini and "
                       "even when its \"HTTP Service\" is not \"Yes\" (the file "
                       "is left as it is)."),
        QStringLiteral("port"));
    const QCommandLineOption addToken(
        QStringLiteral("add-token"),
        QStringLiteral("Make a token <name> for the web API with the role given "
                       "after it (monitor, operator or engineer), print it once "
                       "and end. Only its hash is stored."),
        QStringLiteral("name"));
    const QCommandLineOption listTokens(
        QStringLiteral("list-tokens"),
        QStringLiteral("List the web API's tokens (names and roles) and end."));
    const QCommandLineOption revokeToken(QStringLiteral("revoke-token"),
                                         QStringLiteral("Revoke the web API's token <name> and end."),
                                         QStringLiteral("name"));
    const QCommandLineOption confirmLocks(
        QStringLiteral("confirm-locks"),
        QStringLiteral("Confirm the output locks after a damaged output-locks.json without a good copy "
                       "(no output locked; takes from outside the desk go out again) and end. Only "
                       "while no program runs on the folder."));
    const QCommandLineOption emberPort(
        QStringLiteral("ember-port"),
        QStringLiteral("Serve Ember+ controllers on TCP port <port> for this run, in place of \"Ember "
                       "Port\" of Orvtolk.ini and even when its \"Ember Support\" is not \"Yes\" (the "
                       "file is left as it is)."),
        QStringLiteral("port"));
    parser.addOption(data);
    parser.addOption(device);
    parser.addOption(emberPort);
    // The desktop program does not know --ip-port: there it fails the parse as an unknown option.
    if (service) parser.addOption(ipPort);
    parser.addOption(httpPort);
    std::vector<QCommandLineOption> keyOptions;
    for (const KeyOption& k : kKeyOptions) {
        keyOptions.emplace_back(QString::fromLatin1(k.name), QString::fromLatin1(k.description),
                                QString::fromLatin1(k.valueName));
        // The parser keeps its own copy, so it does not matter that the vector may move its
        // elements as it grows. The vector's copies serve to ask for the values later.
        parser.addOption(keyOptions.back());
    }
    parser.addOption(addToken);
    parser.addOption(listTokens);
    parser.addOption(revokeToken);
    parser.addOption(confirmLocks);

    // parse() and not process(): process() would print errors, help and version and end the
    // process itself, where here the caller is to get the text and the exit code.
    if (!parser.parse(ours)) {
        cl.exitNow = true;
        cl.exitCode = 1;
        cl.text = name + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') +
                  QStringLiteral("Try '%1 --help' for more information.\n").arg(name);
        return cl;
    }
    // exitCode stays 0, which marks the text for standard output. For the service --help-all gives
    // the same text as --help, since it has no Qt options to list.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        cl.exitNow = true;
        cl.text = parser.helpText();
        if (!service && parser.isSet(QStringLiteral("help-all"))) cl.text += qtOptionsHelp();
        return cl;
    }
    if (parser.isSet(version)) {
        cl.exitNow = true;
        cl.text = QStringLiteral("%1 %2\n").arg(programName, QLatin1String(kOrvVersion));
        return cl;
    }
    QStringList positional = parser.positionalArguments();
    // Counts the different commands given, with --confirm-locks among them because it travels in
    // tokenCommand too. "--list-tokens --revoke-token desk" makes 2 and is refused; the same
    // option given twice still counts as one.
    const int tokenCommands = (parser.isSet(addToken) ? 1 : 0) + (parser.isSet(listTokens) ? 1 : 0) +
                              (parser.isSet(revokeToken) ? 1 : 0) + (parser.isSet(confirmLocks) ? 1 : 0);
    if (tokenCommands > 1) {
        cl.exitNow = true;
        cl.exitCode = 1;
        cl.text = name + QStringLiteral(
                             ": one of --add-token, --list-tokens, --revoke-token and "
                             "--confirm-locks at a time\n");
        return cl;
    }
    if (parser.isSet(addToken)) {
        cl.tokenCommand = QStringLiteral("add");
        cl.tokenName = parser.value(addToken);
        // The option itself carries only the name; the role is a bare argument. "--add-token desk
        // operator" gives the name "desk" and one positional argument, "operator".
        if (positional.size() != 1) {
            cl.exitNow = true;
            cl.exitCode = 1;
            cl.text = name +
                      QStringLiteral(": --add-token NAME ROLE needs a role: monitor, operator or engineer\n");
            return cl;
        }
        // Taken out of the list, so that the check for unexpected arguments below finds it empty.
        cl.tokenRole = positional.takeFirst();
    } else if (parser.isSet(listTokens)) {
        cl.tokenCommand = QStringLiteral("list");
    } else if (parser.isSet(revokeToken)) {
        cl.tokenCommand = QStringLiteral("revoke");
        cl.tokenName = parser.value(revokeToken);
    } else if (parser.isSet(confirmLocks)) {
        cl.tokenCommand = QStringLiteral("confirm-locks");
    }
    if (!positional.isEmpty()) {
        cl.exitNow = true;
        cl.exitCode = 1;
        cl.text = name + QStringLiteral(": unexpected argument '%1'\n").arg(positional.first()) +
                  QStringLiteral("Try '%1 --help' for more information.\n").arg(name);
        return cl;
    }
    // Records the refusal without leaving the function, so the later checks still run; with two
    // mistakes the text of the last one is kept.
    const auto refuse = [&](const QString& text) {
        cl.exitNow = true;
        cl.exitCode = 1;
        cl.text = name + QStringLiteral(": ") + text + QLatin1Char('\n');
    };
    // An option that was not given yields an empty string and no refusal; one given with nothing
    // but blanks is refused, as in "--data needs a folder". The value comes back untrimmed, so
    // blanks around a folder's name survive.
    const auto given = [&](const QCommandLineOption& o, const char* what) -> QString {
        const QString v = parser.value(o);
        if (parser.isSet(o) && v.trimmed().isEmpty())
            refuse(QStringLiteral("--%1 needs a %2").arg(o.names().first(), QLatin1String(what)));
        return v;
    };
    cl.dataFolder = given(data, "folder");
    cl.device = given(device, "device path");
    for (size_t i = 0; i < keyOptions.size(); ++i) {
        // Only options really given make an entry, so a key absent from runSettings means that no
        // value was given for this run.
        if (!parser.isSet(keyOptions[i])) continue;
        cl.runSettings.insert(QString::fromLatin1(kKeyOptions[i].key),
                              given(keyOptions[i], kKeyOptions[i].what).trimmed());
    }
    // The service's parser alone has this option, hence the test of `service` first.
    if (service && parser.isSet(ipPort)) {
        bool ok = false;
        cl.ipPort = parser.value(ipPort).toInt(&ok);
        // Text that is no number leaves ok false; "0" is a number but falls below the range, as 0
        // in the field means the INI's port.
        if (!ok || cl.ipPort < 1 || cl.ipPort > 65535)
            refuse(QStringLiteral("--ip-port needs a port from 1 to 65535"));
    }
    if (parser.isSet(httpPort)) {
        bool ok = false;
        cl.httpPort = parser.value(httpPort).toInt(&ok);
        // 65535 passes and 65536 is refused. The refused number stays in the field, so exitNow has
        // to be heeded first.
        if (!ok || cl.httpPort < 1 || cl.httpPort > 65535)
            refuse(QStringLiteral("--http-port needs a port from 1 to 65535"));
    }
    if (parser.isSet(emberPort)) {
        bool ok = false;
        cl.emberPort = parser.value(emberPort).toInt(&ok);
        if (!ok || cl.emberPort < 1 || cl.emberPort > 65535)
            refuse(QStringLiteral("--ember-port needs a port from 1 to 65535"));
    }
    // Reached with or without a refusal from the checks above; exitNow tells which.
    return cl;
}
