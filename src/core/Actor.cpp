/*
 * Gives faces and roles their texts and builds the Actor that stands for each way in. The builders
 * start from a default Actor, an Engineer that is not read-only, and set only what differs, so one
 * that leaves the role alone grants the widest one. The face and name set here also form the
 * LockHolder, so a changed name is another holder.
 */
#include "core/Actor.h"

QString FaceName(Face face)
{
    switch (face) {
    case Face::Desk: return QStringLiteral("desk");
    case Face::Panel: return QStringLiteral("panel");
    case Face::Web: return QStringLiteral("web");
    case Face::Ember: return QStringLiteral("ember");
    case Face::Mqtt: return QStringLiteral("mqtt");
    case Face::TestChannel: return QStringLiteral("test channel");
    }
    return {};
}

std::optional<Face> FaceFromName(const QString& name)
{
    // Compares exactly, so "Desk" finds nothing. A new face must be added to this list too, or its
    // name cannot be read back.
    for (const Face f : {Face::Desk, Face::Panel, Face::Web, Face::Ember, Face::Mqtt, Face::TestChannel})
        if (name == FaceName(f)) return f;
    return std::nullopt;
}

QString ActorRoleName(ActorRole role)
{
    switch (role) {
    case ActorRole::Monitor: return QStringLiteral("monitor");
    case ActorRole::Operator: return QStringLiteral("operator");
    // Leaves the switch so that a value outside the enum gets a text as well.
    case ActorRole::Engineer: break;
    }
    return QStringLiteral("engineer");
}

Actor Actor::desk(const QString& view)
{
    Actor a;
    a.face = Face::Desk;
    a.name = QStringLiteral("desk");
    a.origin = view;
    return a;
}

Actor Actor::testChannel()
{
    Actor a;
    a.face = Face::TestChannel;
    a.name = QStringLiteral("test channel");
    a.origin = QStringLiteral("Test channel");
    return a;
}

Actor Actor::panel(int slot, const QString& described, const QString& peer)
{
    Actor a;
    a.face = Face::Panel;
    // Named by slot and not by peer: whoever connects to the same slot next counts as the same
    // lock holder.
    a.name = QStringLiteral("slot %1").arg(slot);
    a.peer = peer;
    a.origin = QStringLiteral("Panel ") + described;
    // A panel takes crosspoints; it has no way to send tables or lock.
    a.role = ActorRole::Operator;
    return a;
}

Actor Actor::webToken(const QString& name, ActorRole role, const QByteArray& tokenId, const QString& peer)
{
    Actor a;
    a.face = Face::Web;
    a.name = name;
    a.peer = peer;
    // Both texts go in with one arg() call, so a "%1" inside a token's name is not filled in.
    a.origin = QStringLiteral("Web %1 token %2").arg(peer, name);
    a.role = role;
    a.tokenId = tokenId;
    return a;
}

Actor Actor::emberConsumer(const QString& peer, bool readOnly)
{
    Actor a;
    a.face = Face::Ember;
    a.name = peer;
    a.peer = peer;
    a.origin = QStringLiteral("Ember+ ") + peer;
    a.role = ActorRole::Operator;
    a.readOnly = readOnly;
    return a;
}

Actor Actor::recalling(const QString& salvo) const
{
    Actor a = *this;
    // Wraps the origin it had, so a recall from "Level view" reads: Salvo "A" (Level view).
    a.origin = QStringLiteral("Salvo \"%1\" (%2)").arg(salvo, origin);
    return a;
}
