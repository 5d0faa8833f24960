#pragma once

#include "core/Actor.h"
#include "net/FaceListener.h"

#include <QString>

struct SystemModel;

// Where and for whom one network face listens, read from its keys of the
// configuration file (the keys keep their names and meanings; the record
// only gathers them): port, bind address, allowed hosts, the total and the
// per-peer connection limits, and TLS where the face has it.
struct FaceSettings {
    Face face = Face::Panel;
    int port = 0;
    QString bind;                                       // as set; empty: defaultBind
    QString defaultBind = QStringLiteral("127.0.0.1");  // "0.0.0.0" for the panel port
    QString allowedHosts;
    int maxConnections = 64;
    int perPeer = 16;
    QString certificate;  // PEM files (the web face); both set: TLS
    QString key;
    // The keys, as notices name them, and the reasons of refusals (see
    // FaceListener::Gate).
    QString bindKey;
    QString hostsKey;
    QString perPeerKey;
    QString overMaxText;

    QString bindInUse() const { return bind.trimmed().isEmpty() ? defaultBind : bind.trimmed(); }
    bool secure() const { return !certificate.isEmpty() || !key.isEmpty(); }
    FaceListener::Gate gate() const;
};

// "IP Port" (or --ip-port), "IP Bind Address", "IP Allowed Hosts", "IP Max
// Connections", "IP Connections Per Peer".
FaceSettings panelFaceSettings(const SystemModel& m);
// "HTTP Port" (or --http-port), "HTTP Bind", "HTTP Allowed Hosts", "HTTP
// Connections Per Peer", "HTTP Certificate", "HTTP Key"; the total is the
// web service's own limit.
FaceSettings webFaceSettings(const SystemModel& m, int maxConnections);
// "Ember Port" (or --ember-port), "Ember Bind Address", "Ember Allowed
// Hosts", "Ember Connections Per Peer"; the total is the provider's limit.
FaceSettings emberFaceSettings(const SystemModel& m, int maxConnections);

// The notice at start for stored allowed hosts with entries that are not
// addresses ("The Ember Allowed Hosts: "x" is not an IP address and is left
// out. ..."), or nothing when every entry is one.
QString hostsLeftOutText(const FaceSettings& s);
