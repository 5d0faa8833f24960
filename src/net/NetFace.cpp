/*
 * Turns a face and a client count into the words shown to the operator, falling back on FaceName()
 * for the faces without a wording of their own.
 */
#include "net/NetFace.h"

QString faceTitle(Face face)
{
    switch (face) {
    case Face::Panel: return QStringLiteral("panels");
    case Face::Web: return QStringLiteral("web");
    case Face::Ember: return QStringLiteral("Ember+");
    case Face::Mqtt: return QStringLiteral("MQTT");
    // These two leave the switch for the FaceName() below, which also gives every path a return
    // value.
    case Face::Desk:
    case Face::TestChannel: break;
    }
    return FaceName(face);
}

QString faceClientsText(Face face, int count)
{
    QString one;
    switch (face) {
    case Face::Panel: one = QStringLiteral("soft panel"); break;
    case Face::Web: one = QStringLiteral("web client"); break;
    case Face::Ember: one = QStringLiteral("Ember+ consumer"); break;
    case Face::Mqtt: one = QStringLiteral("MQTT client"); break;
    case Face::Desk:
    case Face::TestChannel: one = FaceName(face) + QStringLiteral(" client"); break;
    }
    // Only a count of 1 drops the "s", so 0 gives "0 web clients".
    return QStringLiteral("%1 %2%3").arg(count).arg(one, count == 1 ? QString() : QStringLiteral("s"));
}
