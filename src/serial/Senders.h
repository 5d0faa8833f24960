#pragma once

#include "core/Tables.h"

#include <QString>

struct System;

// Everything the program sends to the switcher in framed form. Each sender
// sets TxBusy, writes every byte of its frames to the port, arms the
// transmit-drained notice after the last byte and reports its own failure in
// a "Serial Communications Error" message box. kAllStations as a station
// means all.
// Inputs, outputs and stations are 1-based; the gain channel is 0-based.
// The table senders return how many tables they handed to the port whole
// (one output's inhibits, one station's buttons, a label table with its sort
// order, the opto table), for the outcome the operator is told.
// SendTakeCommand and SendGainCommand are true when the frame was handed to
// the port whole.
bool SendTakeCommand(System& sys, int input, int output, int mode);
bool SendGainCommand(System& sys, int channel, int level);
int DownloadAlphaTable(System& sys, LabelTable labels);
int DownloadInhibitTable(System& sys, int station);
int DownloadRelayTable(System& sys, int station);
int DownloadButtonTable(System& sys, int station);
int DownloadOptoData(System& sys);

// The name of a take's mode byte ("listen on", "priority listen off";
// "unknown mode" for a byte the switcher does not define).
QString ModeName(int mode);
// "listen on, mode 0x02", "unknown mode, mode 0x13".
QString ModeText(int mode);
// The mode byte of a map frame, which says how the output hears its inputs
// (not what a take asked): "listen, mode 0x00", "call or priority listen,
// mode 0x01".
QString MapModeText(int mode);
// How the activity log names a take and a gain: "input 3 to output 5 (listen
// on, mode 0x02)"; "channel 4 gain 100" for the 0-based channel 3.
QString TakeText(int input, int output, int mode);
QString GainText(int channel, int level);
