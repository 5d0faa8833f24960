#pragma once

// The real orvtolk binary in a program folder of its own, as an operator's
// system runs it: offscreen, with its own per-user folders, against the
// switcher simulator. The screen log hook (ORVTOLK_SCREEN_LOG) writes what
// the operator would read to standard error: "status: ..." for every status
// bar text, "message: ..." for every message, shown without waiting for OK.
#include "core/IniFile.h"
#include "panel/PanelCodec.h"
#include "support/FileBytes.h"
#include "support/FreePort.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <QStandardPaths>

#include <functional>
#include <optional>
#include <ostream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Runs the event loop until `done`, for at most `ms`.
inline bool waitUntil(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

// Connects `panel` to the panel service on `port` and answers its identify
// request as an automation client (kind 30).
inline bool connectAutomationPanel(QTcpSocket& panel, int port)
{
    panel.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!panel.waitForConnected(3000)) return false;
    if (!waitUntil([&] { return panel.bytesAvailable() > 0; }, 3000)) return false;
    panel.readAll();
    panel.write(PanelCodec::identifyAnswer(30));
    panel.flush();
    return true;
}

// Connects `commands` to the test command channel at `path` (ORV_TEST_COMMANDS),
// trying until the program has made it.
inline bool connectCommands(QLocalSocket& commands, const QString& path)
{
    return waitUntil(
        [&] {
            if (commands.state() != QLocalSocket::ConnectedState) commands.connectToServer(path);
            return commands.waitForConnected(100);
        },
        10000);
}

// The resident memory of a process in KiB (VmRSS), 0 when it is gone.
inline long residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression re(QStringLiteral("VmRSS:\\s+(\\d+)\\s+kB"));
    const auto m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : 0;
}

// One value of a Stations row in an SQLite file, read without writing to it
// and without SQLite's locks (empty when the file cannot be read). A running
// program waits only 50 ms for a reader of its working copy before its store
// fails, and a reader holding the shared lock is held up for longer than that
// on a loaded machine. Unlocked, a read may cross a store that is being
// written into the file; SQLite then finds the pages torn (the query fails)
// and the read is made again, for at most a few seconds.
inline QString stationField(const QString& file, int station, const QString& field)
{
    enum class Read { Done, Torn, Unreadable };
    QString value;
    const auto read = [&] {
        Read outcome = Read::Unreadable;
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral("file:") +
                               QString::fromLatin1(QUrl::toPercentEncoding(file, "/")) +
                               QStringLiteral("?mode=ro&nolock=1"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT \"%1\" FROM Stations WHERE StationNum = %2")
                               .arg(field)
                               .arg(station))) {
                    if (q.next()) value = q.value(0).toString();
                    outcome = Read::Done;
                } else {
                    outcome = Read::Torn;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return outcome;
    };
    QElapsedTimer t;
    t.start();
    while (read() == Read::Torn && t.elapsed() < 5000) QTest::qWait(1);
    return value;
}

// "ok" when SQLite finds the file sound, its complaint otherwise.
inline QString integrityCheck(const QString& file)
{
    if (!QFileInfo(file).isFile()) return QStringLiteral("missing: ") + file;
    QString result = QStringLiteral("cannot open ") + file;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                result = q.value(0).toString();
            else
                result = QStringLiteral("integrity_check failed");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// How to start a program as a user to whom permissions apply: nothing when
// the test already runs as one, a launcher that drops to "nobody" when it
// runs as root, none at all when root has no tool to do so.
inline std::optional<QStringList> unprivilegedLauncher()
{
    if (::geteuid() != 0) return QStringList{};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!setpriv.isEmpty())
        return QStringList{setpriv, QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                           QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                           QStringLiteral("--clear-groups")};
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    if (!runuser.isEmpty())
        return QStringList{runuser, QStringLiteral("-m"), QStringLiteral("-u"), QStringLiteral("nobody"),
                           QStringLiteral("--")};
    return std::nullopt;
}

// True when the launched user can do what `testArgs` (of /usr/bin/test) asks.
inline bool launchedUserCan(const QStringList& launcher, const QStringList& testArgs)
{
    QProcess p;
    const QStringList all = launcher + QStringList{QStringLiteral("test")} + testArgs;
    p.start(all.first(), all.mid(1));
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The service's data folder in `home`, with an Orvtolk.ini whose device is
// not there: the service runs without a switcher. Empty when it cannot be made.
inline QString serviceDataFolder(const TestFolder& home)
{
    const QString data = home.file(QStringLiteral("data"));
    if (!QDir().mkpath(data)) return {};
    IniFile ini(data + QStringLiteral("/Orvtolk.ini"));
    ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("COM Device"),
                 home.file(QStringLiteral("none")));
    return ini.save() ? data : QString();
}

// The service's environment: its home in `home`, no systemd to notify.
inline QProcessEnvironment serviceEnvironment(const TestFolder& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    return env;
}

// Starts `service` (its environment set) as orvtolkd on `data` and waits
// until it says it is ready; what it wrote to its journal so far is added to
// `journal`.
inline bool startServiceUntilReady(QProcess& service, const QString& data, QByteArray& journal)
{
    service.start(QStringLiteral(ORVTOLKD_PATH), {QStringLiteral("--data"), data});
    return waitUntil(
        [&] {
            journal += service.readAllStandardError();
            return journal.contains("ready: ");
        },
        20000);
}

// Stops `service` with SIGTERM and waits for its end; what it wrote to its
// journal meanwhile is added to `journal`.
inline bool stopService(QProcess& service, QByteArray& journal)
{
    service.terminate();
    const bool ended = service.waitForFinished(20000);
    journal += service.readAllStandardError();
    return ended;
}

class ProgramRun {
public:
    // The link's status lines; they name the device prepare() chose.
    QString connected() const
    {
        return QStringLiteral("status: Connected - COM 1 on %1  (57600, 8, N, 1)").arg(m_device);
    }
    QString notConnected() const
    {
        return QStringLiteral("status: Not Connected - COM 1 on %1").arg(m_device);
    }

    ProgramRun() : m_exe(m_program.file(QStringLiteral("orvtolk"))) {}
    ~ProgramRun()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    const TestFolder& programFolder() const { return m_program; }
    const TestFolder& homeFolder() const { return m_home; }
    QString file(const char* name) const { return m_program.file(QString::fromLatin1(name)); }
    QString dataFolder() const { return m_home.file(QStringLiteral("data")); }

    // Copies the binary into the program folder.
    bool copyProgram() { return QFile::exists(m_exe) || QFile::copy(QStringLiteral(ORVTOLK_PATH), m_exe); }
    // The device the status lines name (prepare() sets it too).
    void expectDevice(const QString& device) { m_device = device; }
    // The command line of the runs started from now on.
    void setArguments(const QStringList& args) { m_args = args; }

    // Copies the binary into the program folder and writes "Orvtolk.ini".
    bool prepare(const QString& device, int ipPort = 0)
    {
        if (!copyProgram()) return false;
        m_device = device;
        IniFile ini(m_program.file(QStringLiteral("Orvtolk.ini")));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("COM Device"), device);
        ini.setValue(section, QStringLiteral("Softpanel Support"),
                     ipPort > 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
        if (ipPort > 0) ini.setValue(section, QStringLiteral("IP Port"), QString::number(ipPort));
        return ini.save();
    }

    // Starts the program; `launcher` runs it under another user (setpriv ...).
    bool start(const QStringList& launcher = {})
    {
        m_proc.setProcessEnvironment(environment());
        m_proc.setWorkingDirectory(m_home.path());  // not the program folder
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_log.clear();
        if (launcher.isEmpty()) {
            m_proc.start(m_exe, m_args);
        } else {
            m_proc.start(launcher.first(), launcher.mid(1) << m_exe << m_args);
        }
        return m_proc.waitForStarted(5000);
    }

    // Another start of the program in the same folder, run to its end (for
    // at most `ms`): whether it ended, its exit code and its standard error.
    struct Outcome {
        bool finished = false;
        int exitCode = -1;
        QString log;
    };
    Outcome runAgain(int ms = 20000)
    {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.setWorkingDirectory(m_home.path());
        again.start(m_exe, {});
        Outcome out;
        out.finished = again.waitForStarted(5000) && again.waitForFinished(ms);
        if (!out.finished) again.kill();
        again.waitForFinished(5000);
        out.exitCode = again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
        out.log = QString::fromUtf8(again.readAllStandardError());
        return out;
    }

    // An environment variable of the runs started from now on.
    void setEnvironment(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }
    // An environment variable the runs started from now on do not have
    // (unless setEnvironment gives it).
    void unsetEnvironment(const QString& name) { m_unsetEnv << name; }

    qint64 pid() const { return m_proc.processId(); }
    bool running() const { return m_proc.state() == QProcess::Running; }

    // Everything the program wrote to standard error in this run.
    QString log()
    {
        m_log += QString::fromUtf8(m_proc.readAllStandardError());
        m_proc.readAllStandardOutput();
        return m_log;
    }
    int count(const QString& line) { return log().count(line + QLatin1Char('\n')); }
    bool waitForCount(const QString& line, int n, int ms)
    {
        return waitUntil([&] { return count(line) >= n || !running(); }, ms) && count(line) >= n;
    }
    // The "message: " lines of this run.
    QStringList messages()
    {
        QStringList out;
        for (const QString& l : log().split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("message: "))) out << l;
        return out;
    }

    // SIGTERM, as a desktop session ends the program; true on a clean exit.
    bool terminate(int ms = 20000)
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(ms)) return false;
        log();
        return m_proc.exitStatus() == QProcess::NormalExit && m_proc.exitCode() == 0;
    }
    // SIGKILL: the program gets no chance to tidy up.
    void killHard()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
        log();
    }
    QProcess::ExitStatus exitStatus() const { return m_proc.exitStatus(); }
    int exitCode() const { return m_proc.exitCode(); }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVTOLK_SCREEN_LOG"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.file(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        for (const QString& name : m_unsetEnv) env.remove(name);
        for (auto it = m_extraEnv.cbegin(); it != m_extraEnv.cend(); ++it) env.insert(it.key(), it.value());
        return env;
    }

    TestFolder m_program;  // the executable's folder is the program folder
    TestFolder m_home;     // per-user folders, away from the real ones
    QString m_exe;
    QString m_device;
    QStringList m_args;
    QProcess m_proc;
    QString m_log;
    QMap<QString, QString> m_extraEnv;
    QStringList m_unsetEnv;
};

// The simulator with its demonstration studio on the run's own line, and the
// program's INI pointing at it.
inline bool startDemoSwitcher(ProgramRun& run, SimProcess& sim)
{
    return sim.start(QStringLiteral(SWITCHER_SIM_PATH), run.file("switcher"), {QStringLiteral("--demo")});
}
inline bool prepareWithDemoSwitcher(ProgramRun& run, SimProcess& sim)
{
    return startDemoSwitcher(run, sim) && run.prepare(sim.link());
}
