#include "views/main/MainMessages.h"

#include "app/ActivityLog.h"
#include "app/Runtime.h"
#include "control/SalvoRecall.h"
#include "control/Salvos.h"
#include "serial/SwitcherLink.h"
#include "views/common/MessageBoxes.h"
#include "views/main/ConfigCommands.h"
#include "views/main/FrmMain.h"
#include "views/main/LinkBar.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainDocks.h"
#include "views/main/NoticeArea.h"

#include <QStatusBar>

MainMessages::MainMessages(FrmMain& main, QLabel* statusPanel, QWidget* workArea)
    : QObject(&main),
      m_main(main),
      m_linkBar(new LinkBar(main.runtime().link().health(), statusPanel, workArea)),
      m_noticeArea(new NoticeArea(workArea)),
      m_boxes(new MessageBoxes(&main))
{
    m_noticeArea->setShowActivity([this](qint64 record) { m_main.docks().showActivityRecord(record); });
    // A recall's outcome, whoever started it, is a notice over the views
    // (the activity log has its record already), never over the link's panel.
    connect(&main.runtime().salvos().recaller(), &SalvoRecall::finished, this,
            [this](const SalvoRecall::Outcome& o) {
                const bool whole = o.missed.empty() && !o.cancelled && o.abandoned.isEmpty();
                const ActivityLog* log = m_main.docks().activityLog();
                // The outputs not reached are listed in the salvos window
                // and the record; the notice keeps to a line or two.
                const QString text =
                    o.missed.empty()
                        ? o.headline()
                        : o.headline() + QStringLiteral("; %1 not reached (listed in the activity log)")
                                             .arg(o.missed.size());
                m_noticeArea->show(o.preset ? QStringLiteral("Preset Take") : QStringLiteral("Salvo Recall"),
                                   whole ? Icon::Information : Icon::Exclamation, text, QString(),
                                   log != nullptr ? log->lastSeq() : 0);
            });
}

void MainMessages::showMessage(const QString& title, Icon icon, const QString& text, const QString& detail)
{
    if (ActivityLog* log = m_main.docks().activityLog()) log->recordMessage(title, text, detail);
    if (m_sink) {
        m_sink(title, icon, text);
        return;
    }
    // A message of the shutdown (the copy-back failed) gets a box of its own
    // that outlives the main window: the program ends once it has been read.
    m_boxes->show(title, icon, text, detail, m_main.closing());
}

void MainMessages::showNotice(const QString& title, Icon icon, const QString& text, const QString& detail)
{
    // A notice raised while the program closes has no window left to be
    // read in: it is a message of the shutdown like any other.
    if (m_main.closing()) {
        showMessage(title, icon, text, detail);
        return;
    }
    qint64 record = 0;
    if (ActivityLog* log = m_main.docks().activityLog()) {
        log->recordMessage(title, text, detail);
        record = log->lastSeq();
    }
    m_noticeArea->show(title, icon, text, detail, record);
}

// Panel 1 shows the link supervision's text through the link bar, which
// colours it and says when a session has paused the poll.
void MainMessages::setStatusText(const QString& text) { m_linkBar->setLinkText(text); }

// Over panel 1 for a few seconds; panel 1 keeps its text and comes back.
void MainMessages::showStatusMessage(const QString& text) { m_main.statusBar()->showMessage(text, 5000); }

// The message of a backup the operator may want back: its "Restore…" opens
// the restore list on that backup, where the restore is confirmed as ever.
void MainMessages::offerRestore(const QString& title, const QString& text, const QString& backupPath)
{
    showMessage(title, Icon::Information, text, QString());
    if (m_sink) return;
    m_boxes->addAction(title, Icon::Information, QStringLiteral("&Restore…"),
                       QStringLiteral("cmdRestoreBackup"),
                       [this, backupPath] { m_main.configCommands()->showRestore(backupPath); });
}

bool MainMessages::isViewOpen(const QString& name) const
{
    return m_main.childWindow(name) != nullptr || m_main.dialogs().isOpen(name);
}
