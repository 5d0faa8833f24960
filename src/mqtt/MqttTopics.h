#pragma once

#include <QByteArray>
#include <QString>

// The topics of the bus, below the prefix:
//   status                  "online" / "offline" (retained; "offline" is the last will)
//   link                    {"up","mapComplete","since"} (retained)
//   outputs/N, inputs/N     one output's or input's state, N 1-based (retained)
//   salvos/NAME             one salvo's state (retained), NAME as topicLevel writes it
//   events/take, events/activity   (not retained)
//   command/take, command/salvo-recall   (in, with "MQTT Commands=Yes")
namespace MqttTopics {

// A name as one topic level: its UTF-8 as it is, but for the bytes that
// would change the topic tree or that a topic may not hold, written as '%'
// and two upper-case hex digits: '%' itself, '/', '+', '#', NUL and the
// other control bytes (below 0x20, and 0x7F). "News/Late #2" is
// "News%2FLate %232"; a consumer decodes it as a URL's percent-encoding.
QString topicLevel(const QString& name);
// The name of a level topicLevel wrote.
QString fromTopicLevel(const QString& level);

}  // namespace MqttTopics
