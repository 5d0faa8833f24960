#pragma once

#include <QString>

struct System;

// The words the parts of the Salvos window share.
inline constexpr char kSalvosTitle[] = "Salvos";          // the window's caption and its boxes' title
inline constexpr char kSalvosOrigin[] = "Salvos window";  // who acts, in the activity log

// A salvo's name in a sentence: "News".
QString QuotedSalvo(const QString& name);
// The label of `output` in the configuration in use ("" without one).
QString SalvoOutputLabel(const System& sys, int output);
