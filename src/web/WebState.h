#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <array>
#include <cstdint>

struct System;
class OperatorCommands;

// The switcher's state as the web API shows it: numbers 1-based as on
// screen, labels as the database holds them.
namespace WebState {

// {"up":true,"portOpen":true,"mapComplete":true}
QJsonObject link(const System& sys);
// One output: number, label, mode, inputs, inhibited, locked (with who and
// when), pending and notConfirmed (inputs whose take waits or was not
// confirmed).
QJsonObject output(const System& sys, const OperatorCommands& commands, int output, const QStringList& labels,
                   const QStringList& inhibits);
// The gain of input `input` (1-based), null until the switcher reports it.
QJsonValue gainValue(const System& sys, int input);
// Every input's gain as the API has shown it, -1 for one not yet reported.
std::array<int16_t, 64> gainsShown(const System& sys);
// {"link":..., "outputs":[...], "inputs":[{"number","label","gain"}...]}
QJsonObject state(const System& sys, const OperatorCommands& commands);

// The labels of outputs ("Label") or inputs ("InLabel"), one a channel.
QStringList labels(const System& sys, const QString& field);
// Each output's inhibit flag string.
QStringList inhibits(const System& sys);
int channels(const System& sys);

}  // namespace WebState
