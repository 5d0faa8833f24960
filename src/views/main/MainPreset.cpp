/*
 * Keeps the toolbar toggle, the status bar panel and the Preset dock in step with the desk's
 * Preset mode. PresetMode holds the state; its changed signal leads to showMode(), which updates
 * all three, while changes to the desk's preset refresh only the count. Switching off goes through
 * setOn(), which asks first when changes are still held and leaves the mode on until the answer
 * arrives. The toggle and the status panel arrive through attach() and are null until then, so the
 * display methods check for them.
 */
#include "views/main/MainPreset.h"

#include "app/Runtime.h"
#include "control/Presets.h"
#include "core/Actor.h"
#include "views/common/MessageBoxes.h"
#include "views/common/ModalDialog.h"
#include "views/common/PresetMode.h"
#include "views/main/FrmMain.h"
#include "views/preset/PresetPanel.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Built from the same desk actor that is given to count() and clear() below, so that the changed
// signal is matched to the preset those calls work on. Change the actor in all these places
// together.
PresetKey deskKey() { return PresetKey::of(Actor::desk(QStringLiteral("Crosspoint view"))); }

}  // namespace

MainPreset::MainPreset(FrmMain& main) : QObject(&main), m_main(main), m_mode(new PresetMode(this))
{
    connect(m_mode, &PresetMode::changed, this, &MainPreset::showMode);
    connect(&main.runtime().presets(), &Presets::changed, this, [this](const PresetKey& whose) {
        if (whose == deskKey()) showCount();
    });
}

// Called once the toolbar and the status bar have made their parts. The closing showMode() brings
// them up to the mode's present state, which also opens the dock if the mode is already on.
void MainPreset::attach(QAction* toggle, QLabel* statusPanel)
{
    m_toggle = toggle;
    m_status = statusPanel;
    m_toggle->setCheckable(true);
    m_toggle->setChecked(m_mode->on());
    m_status->setObjectName(QStringLiteral("sbPreset"));
    m_status->setToolTip(
        QStringLiteral("Preset mode: the crosspoint map's tools select changes; "
                       "Take in the Preset panel sends them (F8 leaves the mode)"));
    showMode(m_mode->on());
}

PresetPanel* MainPreset::panel() const
{
    return m_dock != nullptr ? qobject_cast<PresetPanel*>(m_dock->widget()) : nullptr;
}

void MainPreset::toggle() { setOn(!m_mode->on()); }

void MainPreset::setOn(bool on)
{
    // Turning on, or off when already off, needs no question. showMode() is called directly and
    // not left to the changed signal, so that switching on an active mode again still brings back
    // a Preset dock the operator has closed.
    if (on || !m_mode->on()) {
        m_mode->setOn(on);
        showMode(on);
        return;
    }
    const int count = m_main.runtime().presets().count(Actor::desk(QStringLiteral("Crosspoint view")));
    if (count == 0) {
        // With nothing selected the mode ends at once, and the display follows through the changed
        // signal connected in the constructor.
        m_mode->setOn(false);
        return;
    }
    // The toggle stays down until the operator has answered.
    if (m_toggle != nullptr) m_toggle->setChecked(true);
    // Returns before the operator has answered, so a caller must not assume that the mode is off
    // after setOn(false).
    askLeave(count);
}

void MainPreset::askLeave(int count)
{
    // The QPointer becomes null when the box deletes itself on closing; while it is set, a second
    // request only raises the question already shown.
    if (m_question) {
        m_question->raise();
        return;
    }
    const QString changes =
        count == 1 ? QStringLiteral("1 selected change") : QStringLiteral("%1 selected changes").arg(count);
    auto* box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Leave Preset Mode"),
        MessageBoxes::displayText(
            QStringLiteral(
                "The preset holds %1 not yet taken.\rKeep them for later (the map keeps their marks), "
                "or clear them? Nothing is sent either way.")
                .arg(changes)),
        QMessageBox::NoButton, &m_main);
    box->setObjectName(QStringLiteral("askLeavePreset"));
    QPushButton* keep = box->addButton(QStringLiteral("&Keep Them"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("cmdKeepPreset"));
    QPushButton* clear = box->addButton(QStringLiteral("C&lear Them"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("cmdClearPreset"));
    QPushButton* stay = box->addButton(QMessageBox::Cancel);
    // Keeping loses nothing and sends nothing; Escape stays in the mode.
    box->setDefaultButton(keep);
    box->setEscapeButton(stay);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Runs for every way of closing the box. Only Keep and Clear leave the mode; with Cancel or
    // Escape the final showMode() puts the display back to the mode that is still on.
    connect(box, &QDialog::finished, this, [this, box, keep, clear] {
        const QAbstractButton* chosen = box->clickedButton();
        // Cleared before the mode is switched off, so the display is updated with the preset
        // already empty.
        if (chosen == clear) m_main.runtime().presets().clear(Actor::desk(QStringLiteral("Crosspoint view")));
        if (chosen == keep || chosen == clear) m_mode->setOn(false);
        showMode(m_mode->on());
    });
    m_question = box;
    ShowModalDialog(box, &m_main);
}

// May run twice for one change, directly and through the signal, so each step can be repeated
// without harm. setChecked() does not emit triggered, so a command connected to that signal is not
// started again from here.
void MainPreset::showMode(bool on)
{
    if (m_toggle != nullptr) m_toggle->setChecked(on);
    if (m_status != nullptr) m_status->setVisible(on);
    showCount();
    if (on) {
        // The dock is made the first time the mode is shown as on; afterwards it is hidden and
        // shown again, so the panel is kept between uses.
        if (m_dock == nullptr) {
            m_dock = new QDockWidget(QStringLiteral("Preset"), &m_main);
            m_dock->setObjectName(QStringLiteral("dckPreset"));
            m_dock->setAllowedAreas(Qt::AllDockWidgetAreas);
            m_dock->setWidget(new PresetPanel(m_main.runtime().presets(), m_main.system(), m_dock));
            m_main.addDockWidget(Qt::RightDockWidgetArea, m_dock);
        }
        m_dock->show();
        m_dock->raise();
    } else if (m_dock != nullptr) {
        m_dock->hide();
    }
}

// Also runs while the mode is off, when the label is hidden but its text stays current. A count of
// 0 gives "PRESET" and a count of 3 gives "PRESET: 3 selected".
void MainPreset::showCount()
{
    if (m_status == nullptr) return;
    const int count = m_main.runtime().presets().count(Actor::desk(QStringLiteral("Crosspoint view")));
    m_status->setText(count == 0 ? QStringLiteral("PRESET")
                                 : QStringLiteral("PRESET: %1 selected").arg(count));
}
