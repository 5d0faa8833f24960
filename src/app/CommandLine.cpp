#include "app/CommandLine.h"

#include "app/Version.h"

#include <QCommandLineParser>

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orv Intercom Control Software: the operator and configuration program "
                       "of the intercom switcher."));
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
    parser.addOption(data);
    parser.addOption(device);

    CommandLine cl;
    const QString name = arguments.isEmpty() ? QStringLiteral("orvtolk") : arguments.first();
    if (!parser.parse(arguments)) {
        cl.exitNow = true;
        cl.exitCode = 1;
        cl.text = name + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') +
                  QStringLiteral("Try '%1 --help' for more information.\n").arg(name);
        return cl;
    }
    if (parser.isSet(help)) {
        cl.exitNow = true;
        cl.text = parser.helpText();
        return cl;
    }
    if (parser.isSet(version)) {
        cl.exitNow = true;
        cl.text = QStringLiteral("orvtolk %1\n").arg(QLatin1String(kOrvVersion));
        return cl;
    }
    if (!parser.positionalArguments().isEmpty()) {
        cl.exitNow = true;
        cl.exitCode = 1;
        cl.text = name +
                  QStringLiteral(": unexpected argument '%1'\n").arg(parser.positionalArguments().first()) +
                  QStringLiteral("Try '%1 --help' for more information.\n").arg(name);
        return cl;
    }
    const auto given = [&](const QCommandLineOption& o, const char* what) -> QString {
        const QString v = parser.value(o);
        if (parser.isSet(o) && v.trimmed().isEmpty()) {
            cl.exitNow = true;
            cl.exitCode = 1;
            cl.text =
                name + QStringLiteral(": --%1 needs a %2\n").arg(o.names().first(), QLatin1String(what));
        }
        return v;
    };
    cl.dataFolder = given(data, "folder");
    cl.device = given(device, "device path");
    return cl;
}
