#pragma once

#include <QByteArray>

struct System;

// The handlers of the frames the switcher sends, one per type of the decoder's
// dispatch table. Each takes one whole frame (type through end byte), checks
// length, range, checksum and end byte in that order, stores what it read only
// when every check has passed, reports the frame to a running retrieve and
// returns true when the frame was accepted.

// Configuration tables, written into the Stations table through StationsRs;
// the cursor is back on its row afterwards.
bool ReceiveAlphaLabels(System& sys, const QByteArray& frame);       // 0xF9
bool ReceiveButtonData(System& sys, const QByteArray& frame);        // 0xFB
bool ReceiveInhibitMap(System& sys, const QByteArray& frame);        // 0xF5
bool ReceiveRelayAssignments(System& sys, const QByteArray& frame);  // 0xF4
bool ReceiveOptoData(System& sys, const QByteArray& frame);          // 0xE1

// Live state, written into the system model.
bool ReceiveXpointMap(System& sys, const QByteArray& frame);     // 0xF3
bool ReceiveGainSettings(System& sys, const QByteArray& frame);  // 0xE2
bool ReceiveTally(System& sys, const QByteArray& frame);         // 0xE4
