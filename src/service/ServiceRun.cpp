/*
 * Runs the service from start-up to shutdown and keeps the unit's status line in step with it. Two
 * flags, m_started and m_stopping, decide what is allowed: status updates and the test channel's
 * sessions need the first set and the second clear. A stop ends the session, waits for the drain
 * and then reaches finish(), which stores the configuration, settles the exit code and emits
 * stopped. The test channel's commands take the same paths, with lambdas standing in for the
 * operator's clicks on Ok.
 */
#include "service/ServiceRun.h"

#include "app/Runtime.h"
#include "app/StartUp.h"
#include "app/TestChannel.h"
#include "control/OperatorCommands.h"
#include "core/System.h"
#include "net/FaceList.h"
#include "serial/DownloadSession.h"
#include "serial/RetrieveSession.h"
#include "serial/SwitcherLink.h"
#include "service/JournalUi.h"
#include "service/SystemdNotifier.h"

#include <QTimer>

ServiceRun::ServiceRun(Runtime& rt, JournalUi& ui, SystemdNotifier& notifier, QString programFolder,
                       QObject* parent)
    : QObject(parent),
      m_rt(rt),
      m_ui(ui),
      m_notifier(notifier),
      m_programFolder(std::move(programFolder)),
      m_drain(rt.system())
{
    // The other way into finish() is stop() itself, when the drain has nothing to wait for.
    connect(&m_drain, &ExitDrain::finished, this, &ServiceRun::finish);
    // The unit's status line follows the status bar and the port's state.
    m_ui.setStatusListener([this](const QString&) { updateStatus(); });
    connect(&m_rt.link().health(), &LinkHealth::changed, this, &ServiceRun::updateStatus);
}

// Status texts that arrive during StartUp or after a stop began are not passed on, so they cannot
// replace the "Stopping (...)" line.
void ServiceRun::updateStatus()
{
    if (m_started && !m_stopping) m_notifier.status(readyText());
}

// Joins the parts with "; ". With the port closed, the link part gives the retry interval in whole
// seconds: kReopenMs of 3000 reads "every 3 s".
QString ServiceRun::readyText() const
{
    const SystemModel& m = m_rt.system().m;
    // Nothing waits for the device: while it is not open, it is tried again.
    const QString link = m_rt.port().isOpen()
                             ? m_ui.statusText()
                             : QStringLiteral("serial port %1 not open, tried again every %2 s")
                                   .arg(serialDeviceFor(m.ComPort, m.comDeviceInUse()))
                                   .arg(SwitcherLink::kReopenMs / 1000);
    QStringList parts{link};
    for (const NetFace* face : m_rt.faces().faces()) {
        // A face that is not listening is left out, except the panel face, whose absence is
        // spelled out.
        if (face->isListening())
            parts << QStringLiteral("%1 on port %2").arg(faceTitle(face->face())).arg(face->serverPort());
        else if (face->face() == Face::Panel)
            parts << QStringLiteral("no panel service");
    }
    parts << QStringLiteral("configuration in ") + m.AppPath;
    return parts.join(QStringLiteral("; "));
}

void ServiceRun::start()
{
    if (m_started) return;
    StartUp(m_rt, m_programFolder);
    // Set only after StartUp returns, because stop() takes it as the sign that there is something
    // to shut down.
    m_started = true;
    if (const QString open = PanelExposureText(m_rt); !open.isEmpty())
        JournalUi::write(JournalUi::Priority::Warning, open);
    const QString text = readyText();
    JournalUi::write(JournalUi::Priority::Info, QStringLiteral("ready: ") + text);
    m_notifier.ready(text);
}

void ServiceRun::stop(const QString& why)
{
    if (m_stopping) {
        JournalUi::write(JournalUi::Priority::Info, QStringLiteral("stopping already (%1 again)").arg(why));
        return;
    }
    // Set before the session is ended, so that status changes caused by the shutdown itself are
    // already held back.
    m_stopping = true;
    JournalUi::write(JournalUi::Priority::Info, QStringLiteral("stopping (%1)").arg(why));
    m_notifier.stopping(QStringLiteral("Stopping (%1)").arg(why));
    // Without a completed start-up, neither the drain nor ShutDown runs, and the exit code stays
    // 0.
    if (!m_started) {
        emit stopped();
        return;
    }
    // A running session ends now; the bytes it queued still reach the switcher.
    m_rt.endSession(true);
    // A false return means no finished signal will follow, so the shutdown is run at once.
    if (!m_drain.start()) finish();
}

void ServiceRun::finish()
{
    // An empty text means the configuration was stored; otherwise it holds the reason, and the
    // exit code becomes 1 before stopped is emitted, since main reads it in answer to that signal.
    const QString notStored = ShutDown(m_rt);
    if (!notStored.isEmpty()) {
        m_exitCode = 1;
        JournalUi::write(JournalUi::Priority::Error,
                         QStringLiteral("stopped: configuration NOT stored in %1: %2")
                             .arg(m_rt.system().m.AppPath, notStored));
    } else {
        JournalUi::write(JournalUi::Priority::Info,
                         QStringLiteral("stopped: configuration stored in ") + m_rt.system().m.AppPath);
    }
    emit stopped();
}

void ServiceRun::attach(TestChannel& channel)
{
    channel.addCommand(QStringLiteral("ready"), [this](const QStringList&, QString* error) {
        if (!m_started) *error = QStringLiteral("not ready yet");
        return readyText();
    });
    channel.addCommand(QStringLiteral("retrieve"), [this, &channel](const QStringList&, QString* error) {
        return retrieve(channel, error);
    });
    channel.addCommand(QStringLiteral("download"), [this, &channel](const QStringList&, QString* error) {
        return download(channel, error);
    });
    channel.addCommand(QStringLiteral("quit"), [this](const QStringList&, QString*) {
        // Deferred to the event loop, so the command handler returns before the stop begins.
        QTimer::singleShot(0, this, [this] { stop(QStringLiteral("the test channel")); });
        return QString();
    });
}

QString ServiceRun::retrieve(TestChannel& channel, QString* error)
{
    if (!m_started || m_stopping) {
        *error = QStringLiteral("not running");
        return {};
    }
    RetrieveSession& session = m_rt.beginRetrieve();
    // Connected before ok() starts the session, so that no change is missed. States other than
    // Completed are passed over.
    connect(&session, &RetrieveSession::changed, this, [this, &channel, &session] {
        if (session.state() != RetrieveSession::State::Completed) return;
        channel.event(QStringLiteral("retrieve-completed %1 bytes %2 frames %3")
                          .arg(TestChannel::nowNs())
                          .arg(session.lSysRetrvBytes())
                          .arg(session.rows().size()));
        // The second Ok of the desktop's dialog: the session closes.
        disconnect(&session, &RetrieveSession::changed, this, nullptr);
        // Runs after the signal has returned, so the session is not ended inside its own emission.
        // It is looked up again because it may be gone by then.
        QTimer::singleShot(0, this, [this] {
            if (RetrieveSession* s = m_rt.retrieveSession()) s->ok();
            m_rt.endSession();
        });
    });
    // Taken before ok(), so the answer marks the moment before the session's work begins.
    const qint64 at = TestChannel::nowNs();
    session.ok();
    return QString::number(at);
}

QString ServiceRun::download(TestChannel& channel, QString* error)
{
    if (!m_started || m_stopping) {
        *error = QStringLiteral("not running");
        return {};
    }
    const CommandOutcome outcome =
        m_rt.commands().download(DownloadKind::AllData, Actor::testChannel(), false);
    // The command can be refused, and then its outcome in words becomes the error. The session
    // pointer is checked as well, before it is dereferenced below.
    if (!outcome.sent() || m_rt.downloadSession() == nullptr) {
        *error = OutcomeWords(outcome);
        return {};
    }
    DownloadSession& session = *m_rt.downloadSession();
    connect(&session, &DownloadSession::finished, this, [this, &channel, &session] {
        channel.event(QStringLiteral("download-finished %1 pauses %2")
                          .arg(TestChannel::nowNs())
                          .arg(session.pausesTaken()));
        m_rt.endSession();
    });
    const qint64 at = TestChannel::nowNs();
    session.ok();
    return QString::number(at);
}
