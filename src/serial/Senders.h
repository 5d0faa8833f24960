#pragma once

#include <QString>

struct System;

// Everything the program sends to the switcher in framed form. Each sender
// sets TxBusy, writes every byte of its frames to the port, arms the
// transmit-drained notice after the last byte and reports its own failure in
// a "Serial Communications Error" message box. 9999 as a station means all.
// Inputs, outputs and stations are 1-based; the gain channel is 0-based.
// The table senders return how many tables they handed to the port whole
// (one output's inhibits, one station's buttons, a label table with its sort
// order, the opto table), for the outcome the operator is told.
void SendTakeCommand(System& sys, int input, int output, int mode);
void SendGainCommand(System& sys, int channel, int level);
int DownloadAlphaTable(System& sys, int kind);  // 20 = output labels, 10 = input labels
int DownloadInhibitTable(System& sys, int station);
int DownloadRelayTable(System& sys, int station);
int DownloadButtonTable(System& sys, int station);
int DownloadOptoData(System& sys);

// How the activity log names a take and a gain: "input 3 to output 5, mode
// 0x02 (listen on)"; "channel 4 gain 100" for the 0-based channel 3.
QString TakeText(int input, int output, int mode);
QString GainText(int channel, int level);
