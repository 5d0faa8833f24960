#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The face a command comes in on.
enum class Face : uint8_t {
    Desk,         // the program's own windows (a view, the salvos window)
    Panel,        // a control panel or automation client on the panel port
    Web,          // a web token: the API or the operator page
    Ember,        // an Ember+ consumer
    Mqtt,         // the MQTT bus
    TestChannel,  // the test hooks' command channel
};
// "desk", "panel", "web", "ember", "mqtt", "test channel".
QString FaceName(Face face);
// The face of a FaceName; none for another text.
std::optional<Face> FaceFromName(const QString& name);

// What an actor may do. Each role includes the ones before it.
enum class ActorRole : uint8_t {
    Monitor,   // reads the state only
    Operator,  // also crosspoints, gains and salvo recalls
    Engineer,  // also sends, retrieve and download, locks, inhibits
};
// "monitor", "operator", "engineer".
QString ActorRoleName(ActorRole role);

// Who holds a lock: the face and the name within it. A web token named
// "desk" is another holder than the desk.
struct LockHolder {
    Face face = Face::Desk;
    QString name;  // "desk" for the desk; a web token's name

    bool operator==(const LockHolder&) const = default;
};

// Who acts. Every command carries one, and the one gate (OperatorCommands)
// decides by it alike for every face.
struct Actor {
    Face face = Face::Desk;
    // Within the face: the desk's "desk", a token's name, a panel's slot,
    // an Ember+ consumer's or an MQTT client's name.
    QString name;
    // The peer's address (and port where the face knows the connection by
    // it: "127.0.0.1:50123"); empty for the desk and the test channel.
    QString peer;
    // The origin as the activity log names it ("Crosspoint view",
    // "Web 127.0.0.1 token eng", "Panel slot 2 (127.0.0.1:40112, kind 30, ...)").
    QString origin;
    ActorRole role = ActorRole::Engineer;
    // A face that only reads (an Ember+ provider set read-only).
    bool readOnly = false;
    // A web token's stored hash: a new token of the same name is another one.
    QByteArray tokenId;

    LockHolder holder() const { return {face, name}; }

    // The desk, acting from `view` ("Crosspoint view", "Level view").
    static Actor desk(const QString& view);
    static Actor testChannel();
    // The panel in `slot`; `described` is the slot as the panel service
    // names it ("slot 1 (127.0.0.1:40112, kind 30, ...)"), `peer` its address.
    static Actor panel(int slot, const QString& described, const QString& peer);
    // A web token `name` of `role` from `peer` (an address).
    static Actor webToken(const QString& name, ActorRole role, const QByteArray& tokenId,
                          const QString& peer);
    // An Ember+ consumer at `peer` ("address:port"); `readOnly` is the
    // provider's "Ember Read Only".
    static Actor emberConsumer(const QString& peer, bool readOnly);

    // The same actor, acting through the recall of the salvo `salvo`: its
    // takes are this actor's (its locks, its role), recorded as
    // "Salvo "x" (<origin>)".
    Actor recalling(const QString& salvo) const;
};
