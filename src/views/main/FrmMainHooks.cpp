/*
 * Registers the test channel's commands and carries them out on the main window, its dialogs and
 * the runtime. A handler answers at once with its return value, or writes the reason to the error
 * string; what ends later is reported as a channel event stamped by the same clock,
 * TestChannel::nowNs, so the two can be subtracted. The constructor does the wiring, after which
 * the channel, signals and zero-delay timers drive everything. The members that change afterwards
 * are the first-paint flag and the ready time.
 */
#include "views/main/FrmMainHooks.h"

#include "app/ActivityLog.h"
#include "app/Runtime.h"
#include "app/StallProbe.h"
#include "app/TestChannel.h"
#include "control/OperatorCommands.h"
#include "control/Salvos.h"
#include "core/System.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainDocks.h"

#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>

// The window is the QObject parent, so it owns this object. The command handlers capture this
// without a context object, so the channel must not run one after the hooks are gone; the signal
// connections name this as context and end with it.
FrmMainHooks::FrmMainHooks(FrmMain& main, TestChannel& channel, StallProbe* probe)
    : QObject(&main), m_main(main), m_channel(channel), m_probe(probe)
{
    m_main.installEventFilter(this);
    // A ready time of 0 means the window is not ready, and the error is then set. Ready at 5000
    // with a window of 1280 by 800, the answer is "5000 size 1280x800".
    m_channel.addCommand(QStringLiteral("ready"), [this](const QStringList&, QString* error) {
        if (m_readyNs == 0) *error = QStringLiteral("not ready yet");
        return QStringLiteral("%1 size %2x%3").arg(m_readyNs).arg(m_main.width()).arg(m_main.height());
    });
    connect(&m_main, &FrmMain::viewsReopened, this, [this] {
        m_channel.event(QStringLiteral("views-reopened ") + QString::number(TestChannel::nowNs()));
    });
    m_channel.addCommand(QStringLiteral("run"), [this](const QStringList& args, QString* error) {
        if (args.size() != 1) {
            *error = QStringLiteral("usage: run ID_Key");
            return QString();
        }
        if (!m_main.runCommand(args.first())) *error = QStringLiteral("no command ") + args.first();
        return QString();
    });
    m_channel.addCommand(QStringLiteral("retrieve"),
                         [this](const QStringList&, QString* error) { return retrieve(error); });
    m_channel.addCommand(QStringLiteral("download"),
                         [this](const QStringList&, QString* error) { return download(error); });
    m_channel.addCommand(QStringLiteral("probe"), [this](const QStringList& args, QString* error) {
        return probeFigures(args, error);
    });
    // note COUNT [PER_TURN]: appends COUNT records to the activity log,
    // PER_TURN of them (all, unless given) in each turn of the event loop.
    m_channel.addCommand(QStringLiteral("note"), [this](const QStringList& args, QString* error) {
        ActivityLog* log = m_main.docks().activityLog();
        const int count = args.value(0).toInt();
        const int perTurn = args.size() > 1 ? args.value(1).toInt() : count;
        // A missing or non-numeric COUNT parses as 0 and so ends here too. PER_TURN must be
        // positive because noteBurst advances by it: with 0 it would post itself for ever.
        if (log == nullptr || count <= 0 || perTurn <= 0) {
            *error = QStringLiteral("usage: note COUNT [PER_TURN] (with an activity log)");
            return QString();
        }
        // The first batch is appended before the answer, the others in later turns. The time
        // returned is therefore the end of the first batch, and of the whole burst only when
        // PER_TURN covers COUNT.
        noteBurst(log, 0, count, perTurn);
        return QString::number(TestChannel::nowNs());
    });
    // take INPUT OUTPUT MODE: a take as any other client sends one, with the
    // same rules, waiting for the switcher like the rest ("sent", "pending",
    // "refused: <why>" or "not sent").
    m_channel.addCommand(QStringLiteral("take"), [this](const QStringList& args, QString* error) {
        bool okInput = false, okOutput = false, okMode = false;
        const int input = args.value(0).toInt(&okInput);
        const int output = args.value(1).toInt(&okOutput);
        // Base 0 reads the mode as C writes numbers: "16" and "0x10" are both 16, and "010" is 8.
        // The ok flags are needed because 0 is a valid mode and also what a failed parse gives.
        const int mode = args.value(2).toInt(&okMode, 0);
        const int channels = m_main.system().m.ChannelCount;
        if (args.size() != 3 || !okInput || !okOutput || !okMode || input < 1 || output < 1 ||
            input > channels || output > channels || mode < 0 || mode > 0xFF) {
            *error = QStringLiteral("usage: take INPUT OUTPUT MODE (1-based, mode 0..255)");
            return QString();
        }
        // The command names the input first, the braces the output first: "take 3 7 0" passes {7,
        // 3}.
        const CommandOutcome outcome =
            m_main.runtime().commands().take({output, input}, TakeMode::of(mode), Actor::testChannel());
        // These outcomes are ordinary answers, not channel errors. A refusal of kind Failed leaves
        // the switch like NotConnected and is answered "not sent"; other refusals give their own
        // words.
        switch (outcome.kind) {
        case CommandOutcome::Kind::Sent: return QStringLiteral("sent");
        case CommandOutcome::Kind::AlreadyPending: return QStringLiteral("pending");
        case CommandOutcome::Kind::Refused:
            if (outcome.refusal != Refusal::Failed) return OutcomeWords(outcome);
            break;
        case CommandOutcome::Kind::NotConnected: break;
        }
        return QStringLiteral("not sent");
    });
    // salvo-save NAME...: the live map of every output as that salvo (in
    // place of one of the name). salvo-recall NAME...: starts its recall;
    // "event salvo-recalled <ns> <reached> <outputs> <takes sent>" follows at
    // its end.
    m_channel.addCommand(QStringLiteral("salvo-save"), [this](const QStringList& args, QString* error) {
        // The arguments are joined with single spaces, so a name of several words needs no
        // quoting: "salvo-save Evening News" saves "Evening News".
        const Salvos::Result r = m_main.runtime().salvos().saveLive(args.join(QLatin1Char(' ')), {}, {}, true,
                                                                    QStringLiteral("Test channel"));
        if (!r.done) *error = r.problem();
        return QString();
    });
    m_channel.addCommand(QStringLiteral("salvo-recall"), [this](const QStringList& args, QString* error) {
        m_main.runtime().salvos().recall(args.join(QLatin1Char(' ')), Actor::testChannel(), error);
        return QString::number(TestChannel::nowNs());
    });
    // Connected once, to the runtime's recaller. The handler does not look at who started a
    // recall, so a client should not take an event as proof that its own recall ended.
    connect(&m_main.runtime().salvos().recaller(), &SalvoRecall::finished, this,
            [this](const SalvoRecall::Outcome& o) {
                m_channel.event(QStringLiteral("salvo-recalled %1 %2 %3 %4")
                                    .arg(TestChannel::nowNs())
                                    .arg(o.reached.size())
                                    .arg(o.outputs)
                                    .arg(o.takesSent));
            });
    m_channel.addCommand(QStringLiteral("quit"), [this](const QStringList&, QString*) {
        // Posted, so that the handler returns its answer before the window starts to close.
        QTimer::singleShot(0, &m_main, [this] { m_main.close(); });
        return QString();
    });
}

bool FrmMainHooks::eventFilter(QObject* watched, QEvent* event)
{
    // Ready: the window has been painted once (with the views start-up
    // opens) and the event loop has come round again.
    if (!m_painted && watched == &m_main && event->type() == QEvent::Paint) {
        // Set before the timer is posted, so that later paints do not post another.
        m_painted = true;
        // The filter runs before the window handles the event, so this paint is still to be done
        // here. The timer fires once control is back in the event loop; until then "ready" still
        // answers with an error.
        QTimer::singleShot(0, this, [this] {
            m_readyNs = TestChannel::nowNs();
            m_channel.event(QStringLiteral("ready ") + QString::number(m_readyNs));
        });
    }
    return QObject::eventFilter(watched, event);
}

QString FrmMainHooks::retrieve(QString* error)
{
    if (m_main.dialogs().modalOpen()) {
        *error = QStringLiteral("a dialog is open");
        return {};
    }
    // Whether the command worked is judged by the dialog being there afterwards, so it has to
    // return with the dialog open rather than wait for it to close.
    m_main.runCommand(QStringLiteral("ID_RetreiveData"));
    QPointer<FrmSysInfo> dialog = m_main.dialogs().retrieveDialog();
    if (!dialog) {
        *error = QStringLiteral("the retrieve dialog did not open");
        return {};
    }
    RetrieveSession& session = dialog->session();
    // The changed signal can come more than once in the Completed state; the flag keeps the event
    // and the second Ok to one per retrieve. It is shared because the lambda is stored and
    // outlives this call.
    auto reported = std::make_shared<bool>(false);
    connect(&session, &RetrieveSession::changed, this, [this, dialog, reported] {
        if (!dialog || dialog->session().state() != RetrieveSession::State::Completed) return;
        if (*reported) return;
        *reported = true;
        m_channel.event(QStringLiteral("retrieve-completed %1 bytes %2 frames %3")
                            .arg(TestChannel::nowNs())
                            .arg(dialog->session().lSysRetrvBytes())
                            .arg(dialog->session().rows().size()));
        // The operator's second Ok closes the dialog; the views open again.
        QTimer::singleShot(0, dialog, [dialog] { dialog->okButton()->click(); });
    });
    // The views open again one at a time after this, and "views-reopened"
    // follows once the last one is open.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        m_channel.event(QStringLiteral("retrieve-closed %1 result %2").arg(TestChannel::nowNs()).arg(result));
    });
    // Read before the click, so that work done inside the click counts towards the duration. The
    // connections above are made first, so a signal raised during the click is not missed.
    const qint64 at = TestChannel::nowNs();
    dialog->okButton()->click();
    return QString::number(at);
}

QString FrmMainHooks::download(QString* error)
{
    if (m_main.dialogs().modalOpen()) {
        *error = QStringLiteral("a dialog is open");
        return {};
    }
    m_main.runCommand(QStringLiteral("ID_SendData"));
    QPointer<FrmDownProg> dialog = m_main.dialogs().downloadDialog();
    if (!dialog) {
        *error = QStringLiteral("the download dialog did not open");
        return {};
    }
    // Unlike retrieve, nothing here presses Ok a second time: the end is reported and the dialog
    // is left as it is.
    connect(&dialog->session(), &DownloadSession::finished, this, [this, dialog] {
        if (!dialog) return;
        m_channel.event(QStringLiteral("download-finished %1 pauses %2 interval_ms %3")
                            .arg(TestChannel::nowNs())
                            .arg(dialog->session().pausesTaken())
                            .arg(m_main.system().m.DownloadInterval));
    });
    const qint64 at = TestChannel::nowNs();
    dialog->okButton()->click();
    return QString::number(at);
}

QString FrmMainHooks::probeFigures(const QStringList& args, QString* error)
{
    if (m_probe == nullptr) {
        *error = QStringLiteral("no stall probe (set ORV_STALL_PROBE)");
        return {};
    }
    // Only the exact word "window" selects the window's figures; no argument, or another word,
    // gives the totals.
    if (args.value(0) == QLatin1String("window")) return StallProbe::describe(m_probe->takeWindow());
    m_probe->write();
    return StallProbe::describe(m_probe->total());
}

// Appends records done + 1 to end, then posts itself for the rest. With count 10 and perTurn 4,
// the turns write 1 to 4, 5 to 8 and 9 to 10. The log is held as a plain pointer between turns, so
// it must outlive the burst.
void FrmMainHooks::noteBurst(ActivityLog* log, int done, int count, int perTurn)
{
    const int end = std::min(count, done + perTurn);
    for (int i = done; i < end; ++i)
        log->append(QStringLiteral("Bench"), QStringLiteral("burst record %1 of %2").arg(i + 1).arg(count));
    // A zero timer lets the event loop handle other events between batches; with this as context,
    // the rest is dropped if the hooks are destroyed.
    if (end < count)
        QTimer::singleShot(0, this,
                           [this, log, end, count, perTurn] { noteBurst(log, end, count, perTurn); });
}
