#pragma once

#include "web/HttpRequest.h"

#include <QtGlobal>

// The bounds of the web face: its connections, its requests, its event
// streams and its sign-in attempts. One set for the run, shared by the
// HTTP server, the authentication and the events.
struct WebLimits {
    int maxConnections = 512;            // HTTP and WebSocket together
    HttpRequestReader::Limits request;   // head, body, fields
    qint64 maxQueuedBytes = 512 * 1024;  // per client, before events are held back
    int headTimeoutMs = 10000;           // a request's head must arrive within this
    int idleTimeoutMs = 60000;           // a kept-alive HTTP connection with nothing to do
    int behindTimeoutMs = 10000;         // a WebSocket client behind for this long is closed
    int sessionsPerToken = 32;           // page sessions of one token; its oldest goes first
    int failedTokens = 10;               // failed tokens from one peer within failureWindowMs ...
    int failureWindowMs = 10000;
    int firstBlockMs = 10000;     // ... refuse its tokens (429) this long, twice as long each time
    int longestBlockMs = 300000;  // up to this
    int refusalWindowMs = 10000;  // refusals of one peer for one reason within it: one record
};
