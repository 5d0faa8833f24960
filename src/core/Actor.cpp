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
