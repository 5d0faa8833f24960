/*
 * Moves the MQTT bus's settings between the live model and an editable MqttChoice. An edited
 * choice is first tried on a throwaway model, then written to the live one, after which the bus is
 * closed or started again. Check and apply both write through Store, so they see the same trimmed
 * values and defaults. Applying does not repeat the check, so a caller has to run it beforehand.
 */
#include "app/MqttReconfigure.h"

#include "app/Runtime.h"
#include "core/System.h"
#include "core/SystemModel.h"
#include "mqtt/MqttFace.h"
#include "mqtt/MqttSettings.h"
#include "net/FaceList.h"

namespace {

const QString kUrlKey = QStringLiteral("MQTT URL");
const QString kPrefixKey = QStringLiteral("MQTT Topic Prefix");

// The model as `c` would leave it, for the bus's own reading of it.
void Store(SystemModel& m, const MqttChoice& c)
{
    m.MqttUrl = c.url.trimmed();
    // The default topic prefix is built from this name, so a blank one must not get through.
    m.MatrixName = c.matrixName.trimmed().isEmpty() ? QStringLiteral("switcher") : c.matrixName.trimmed();
    m.MqttTopicPrefix = c.topicPrefix.trimmed();
    m.MqttCommands = c.commands;
    m.MqttProtocol = c.protocol.trimmed();
    m.MqttCaFile = c.caFile.trimmed();
    m.MqttCertificate = c.certificate.trimmed();
    m.MqttKey = c.key.trimmed();
    m.MqttUser = c.user.trimmed();
    m.MqttPasswordFile = c.passwordFile.trimmed();
    m.MqttClientId = c.clientId.trimmed();
    m.MqttKeepAlive = c.keepAlive;
    m.MqttActivityLevel = c.activityLevel.trimmed();
    // A value given for this run would otherwise still stand in for the one just stored.
    m.RunSettings.remove(kUrlKey);
    m.RunSettings.remove(kPrefixKey);
}

}  // namespace

MqttChoice CurrentMqttChoice(const SystemModel& m)
{
    MqttChoice c;
    c.url = m.runSetting(kUrlKey, m.MqttUrl);
    c.matrixName = m.MatrixName;
    c.topicPrefix = m.runSetting(kPrefixKey, m.MqttTopicPrefix);
    c.commands = m.MqttCommands;
    c.protocol = m.MqttProtocol;
    c.caFile = m.MqttCaFile;
    c.certificate = m.MqttCertificate;
    c.key = m.MqttKey;
    c.user = m.MqttUser;
    c.passwordFile = m.MqttPasswordFile;
    c.clientId = m.MqttClientId;
    c.keepAlive = m.MqttKeepAlive;
    c.activityLevel = m.MqttActivityLevel;
    return c;
}

QString MqttChoiceProblem(const MqttChoice& c)
{
    if (c.url.trimmed().isEmpty()) return {};  // off: nothing is used
    // A scratch model lets mqttSettings judge the choice while the live settings stay untouched.
    SystemModel m;
    Store(m, c);
    const MqttSettings s = mqttSettings(m);
    if (const QString p = s.problem(); !p.isEmpty()) return p;
    // 0 stands for the default and skips the range: 4 is refused, 0 and 5 pass.
    if (c.keepAlive != 0 && (c.keepAlive < 5 || c.keepAlive > 65535))
        return QStringLiteral("The MQTT Keep Alive must lie between 5 and 65535 seconds.");
    if (!s.passwordFile.isEmpty()) {
        QByteArray password;
        QString problem;
        if (!readMqttPassword(s.passwordFile, &password, &problem)) return problem;
    }
    return {};
}

bool ApplyMqttChoice(Runtime& rt, const MqttChoice& c)
{
    SystemModel& m = rt.system().m;
    Store(m, c);
    auto* bus = dynamic_cast<MqttFace*>(rt.faces().find(Face::Mqtt));
    if (bus == nullptr) return false;
    // Store has trimmed the URL, so one of blanks only also turns the bus off.
    if (m.MqttUrl.isEmpty()) {
        bus->close();
        return true;
    }
    return bus->listen();
}
