/*
 * Turns the configuration's MQTT keys into one checked record and reads the password file apart
 * from it. mqttSettings() never fails: it stores what is wrong with the URL or prefix as text
 * beside the values, and problem() later returns the first complaint, so ask it before using host
 * or port. The URL and prefix checks are free functions that return an empty string for good
 * input. readMqttPassword() touches the file only when called, so the record holds just its path.
 */
#include "mqtt/MqttSettings.h"

#include "core/SystemModel.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

QString MqttSettings::brokerText() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), host)
        .arg(port);
}

// The order decides which message is shown: the URL comes first because the certificate check
// relies on tls, which is set only from a usable URL.
QString MqttSettings::problem() const
{
    if (!urlProblem.isEmpty()) return urlProblem;
    if (!prefixProblem.isEmpty()) return prefixProblem;
    if (!tls && (!certificate.isEmpty() || !key.isEmpty()))
        return QStringLiteral(
                   "The MQTT Certificate and Key are for a TLS broker (mqtts://); the URL %1 is none.")
            .arg(url);
    if (certificate.isEmpty() != key.isEmpty())
        return QStringLiteral(
            "The MQTT Certificate and the MQTT Key go together: one is set without the other.");
    if (!passwordFile.isEmpty() && user.isEmpty())
        return QStringLiteral("The MQTT Password File is set without an MQTT User.");
    return {};
}

QString mqttUrlProblem(const QString& url)
{
    // An empty URL means the bus is off, which is no problem to report.
    if (url.trimmed().isEmpty()) return {};
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // "broker:1883" fails here, since it parses with "broker" as its scheme.
    if (!u.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
        return QStringLiteral("The MQTT URL \"%1\" is not mqtt://host:port or mqtts://host:port.").arg(url);
    if (u.host().isEmpty()) return QStringLiteral("The MQTT URL \"%1\" names no broker host.").arg(url);
    // The message prints the URL without its user info, so a password typed there is not repeated
    // in it.
    if (!u.userInfo().isEmpty())
        return QStringLiteral(
                   "The MQTT URL \"%1\" carries a user or password: the user is \"MQTT User\", "
                   "the password goes in the \"MQTT Password File\".")
            .arg(u.toString(QUrl::RemoveUserInfo));
    if ((!u.path().isEmpty() && u.path() != QLatin1String("/")) || u.hasQuery() || u.hasFragment())
        return QStringLiteral(
                   "The MQTT URL \"%1\" has more than a host and a port; the topics are named by "
                   "the \"MQTT Topic Prefix\".")
            .arg(url);
    return {};
}

QString mqttPrefixProblem(const QString& prefix)
{
    if (prefix.isEmpty()) return QStringLiteral("The MQTT Topic Prefix is empty.");
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) || prefix.contains(QChar(0)))
        return QStringLiteral(
                   "The MQTT Topic Prefix \"%1\" holds a '+' or '#', which MQTT keeps for "
                   "subscriptions.")
            .arg(prefix);
    if (prefix.startsWith(QLatin1Char('$')))
        return QStringLiteral(
                   "The MQTT Topic Prefix \"%1\" begins with '$', which brokers keep for their own "
                   "topics.")
            .arg(prefix);
    // "a//b" splits into "a", "" and "b". A trailing '/' would fail as well, which is why
    // mqttSettings() strips it before calling this.
    if (prefix.split(QLatin1Char('/')).contains(QString()))
        return QStringLiteral(
                   "The MQTT Topic Prefix \"%1\" has an empty level (\"//\" or a '/' at its start).")
            .arg(prefix);
    // Counted in UTF-8 bytes, not characters: "é" counts as two.
    if (prefix.toUtf8().size() > 1024)
        return QStringLiteral("The MQTT Topic Prefix is longer than 1024 bytes.");
    return {};
}

MqttSettings mqttSettings(const SystemModel& m)
{
    MqttSettings s;
    s.url = m.runSetting(QStringLiteral("MQTT URL"), m.MqttUrl).trimmed();
    s.urlProblem = mqttUrlProblem(s.url);
    // With a bad URL, host stays empty, port 0 and tls false.
    if (s.on() && s.urlProblem.isEmpty()) {
        const QUrl u(s.url);
        s.tls = u.scheme().toLower() == QLatin1String("mqtts");
        s.host = u.host();
        s.port = u.port(s.tls ? 8883 : 1883);
    }
    QString prefix = m.runSetting(QStringLiteral("MQTT Topic Prefix"), m.MqttTopicPrefix);
    // Without a set prefix, a matrix named "News" publishes below "orvtolk/News". The name goes in
    // unescaped, so a '/' in it adds a level and a '+' or '#' ends up in prefixProblem.
    if (prefix.isEmpty()) {
        const QString matrix =
            m.MatrixName.trimmed().isEmpty() ? QStringLiteral("switcher") : m.MatrixName.trimmed();
        prefix = QStringLiteral("orvtolk/") + matrix;
    }
    while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
    s.prefix = prefix;
    s.prefixProblem = mqttPrefixProblem(prefix);
    s.commands = m.MqttCommands;
    // Any value other than "3.1.1" selects MQTT 5.
    s.protocol = m.MqttProtocol == QLatin1String("3.1.1") ? 4 : 5;
    s.caFile = m.MqttCaFile;
    s.certificate = m.MqttCertificate;
    s.key = m.MqttKey;
    s.user = m.MqttUser;
    s.passwordFile = m.MqttPasswordFile;
    // Zero or less keeps the default of 30 seconds; 3 is raised to 5.
    if (m.MqttKeepAlive > 0) s.keepAlive = std::max(5, static_cast<int>(m.MqttKeepAlive));
    // Any other text, empty included, leaves the default level, Warnings.
    const QString level = m.MqttActivityLevel.toLower();
    if (level == QLatin1String("all")) s.activity = MqttSettings::Activity::All;
    if (level == QLatin1String("none")) s.activity = MqttSettings::Activity::None;
    s.clientId = m.MqttClientId;
    if (s.clientId.isEmpty()) {
        // One service per matrix, each under its own prefix: the prefix names
        // the client, so two services never take each other's session.
        QString id =
            prefix.startsWith(QLatin1String("orvtolk")) ? prefix : QStringLiteral("orvtolk-") + prefix;
        // Everything but ASCII letters, digits and '-' becomes '-': "orvtolk/News 1" gives
        // "orvtolk-News-1". The result is pure ASCII, so the cut to 64 characters is also one to
        // 64 bytes.
        for (QChar& c : id)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-')) c = QLatin1Char('-');
        s.clientId = id.left(64);
    }
    return s;
}

// On failure `password` is left untouched and only `problem` is set.
bool readMqttPassword(const QString& path, QByteArray* password, QString* problem)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        *problem = QStringLiteral("The MQTT Password File %1 cannot be read: %2.")
                       .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Checked before the open, because opening a FIFO could block.
    if (!S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("The MQTT Password File %1 is not a file.").arg(path);
        return false;
    }
    // One group or other bit is enough to refuse: 0640 fails, 0600 passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *problem = QStringLiteral(
                       "The MQTT Password File %1 is not used: others than its owner may read or change "
                       "it (mode %2). Make it the service's alone: chmod 600 %1.")
                       .arg(path)
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("The MQTT Password File %1 cannot be read: %2.").arg(path, f.errorString());
        return false;
    }
    // Only the first 4096 bytes are looked at; a line end, "\n" or "\r\n", is not part of the
    // password.
    QByteArray line = f.read(4096);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    if (line.endsWith('\r')) line.chop(1);
    *password = line;
    return true;
}
