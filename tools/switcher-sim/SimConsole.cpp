/*
 * Lets a person or a test drive the simulated switcher by typed commands. A notifier on standard
 * input wakes readInput, which collects bytes into whole lines; run splits each line into words,
 * and execute changes the shared SwitcherState or calls the simulator and the line. Commands that
 * edit the state do so first and then have the simulator send the matching frame. Any listing a
 * command asks for is printed before its closing "ok" or "error: ..." line. State, simulator and
 * line are held by reference, so they must outlive the console.
 */
#include "SimConsole.h"

#include "PtyLine.h"
#include "SimSwitcher.h"
#include "SwitcherState.h"

#include "core/Cp1252.h"

#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>

namespace {

// Label bytes are stored padded with spaces to 8, and the quotes make that padding visible: "TD"
// prints with six spaces before the closing quote.
QString quotedLabel(const QByteArray& bytes)
{
    return QLatin1Char('"') + Cp1252::decode(bytes) + QLatin1Char('"');
}

// Both limits are inclusive. A missing word arrives as an empty string and fails the conversion,
// so it is refused even where 0 is in range. *out is overwritten on failure too, so use it only
// after a true result.
bool number(const QString& word, int low, int high, int* out)
{
    bool ok = false;
    *out = word.toInt(&ok);
    return ok && *out >= low && *out <= high;
}

}  // namespace

SimConsole::SimConsole(SwitcherState& state, SimSwitcher& sim, PtyLine& line, QObject* parent)
    : QObject(parent), m_s(state), m_sim(sim), m_line(line)
{
    // The notifier is a child of this object and is deleted with it. It fires from the event loop,
    // so no command runs before exec() starts.
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimConsole::readInput);
}

// Static because main puts the same text into the --help description before a console exists.
QString SimConsole::helpText()
{
    return QStringLiteral(
        "commands (one a line):\n"
        "  state                      live state: crosspoints, modes, gains, tally, line\n"
        "  config [labels|inhibits|relays|buttons|optos|downloads]\n"
        "                             the configuration tables the switcher holds\n"
        "  xpoint OUT IN on|off       make or break a crosspoint and send its map frame\n"
        "  gain IN LEVEL              set an input gain (0..127) and send the gain frame\n"
        "  tally MODULE on|off        an output module answers or not; sends the tally\n"
        "  send map|tally|gains|config  send frames unasked\n"
        "  raw HEX...                 send bytes as they are (e.g. raw 41 F3 FF)\n"
        "  silent on|off              stop (or resume) answering anything\n"
        "  corrupt SHARE              give a share 0..1 of the frames a wrong checksum\n"
        "  throttle on|off            57600-baud byte rate both ways, or full speed\n"
        "  close                      close the pseudo-terminal (the line goes away, and the\n"
        "                             --link path with it)\n"
        "  open                       open a new pseudo-terminal after close and print its\n"
        "                             device (the --link path now leads to it)\n"
        "  help, quit\n");
}

void SimConsole::readInput()
{
    char buf[4096];
    // One read for each activation: a second could block when nothing more is waiting. Input
    // beyond 4096 bytes keeps the descriptor readable, so the notifier fires again for the rest.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // A descriptor at end of input stays readable, so an enabled notifier would fire without
    // pause.
    if (n <= 0) {
        // End of input: keep simulating; the process ends on a signal.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buf, n);
    qsizetype nl;
    // One read may hold several commands or only part of one; the unfinished tail waits in
    // m_pending. Splitting at the newline before decoding keeps a UTF-8 character whole when two
    // reads cut through it. Blank lines are skipped and get no answer.
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (!line.isEmpty()) run(line);
    }
}

void SimConsole::print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Standard output to a pipe is buffered in blocks, so without the flush a parent process would
    // wait for an answer still held here.
    std::fflush(stdout);
}

void SimConsole::run(const QString& line)
{
    // Only spaces separate words, and repeated ones count as one. The line is trimmed and not
    // empty, so there is at least one word.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString error = execute(words);
    print(error.isEmpty() ? QStringLiteral("ok\n") : QStringLiteral("error: ") + error + QLatin1Char('\n'));
}

// Arguments are checked before anything is changed or sent, so a usage error leaves the state as
// it was. value() gives an empty string for a missing word, which the checks then refuse; surplus
// words are ignored.
QString SimConsole::execute(const QStringList& w)
{
    const QString cmd = w.value(0).toLower();
    // The result tells whether the word was valid, while *on carries its meaning. Anything but on,
    // 1, off or 0 returns false.
    auto onOff = [&](int i, bool* on) {
        const QString v = w.value(i).toLower();
        *on = v == QLatin1String("on") || v == QLatin1String("1");
        return *on || v == QLatin1String("off") || v == QLatin1String("0");
    };
    const int channels = m_s.counts.channels;
    int a = 0, b = 0;
    bool on = false;
    if (cmd == QLatin1String("help")) {
        print(helpText());
    } else if (cmd == QLatin1String("state")) {
        print(state());
    } else if (cmd == QLatin1String("config")) {
        print(configuration(w.value(1).toLower()));
    } else if (cmd == QLatin1String("xpoint")) {
        if (!number(w.value(1), 1, channels, &a) || !number(w.value(2), 1, channels, &b) || !onOff(3, &on))
            return QStringLiteral("usage: xpoint OUT IN on|off (1..%1)").arg(channels);
        // Sets the crosspoint directly and not through take(), so inhibits are not consulted and
        // the output's mode byte stays as it is.
        m_s.setCrosspoint(a, b, on);
        m_sim.sendMap(a);
    } else if (cmd == QLatin1String("gain")) {
        if (!number(w.value(1), 1, channels, &a) || !number(w.value(2), 0, 127, &b))
            return QStringLiteral("usage: gain IN LEVEL (1..%1, 0..127)").arg(channels);
        m_s.gains[static_cast<size_t>(a - 1)] = b;
        m_sim.sendGains();
    } else if (cmd == QLatin1String("tally")) {
        // The limit is the fixed size of the tally array, whatever the number of channels or
        // stations.
        if (!number(w.value(1), 1, 64, &a) || !onOff(2, &on))
            return QStringLiteral("usage: tally MODULE on|off");
        m_s.tally[static_cast<size_t>(a - 1)] = on ? 1 : 0;
        m_sim.sendTally();
    } else if (cmd == QLatin1String("send")) {
        const QString what = w.value(1).toLower();
        if (what == QLatin1String("map"))
            m_sim.sendWholeMap();
        else if (what == QLatin1String("tally"))
            m_sim.sendTally();
        else if (what == QLatin1String("gains"))
            m_sim.sendGains();
        else if (what == QLatin1String("config"))
            m_sim.sendConfiguration();
        else
            return QStringLiteral("usage: send map|tally|gains|config");
    } else if (cmd == QLatin1String("raw")) {
        QByteArray raw;
        for (int i = 1; i < w.size(); ++i) {
            bool ok = false;
            const int v = w[i].toInt(&ok, 16);
            // Bytes are gathered first and sent together, so one bad word means that none go out.
            if (!ok || v < 0 || v > 255) return QStringLiteral("not a byte: ") + w[i];
            // Where char is signed, values above 127 turn negative but keep their bits: F3 is 243,
            // stored as -13, and is still sent as F3.
            raw.append(static_cast<char>(v));
        }
        // sendRaw hands the bytes straight to the sink, so the silent and corrupt settings do not
        // touch them.
        m_sim.sendRaw(raw);
    } else if (cmd == QLatin1String("silent")) {
        if (!onOff(1, &on)) return QStringLiteral("usage: silent on|off");
        m_sim.setSilent(on);
    } else if (cmd == QLatin1String("corrupt")) {
        bool ok = false;
        const double share = w.value(1).toDouble(&ok);
        if (!ok || share < 0 || share > 1) return QStringLiteral("usage: corrupt SHARE (0..1)");
        m_sim.setCorruptShare(share);
    } else if (cmd == QLatin1String("throttle")) {
        if (!onOff(1, &on)) return QStringLiteral("usage: throttle on|off");
        m_line.setThrottled(on);
    } else if (cmd == QLatin1String("close")) {
        m_line.close();
    } else if (cmd == QLatin1String("open")) {
        QString error;
        if (!m_line.open(&error)) return error;
        // Whatever came in part of a frame on the old line is void.
        m_sim.newLine();
        // The new pseudo-terminal may have another name, so a client that does not use the link
        // needs this path.
        print(m_line.devicePath() + QLatin1Char('\n'));
    } else if (cmd == QLatin1String("quit") || cmd == QLatin1String("exit")) {
        print(QStringLiteral("ok\n"));
        // The signal only asks the event loop to end; control returns here and the command
        // finishes normally.
        emit quitRequested();
        return {};
    } else {
        return QStringLiteral("unknown command (try help)");
    }
    return {};
}

QString SimConsole::state() const
{
    QString out;
    out += QStringLiteral("line %1 %2 throttle %3 silent %4 corrupt %5\n")
               .arg(m_line.isOpen() ? QStringLiteral("open") : QStringLiteral("closed"), m_line.devicePath())
               .arg(m_line.throttled() ? 1 : 0)
               .arg(m_sim.silent() ? 1 : 0)
               .arg(m_sim.corruptShare());
    out += QStringLiteral("bytes received %1 sent %2 frames received %3 refused %4\n")
               .arg(m_line.bytesReceived())
               .arg(m_line.bytesSent())
               .arg(m_sim.framesReceived())
               .arg(m_sim.badFramesReceived());
    for (int o = 1; o <= m_s.counts.channels; ++o) {
        const QString& in = m_s.inputs[static_cast<size_t>(o - 1)];
        QStringList connected;
        // Character i - 1 stands for input i, so "01100000" is listed as inputs 2 3.
        for (int i = 1; i <= in.size(); ++i)
            if (in.at(i - 1) == QLatin1Char('1')) connected << QString::number(i);
        const int mode = m_s.modes[static_cast<size_t>(o - 1)];
        // Idle outputs are left out to keep the report short. The mode is tested as well because
        // xpoint can break the last input without resetting it, leaving mode 1 with an empty input
        // list.
        if (!connected.isEmpty() || mode != 0)
            out += QStringLiteral("map %1 mode %2 inputs %3\n")
                       .arg(o)
                       .arg(mode)
                       .arg(connected.join(QLatin1Char(' ')));
    }
    QStringList gains;
    for (int g : m_s.gains) gains << QString::number(g);
    out += QStringLiteral("gains ") + gains.join(QLatin1Char(' ')) + QLatin1Char('\n');
    QString tally;
    // One digit for each of the 64 modules without separators, so module n is the nth character.
    for (int t : m_s.tally) tally += t == 1 ? QLatin1Char('1') : QLatin1Char('0');
    out += QStringLiteral("tally ") + tally + QLatin1Char('\n');
    return out;
}

// An empty section selects all the tables, in the order below; a name that matches none gives
// empty text.
QString SimConsole::configuration(const QString& section) const
{
    const bool all = section.isEmpty();
    auto want = [&](const char* s) { return all || section == QLatin1String(s); };
    QString out;
    // Both labels go into a single arg() call, which replaces its markers in one pass, so a label
    // that itself contains "%3" is not mistaken for a marker.
    if (want("labels"))
        for (int n = 1; n <= m_s.counts.labels; ++n)
            out += QStringLiteral("label %1 %2 %3\n")
                       .arg(n)
                       .arg(quotedLabel(m_s.outputLabels[static_cast<size_t>(n - 1)]),
                            quotedLabel(m_s.inputLabels[static_cast<size_t>(n - 1)]));
    if (want("inhibits"))
        for (int o = 1; o <= m_s.counts.channels; ++o)
            out += QStringLiteral("inhibits %1 %2\n").arg(o).arg(m_s.inhibits[static_cast<size_t>(o - 1)]);
    if (want("relays"))
        for (int o = 1; o <= m_s.counts.channels; ++o)
            out += QStringLiteral("relays %1 %2\n").arg(o).arg(m_s.relays[static_cast<size_t>(o - 1)]);
    if (want("buttons"))
        for (const ButtonFrame& f : m_s.buttons)
            for (int b = 1; b <= static_cast<int>(f.buttons.size()); ++b) {
                // The station number comes from the frame, but the button number is only the
                // position in its list.
                const ButtonFrame::Button& k = f.buttons[static_cast<size_t>(b - 1)];
                out += QStringLiteral("button %1 %2 type %3 first %4 prog %5\n")
                           .arg(f.station)
                           .arg(b)
                           .arg(k.type)
                           .arg(k.first)
                           .arg(k.prog);
            }
    if (want("optos"))
        for (int i = 1; i <= static_cast<int>(m_s.optos.optos.size()); ++i) {
            const OptoFrame::Opto& o = m_s.optos.optos[static_cast<size_t>(i - 1)];
            out += QStringLiteral("opto %1 type %2 channel %3 first %4 stations %5\n")
                       .arg(i)
                       .arg(o.type)
                       .arg(o.channel)
                       .arg(o.first)
                       .arg(o.stations);
        }
    // Frame types print as two hex digits and counts in decimal: type 10 stored three times gives
    // "0a:3". QMap iterates in key order, so the output order is stable.
    if (want("downloads")) {
        QStringList d;
        for (auto it = m_s.downloads.constBegin(); it != m_s.downloads.constEnd(); ++it)
            d << QStringLiteral("%1:%2").arg(it.key(), 2, 16, QLatin1Char('0')).arg(it.value());
        out += QStringLiteral("downloads ") + d.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return out;
}
