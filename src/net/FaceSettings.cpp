/*
 * Gathers each face's keys from the system model into one FaceSettings record, and turns such a
 * record into the listener's gate or into a notice about unusable allowed hosts. The records and
 * gates are copies taken at the time of the call, so a later change in the model needs a new
 * record and a new setGate(). The three builders differ in their default bind address, in where
 * the total limit comes from and in the wording of refusals.
 */
#include "net/FaceSettings.h"

#include "core/ErrorText.h"
#include "core/Settings.h"
#include "core/SystemModel.h"

namespace {

// Zero and negative values count as not set: 0 gives the fallback, 1 stays 1. A stored 0 is thus
// not passed on as the gate's "no limit per peer".
int orDefault(int value, int fallback) { return value > 0 ? value : fallback; }

}  // namespace

FaceListener::Gate FaceSettings::gate() const
{
    // maxNow stays unset, so the listener goes by the fixed maxConnections.
    FaceListener::Gate g;
    g.hosts = AllowedHosts(allowedHosts);
    g.maxConnections = maxConnections;
    g.perPeer = perPeer;
    g.notAllowedText = QStringLiteral("not in ") + hostsKey;
    g.overMaxText = overMaxText;
    // The %1 is left for the listener to fill. With 16 open and the web face's key this reads "16
    // connections from this address are open, the most HTTP Connections Per Peer allows".
    g.overPerPeerText = QStringLiteral("%1 connections from this address are open, the most ") + perPeerKey +
                        QStringLiteral(" allows");
    return g;
}

FaceSettings panelFaceSettings(const SystemModel& m)
{
    FaceSettings s;
    s.face = Face::Panel;
    s.port = m.ipPortInUse();
    s.bind = m.IpBindAddress;
    // A blank bind address opens the panel port on all IPv4 interfaces, while the other two faces
    // fall back to loopback.
    s.defaultBind = QStringLiteral("0.0.0.0");
    s.allowedHosts = m.IpAllowedHosts;
    s.maxConnections = orDefault(m.IpMaxConnections, Settings::kDefaultMaxConnections);
    s.perPeer = orDefault(m.IpConnectionsPerPeer, Settings::kDefaultConnectionsPerPeer);
    s.bindKey = QStringLiteral("IP Bind Address");
    s.hostsKey = QStringLiteral("IP Allowed Hosts");
    s.overMaxText = QStringLiteral("%1 connections are open, the most IP Max Connections allows");
    s.perPeerKey = QStringLiteral("IP Connections Per Peer");
    return s;
}

FaceSettings webFaceSettings(const SystemModel& m, int maxConnections)
{
    FaceSettings s;
    s.face = Face::Web;
    s.port = m.httpPortInUse();
    s.bind = m.HttpBind;
    s.defaultBind = QStringLiteral("127.0.0.1");
    s.allowedHosts = m.HttpAllowedHosts;
    // The total is the caller's figure and is taken as it is, without orDefault; no key sets it,
    // so the refusal text below names none.
    s.maxConnections = maxConnections;
    s.perPeer = orDefault(m.HttpConnectionsPerPeer, Settings::kDefaultConnectionsPerPeer);
    s.certificate = m.HttpCertificate;
    s.key = m.HttpKey;
    s.bindKey = QStringLiteral("HTTP Bind");
    s.hostsKey = QStringLiteral("HTTP Allowed Hosts");
    s.overMaxText = QStringLiteral("%1 connections are open");
    s.perPeerKey = QStringLiteral("HTTP Connections Per Peer");
    return s;
}

FaceSettings emberFaceSettings(const SystemModel& m, int maxConnections)
{
    FaceSettings s;
    s.face = Face::Ember;
    s.port = m.emberPortInUse();
    s.bind = m.EmberBindAddress;
    s.defaultBind = QStringLiteral("127.0.0.1");
    s.allowedHosts = m.EmberAllowedHosts;
    s.maxConnections = maxConnections;
    s.perPeer = orDefault(m.EmberConnectionsPerPeer, Settings::kDefaultConnectionsPerPeer);
    s.bindKey = QStringLiteral("Ember Bind Address");
    s.hostsKey = QStringLiteral("Ember Allowed Hosts");
    // This text uses %2, the limit, instead of the count of open connections.
    s.overMaxText = QStringLiteral("%2 consumers are served already");
    s.perPeerKey = QStringLiteral("Ember Connections Per Peer");
    return s;
}

QString hostsLeftOutText(const FaceSettings& s)
{
    const AllowedHosts hosts(s.allowedHosts);
    if (hosts.bad().isEmpty() || hosts.noneUsable()) return {};
    QStringList quoted;
    for (const QString& entry : hosts.bad()) quoted << QLatin1Char('"') + entry + QLatin1Char('"');
    const bool one = hosts.bad().size() == 1;
    return QStringLiteral("The ") + s.hostsKey + QStringLiteral(": ") + quoted.join(QStringLiteral(", ")) +
           (one ? QStringLiteral(" is not an IP address and is left out.")
                : QStringLiteral(" are not IP addresses and are left out.")) +
           ErrorText::CR + QStringLiteral("Connections are taken from the other computers listed: ") +
           hosts.goodText() + ErrorText::CR + QStringLiteral("Computer names are not looked up.");
}
