#include "views/xmap/XmapTools.h"

#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapPictures.h"

#include <QAction>
#include <QFont>
#include <QKeySequence>
#include <QToolBar>
#include <QWidget>

namespace {

struct Tool {
    const char* key;
    const char* caption;
    const char* description;
    void (FrmXmap::*run)();
};

// The toolbar in band order; a null key is a separator.
constexpr Tool kTools[] = {
    {"ID_Take", "&Take Pgm", "Take Current Crosspoint Selection", &FrmXmap::takeSelection},
    {"ID_Sum", "&Sum Pgm", "Sum On or Off Current Source Selection", &FrmXmap::listenSelection},
    {nullptr, nullptr, nullptr, nullptr},
    {"ID_Call", "&Call", "Establish Or Break A Station Call", &FrmXmap::callSelection},
    {"ID_PriorityListen", "&Priority Listen",
     "Establish Or Break A Priority Listen (Not Interupted By A Call)", &FrmXmap::priorityListenSelection},
    {nullptr, nullptr, nullptr, nullptr},
    {"ID_ToggleInhibit", "Toggle &Inhibit", "Establish Or Remove A Crosspoint Inhibit",
     &FrmXmap::toggleXpointInhibit},
    {nullptr, nullptr, nullptr, nullptr},
    {"ID_RefreshMap", "&Refresh Map", "Request An Update Of The Crosspoint Map From The Switcher",
     &FrmXmap::refreshMap},
    {"ID_SendInhibits", "Sen&d Inhibits", "Send Inhibit List To Switcher", &FrmXmap::sendInhibits},
    {"ID_KDTStatus", "KDT Status", "Click To Display Current KDT Output Module Status",
     &FrmXmap::showKdtStatus},
};
// Defined with the tools but not shown on the toolbar.
constexpr Tool kListenTool = {"ID_Listen", "&Listen",
                              "Establish Or Break A Listen Crosspoint (Will Be Interupted By A Call)",
                              &FrmXmap::listenSelection};
// The lock of the current cell's output, from its key (Alt+K) and the row
// headers' menu; the toolbar stays as operators know it.
constexpr Tool kLockTool = {"ID_ToggleLock", "Loc&k Output",
                            "Lock Or Unlock The Current Output Against Takes From Every Client",
                            &FrmXmap::toggleOutputLock};

}  // namespace

namespace XmapTools {

QToolBar* build(FrmXmap& view)
{
    auto* bar = new QToolBar(QStringLiteral("Crosspoint Commands"), &view);
    bar->setObjectName(QStringLiteral("tbXmap"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(20, 20));
    // A point smaller than the window text, so that every tool fits the
    // view's default width of 10000 twips.
    QFont small = bar->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    bar->setFont(small);

    auto make = [&view](const Tool& t) {
        const QString key = QLatin1String(t.key);
        const QString caption = QLatin1String(t.caption);
        auto* a = new QAction(XmapPictures::toolIcon(key), caption, &view);
        a->setObjectName(key);
        a->setData(key);
        a->setToolTip(QLatin1String(t.description));
        a->setShortcut(QKeySequence::mnemonic(caption));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        view.addAction(a);
        QObject::connect(a, &QAction::triggered, &view, t.run);
        return a;
    };
    for (const Tool& t : kTools) {
        if (t.key == nullptr) {
            bar->addSeparator();
        } else {
            bar->addAction(make(t));
        }
    }
    make(kListenTool);
    make(kLockTool);
    return bar;
}

}  // namespace XmapTools
