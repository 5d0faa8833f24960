#pragma once

// The service orvtolkd in a folder of its own against the switcher
// simulator, with its MQTT bus on a broker a test started.
#include "core/IniFile.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class MqttService {
public:
    MqttService() = default;
    ~MqttService() { kill(); }
    MqttService(const MqttService&) = delete;
    MqttService& operator=(const MqttService&) = delete;

    QString dataFolder() const { return m_home.file(QStringLiteral("data/")); }
    QString file(const char* name) const { return m_home.file(QString::fromLatin1(name)); }

    // A key of "Orvtolk.ini" in the data folder, before start().
    bool setSetting(const QString& key, const QString& value)
    {
        QDir().mkpath(dataFolder());
        IniFile ini(dataFolder() + QStringLiteral("Orvtolk.ini"));
        ini.load();
        ini.setValue(QStringLiteral("CONFIGURATION"), key, value);
        return ini.save();
    }
    // A file of the data folder, before start().
    bool writeData(const char* name, const QByteArray& bytes)
    {
        QDir().mkpath(dataFolder());
        QFile f(dataFolder() + QString::fromLatin1(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // Starts the simulator and the service on it with the bus on `url` under
    // `prefix`; true once the link is up and the switcher's whole map has
    // come (the program asks for the tally only then).
    bool start(const QString& url, const QString& prefix, const QStringList& args = {})
    {
        if (!m_sim.start(QStringLiteral(SWITCHER_SIM_PATH), file("switcher"),
                         {QStringLiteral("--demo"), QStringLiteral("--trace"), file("trace")}))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "NOTIFY_SOCKET", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file(QStringLiteral("share")));
        m_proc.setProcessEnvironment(env);
        m_proc.setWorkingDirectory(m_home.path());
        m_proc.start(
            QStringLiteral(ORVTOLKD_PATH),
            QStringList{QStringLiteral("--data"), dataFolder(), QStringLiteral("--device"), m_sim.link(),
                        QStringLiteral("--mqtt-url"), url, QStringLiteral("--mqtt-prefix"), prefix} +
                args);
        return m_proc.waitForStarted(5000) &&
               waitForLine(QStringLiteral("<6>status: Connected - COM 1 on ") + m_sim.link(), 20000) &&
               QTest::qWaitFor([&] { return tallyAsked(); }, 20000);
    }

    // SIGKILL: the service goes without a word to the broker.
    void kill()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    // SIGTERM: a clean stop.
    bool stop()
    {
        m_proc.terminate();
        return QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning; }, 15000);
    }

    SimProcess& sim() { return m_sim; }
    qint64 pid() const { return m_proc.processId(); }

    QString log()
    {
        m_log += QString::fromUtf8(m_proc.readAllStandardError());
        return m_log;
    }
    bool waitForLine(const QString& start, int ms)
    {
        const auto seen = [&] { return log().contains(start); };
        return QTest::qWaitFor([&] { return seen() || m_proc.state() != QProcess::Running; }, ms) && seen();
    }
    QString activity()
    {
        QFile f(dataFolder() + QStringLiteral("activity.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitForActivity(const QString& text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return activity().contains(text); }, ms);
    }

    // The inputs the simulator holds connected to `output` (1-based).
    QStringList simInputs(int output)
    {
        for (const QString& l : m_sim.command(QStringLiteral("state")))
            if (l.startsWith(QStringLiteral("map %1 ").arg(output))) return l.split(QLatin1Char(' ')).mid(5);
        return {};
    }

private:
    bool tallyAsked() const
    {
        QFile f(file("trace"));
        if (!f.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() == 3 && w[1] == "<" && QByteArray::fromHex(w[2]).contains('\xE4')) return true;
        }
        return false;
    }

    TestFolder m_home;
    SimProcess m_sim;
    QProcess m_proc;
    QString m_log;
};

// A JSON payload's object (empty for one that is not).
inline QJsonObject JsonOf(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

// Whether the output payload's inputs hold `input`.
inline bool HearsInput(const QByteArray& payload, int input)
{
    return JsonOf(payload).value(QStringLiteral("inputs")).toArray().contains(input);
}
