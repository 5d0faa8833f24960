// The main window's work area: the link state bar and the notice area above
// the MDI area, and the notices of what the switcher raised.
#include "app/ActivityLog.h"
#include "app/Runtime.h"
#include "serial/SwitcherLink.h"
#include "views/main/FrmMain.h"
#include "views/main/LinkBar.h"
#include "views/main/NoticeArea.h"

#include <QLabel>
#include <QMdiArea>
#include <QVBoxLayout>

void FrmMain::buildWorkArea()
{
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("workArea"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_linkBar = new LinkBar(m_rt.link().health(), m_panels[0], area);
    m_noticeArea = new NoticeArea(area);
    m_noticeArea->setShowActivity([this] { runCommand(QStringLiteral("ID_Activity")); });
    layout->addWidget(m_linkBar);
    layout->addWidget(m_noticeArea);
    layout->addWidget(m_mdi, 1);
    setCentralWidget(area);
}

void FrmMain::showNotice(const QString& title, Icon icon, const QString& text, const QString& detail)
{
    // A notice raised while the program closes has no window left to be
    // read in: it is a message of the shutdown like any other.
    if (m_closing) {
        showMessage(title, icon, text, detail);
        return;
    }
    if (m_activity) m_activity->recordMessage(title, text, detail);
    m_noticeArea->show(title, icon, text, detail);
}

// Panel 1 shows the link supervision's text through the link bar, which
// colours it and says when a session has paused the poll.
void FrmMain::setStatusText(const QString& text) { m_linkBar->setLinkText(text); }
