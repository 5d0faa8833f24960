#include "SwitcherState.h"

#include "core/Cp1252.h"
#include "db/Schema.h"

namespace {

QString threeDigits(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

QByteArray label(const QString& text) { return Cp1252::encode(text.left(8)).leftJustified(8, ' '); }

QString flags(int length, std::initializer_list<int> members)
{
    QString s(length, QLatin1Char('0'));
    for (int m : members)
        if (m >= 1 && m <= length) s[m - 1] = QLatin1Char('1');
    return s;
}

}  // namespace

SwitcherState SwitcherState::newDatabase(const FrameCounts& c)
{
    SwitcherState s;
    s.counts = c;
    s.inputs.assign(static_cast<size_t>(c.channels), QString(c.channels, QLatin1Char('0')));
    s.modes.assign(static_cast<size_t>(c.channels), 0);
    s.gains.assign(static_cast<size_t>(c.channels), 64);
    for (int m = 1; m <= 64; ++m) s.tally[static_cast<size_t>(m - 1)] = m <= (c.stations + 1) / 2 ? 1 : 0;
    for (int n = 1; n <= c.labels; ++n) {
        const bool station = n <= 64;
        s.outputLabels.push_back(label((station ? QStringLiteral("Sta. ") : QStringLiteral("Ext. ")) +
                                       threeDigits(station ? n : n - 64)));
        s.inputLabels.push_back(label(QStringLiteral("Inpt ") + threeDigits(n)));
    }
    for (int o = 1; o <= c.channels; ++o) {
        s.inhibits.push_back(Schema::flagString(c.channels, o));
        s.relays.push_back(QString(c.relays, QLatin1Char('0')));
    }
    for (int n = 1; n <= c.stations; ++n) {
        ButtonFrame f;
        f.station = n;
        for (int b = 1; b <= c.buttons; ++b) f.buttons.push_back({0, b, Schema::flagString(c.stations, b)});
        s.buttons.push_back(f);
    }
    for (int i = 1; i <= c.optos; ++i) s.optos.optos.push_back({254, i, i, Schema::flagString(64, i)});
    return s;
}

SwitcherState SwitcherState::demo(const FrameCounts& c)
{
    SwitcherState s = newDatabase(c);
    const QStringList stations = {
        QStringLiteral("Director"), QStringLiteral("Producer"), QStringLiteral("TD"),
        QStringLiteral("Audio"),    QStringLiteral("Cam 1"),    QStringLiteral("Cam 2"),
        QStringLiteral("Cam 3"),    QStringLiteral("Cam 4"),    QStringLiteral("Floor"),
        QStringLiteral("Lighting"), QStringLiteral("Graphics"), QStringLiteral("Replay"),
        QStringLiteral("VTR"),      QStringLiteral("Engineer"), QStringLiteral("Studio"),
        QStringLiteral("Green Rm"), QStringLiteral("Makeup"),   QStringLiteral("Lobby")};
    const QStringList sources = {
        QStringLiteral("Dir Mic"),  QStringLiteral("Prod Mic"), QStringLiteral("TD Mic"),
        QStringLiteral("A1 Mic"),   QStringLiteral("Cam1 Mic"), QStringLiteral("Cam2 Mic"),
        QStringLiteral("Cam3 Mic"), QStringLiteral("Cam4 Mic"), QStringLiteral("FM Mic"),
        QStringLiteral("LD Mic"),   QStringLiteral("GFX Mic"),  QStringLiteral("EVS Mic"),
        QStringLiteral("VTR Mic"),  QStringLiteral("Eng Mic"),  QStringLiteral("PGM Aud"),
        QStringLiteral("IFB 1"),    QStringLiteral("IFB 2"),    QStringLiteral("Phone")};
    for (int i = 0; i < stations.size() && i < c.labels; ++i) {
        s.outputLabels[static_cast<size_t>(i)] = label(stations[i]);
        s.inputLabels[static_cast<size_t>(i)] = label(sources[i]);
    }
    const QStringList externals = {QStringLiteral("Truck A"), QStringLiteral("Remote"),
                                   QStringLiteral("Phone 1")};
    for (int k = 0; k < externals.size() && 64 + k < c.labels; ++k)
        s.outputLabels[64 + static_cast<size_t>(k)] = label(externals[k]);

    // Inhibits: besides each output's own input, the lobby and the green
    // room never hear the control room microphones.
    auto inhibit = [&](int output, int input) {
        if (s.validOutput(output) && input <= c.channels)
            s.inhibits[static_cast<size_t>(output - 1)][input - 1] = QLatin1Char('1');
    };
    inhibit(18, 1);
    inhibit(18, 2);
    inhibit(16, 1);

    // Crosspoints: the director talks to the cameras and the floor, the
    // producer to director and TD, programme audio feeds the studio spaces.
    for (int o : {5, 6, 7, 8, 9}) s.take(2, o, 1);
    s.take(2, 1, 2);
    s.take(2, 3, 2);
    s.take(2, 4, 1);
    for (int o : {16, 17, 18}) s.take(2, o, 15);
    s.take(2, 15, 1);
    s.take(134, 9, 3);  // a call from the TD to the floor

    // Buttons. Types: 0 talk, 1 listen, 2 priority listen, 3 external,
    // 254 inactive, 255 group.
    auto program = [&](int station, int b, int type, int first, std::initializer_list<int> members) {
        if (station > c.stations || b > c.buttons) return;
        ButtonFrame::Button& button =
            s.buttons[static_cast<size_t>(station - 1)].buttons[static_cast<size_t>(b - 1)];
        button = {type, first, flags(c.stations, members)};
    };
    for (int n = 1; n <= c.stations; ++n)
        for (int b = 1; b <= c.buttons; ++b) program(n, b, 254, b, {b});
    program(1, 1, 255, 5, {5, 6, 7, 8});  // all cameras
    program(1, 2, 0, 3, {3});
    program(1, 3, 0, 4, {4});
    program(1, 4, 1, 15, {15});
    program(1, 5, 2, 2, {2});
    program(1, 6, 3, 1, {1});  // external destination "Truck A"
    program(1, 7, 0, 9, {9});
    program(2, 1, 0, 1, {1});
    program(2, 2, 0, 3, {3});
    program(2, 3, 255, 1, {1, 3, 4});
    program(2, 4, 3, 2, {2});
    for (int cam = 5; cam <= 8; ++cam) {
        program(cam, 1, 0, 1, {1});
        program(cam, 2, 0, 3, {3});
        program(cam, 3, 1, 1, {1});
    }
    for (int n = 3; n <= 18; ++n) {
        if (n >= 5 && n <= 8) continue;
        program(n, 1, 0, 1, {1});
        program(n, 2, 0, 2, {2});
    }
    // Optos: the studio door calls the floor, a foot switch the cameras.
    s.optos.optos[0] = {0, 18, 9, flags(64, {9})};
    s.optos.optos[1] = {255, 1, 5, flags(64, {5, 6, 7, 8})};
    // Relays: the on-air light of the studio, two cue lights.
    if (c.channels >= 15) {
        s.relays[9] = flags(c.relays, {1});
        s.relays[14] = flags(c.relays, {2, 3});
    }
    for (int k = 0; k < c.channels; ++k) s.gains[static_cast<size_t>(k)] = 64 + ((k * 17) % 33) - 16;
    s.tally.fill(0);
    for (int m = 0; m < 9; ++m) s.tally[static_cast<size_t>(m)] = 1;
    return s;
}

void SwitcherState::setCrosspoint(int output, int input, bool on)
{
    if (!validOutput(output) || input < 1 || input > counts.channels) return;
    inputs[static_cast<size_t>(output - 1)][input - 1] = on ? QLatin1Char('1') : QLatin1Char('0');
}

bool SwitcherState::take(int mode, int output, int input)
{
    if (!validOutput(output) || input < 1 || input > counts.channels) return false;
    const bool on = (mode & 0x02) != 0;
    const bool inhibited = inhibits[static_cast<size_t>(output - 1)].at(input - 1) == QLatin1Char('1');
    if (on && inhibited) return false;
    // Mode 3 (take) replaces whatever the output had; the others add or
    // remove one input.
    if (mode == 3) inputs[static_cast<size_t>(output - 1)].fill(QLatin1Char('0'));
    setCrosspoint(output, input, on);
    // The map reports the kind of connection an output carries: 0 for talk
    // and listen, 1 for a call or priority listen (the commands with bit 7
    // set). Breaking a crosspoint keeps the kind until the output is free.
    int& reported = modes[static_cast<size_t>(output - 1)];
    if (on)
        reported = (mode & 0x80) != 0 ? 1 : 0;
    else if (!inputs[static_cast<size_t>(output - 1)].contains(QLatin1Char('1')))
        reported = 0;
    return true;
}
