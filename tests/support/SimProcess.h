#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The switcher simulator as a child process on a pseudo-terminal, driven
// through its command lines on standard input.
class SimProcess {
public:
    // Starts tools/switcher-sim with `args`; the device is linked at `link`.
    // Unless `quiet`, the simulator describes the traffic in log().
    bool start(const QString& program, const QString& link, const QStringList& args, bool quiet = true)
    {
        m_link = link;
        m_proc.setProgram(program);
        QStringList all{QStringLiteral("--link"), link};
        if (quiet) all << QStringLiteral("--quiet");
        m_proc.setArguments(all + args);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(link) && t.elapsed() < 5000) m_proc.waitForReadyRead(50);
        return QFileInfo::exists(link);
    }

    ~SimProcess()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) m_proc.kill();
        m_proc.waitForFinished(1000);
    }

    // Runs one command and returns its answer lines (without the "ok"). The
    // event loop runs while the answer is awaited, so the program in the
    // same process goes on.
    QStringList command(const QString& line, int timeoutMs = 10000)
    {
        m_proc.readAllStandardOutput();  // the device line and anything unasked
        m_proc.write(line.toLatin1() + '\n');
        QStringList lines;
        QByteArray pending;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_proc.waitForReadyRead(20);
            pending += m_proc.readAllStandardOutput();
            int nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString l = QString::fromLatin1(pending.left(nl));
                pending.remove(0, nl + 1);
                if (l == QLatin1String("ok")) return lines;
                if (l.startsWith(QLatin1String("error:"))) return {l};
                lines << l;
            }
        }
        return lines << QStringLiteral("<timeout>");
    }

    // "key -> rest of line" for answer lines "<word> <n> <rest>".
    QMap<int, QString> table(const QString& configKind, const char* word)
    {
        QMap<int, QString> out;
        static const QRegularExpression re(QStringLiteral("^(\\w+) (\\d+) (.*)$"));
        for (const QString& l : command(QStringLiteral("config ") + configKind)) {
            const auto m = re.match(l);
            if (m.hasMatch() && m.captured(1) == QLatin1String(word))
                out.insert(m.captured(2).toInt(), m.captured(3));
        }
        return out;
    }

    // What the simulator has described so far.
    QString log()
    {
        m_log += QString::fromLatin1(m_proc.readAllStandardError());
        return m_log;
    }

    bool running() const { return m_proc.state() == QProcess::Running; }
    const QString& link() const { return m_link; }

private:
    QProcess m_proc;
    QString m_link;
    QString m_log;
};
