#pragma once

// The service orvtolkd in a folder of its own against the switcher
// simulator, with its Ember+ provider on a loopback port, and Ember+
// consumers (emberplus-connection under node, consumer.js) talking to it.
#include "core/IniFile.h"
#include "support/FreePort.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline bool waitUntil(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

class EmberService {
public:
    EmberService() = default;
    ~EmberService()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    EmberService(const EmberService&) = delete;
    EmberService& operator=(const EmberService&) = delete;

    QString dataFolder() const { return m_home.file(QStringLiteral("data/")); }
    QString file(const char* name) const { return m_home.file(QString::fromLatin1(name)); }
    int emberPort() const { return m_port; }

    // A key of "Orvtolk.ini" in the data folder, before start().
    bool setSetting(const QString& key, const QString& value)
    {
        QDir().mkpath(dataFolder());
        IniFile ini(dataFolder() + QStringLiteral("Orvtolk.ini"));
        ini.load();
        ini.setValue(QStringLiteral("CONFIGURATION"), key, value);
        return ini.save();
    }

    // Starts the simulator (with `simArgs`, its trace in file("trace")) and
    // the service on it; true once the link is up and the switcher's whole
    // map has come. Until then every map frame of that read is an update of
    // the matrix, and a consumer that writes meanwhile would take the first
    // of them for the answer to its write (emberplus-connection answers a
    // request with the next element on its path).
    bool start(const QStringList& simArgs = {QStringLiteral("--demo")}, const QStringList& args = {})
    {
        if (!m_sim.start(QStringLiteral(SWITCHER_SIM_PATH), file("switcher"),
                         simArgs + QStringList{QStringLiteral("--trace"), file("trace")}))
            return false;
        m_port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "NOTIFY_SOCKET", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file(QStringLiteral("share")));
        m_proc.setProcessEnvironment(env);
        m_proc.setWorkingDirectory(m_home.path());
        m_proc.start(QStringLiteral(ORVTOLKD_PATH),
                     QStringList{QStringLiteral("--data"), dataFolder(), QStringLiteral("--device"),
                                 m_sim.link(), QStringLiteral("--ember-port"), QString::number(m_port)} +
                         args);
        // The program asks for the tally only once it has decoded the whole map.
        return m_proc.waitForStarted(5000) &&
               waitForLine(QStringLiteral("<6>status: Connected - COM 1 on ") + m_sim.link(), 20000) &&
               waitForBytes(QByteArray(1, static_cast<char>(0xE4)), 20000);
    }

    SimProcess& sim() { return m_sim; }

    QString log()
    {
        m_log += QString::fromUtf8(m_proc.readAllStandardError());
        return m_log;
    }
    bool waitForLine(const QString& start, int ms)
    {
        const auto seen = [&] { return log().contains(start); };
        return waitUntil([&] { return seen() || m_proc.state() != QProcess::Running; }, ms) && seen();
    }
    QString activity()
    {
        QFile f(dataFolder() + QStringLiteral("activity.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitForActivity(const QString& text, int ms)
    {
        return waitUntil([&] { return activity().contains(text); }, ms);
    }

    // Every byte the program has written to the switcher so far.
    QByteArray bytesToSwitcher() const
    {
        QFile f(file("trace"));
        QByteArray out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() == 3 && w[1] == "<") out += QByteArray::fromHex(w[2]);
        }
        return out;
    }
    bool waitForBytes(const QByteArray& bytes, int ms)
    {
        return waitUntil([&] { return bytesToSwitcher().contains(bytes); }, ms);
    }

    // The inputs the simulator holds connected to `output` (1-based): its line
    // "map OUT mode M inputs I ...".
    QStringList simInputs(int output)
    {
        for (const QString& l : m_sim.command(QStringLiteral("state")))
            if (l.startsWith(QStringLiteral("map %1 ").arg(output))) return l.split(QLatin1Char(' ')).mid(5);
        return {};
    }

private:
    TestFolder m_home;
    SimProcess m_sim;
    QProcess m_proc;
    QString m_log;
    int m_port = 0;
};

// One Ember+ consumer under node on the provider's port: consumer.js
// (emberplus-connection) unless another script is named.
class Consumer {
public:
    explicit Consumer(int port, const QString& script = QStringLiteral(EMBER_CONSUMER))
    {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(QStringLiteral(NODE_PATH), {script, QStringLiteral("127.0.0.1"), QString::number(port)});
        m_proc.waitForStarted(5000);
    }
    ~Consumer()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;

    // The next line the consumer prints, as JSON (empty after `ms`).
    QJsonObject next(int ms = 10000)
    {
        waitUntil([&] { return m_proc.canReadLine() || m_proc.state() != QProcess::Running; }, ms);
        if (!m_proc.canReadLine()) return {};
        return QJsonDocument::fromJson(m_proc.readLine()).object();
    }
    bool connected()
    {
        return next().value(QStringLiteral("event")).toString() == QStringLiteral("connected");
    }
    // One command and its answer.
    QJsonObject ask(const QString& line, int ms = 10000)
    {
        m_proc.write(line.toUtf8() + '\n');
        return next(ms);
    }
    QString errors() { return QString::fromUtf8(m_proc.readAllStandardError()); }

private:
    QProcess m_proc;
};
