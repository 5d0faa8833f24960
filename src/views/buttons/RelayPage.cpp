/*
 * Shows the station's stored relay string as a grid of boxes and stores each toggle at once
 * through the editor.
 */
#include "views/buttons/RelayPage.h"

#include "core/System.h"
#include "views/buttons/ButtonsCheckGrid.h"

#include <QVBoxLayout>

RelayPage::RelayPage(ButtonsStore& store, const bool& refreshing, QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_editor(store),
      m_refreshing(refreshing),
      m_frame(new ButtonsCheckGrid(QStringLiteral("frRelays"), QStringLiteral("ckRelaySel"), nullptr, this))
{
    m_frame->setTitle(QStringLiteral("Relay(s) To Be Activated On Station Call"));
    QStringList captions;
    // Numbers are padded to two digits: r = 7 gives "XY Relay 07".
    for (int r = 1; r <= ButtonsCheckGrid::kBoxes; ++r)
        captions << QStringLiteral("XY Relay %1").arg(r, 2, 10, QLatin1Char('0'));
    m_frame->setCaptions(captions);
    m_frame->setTextColor(QColor(0x00, 0x00, 0xFF));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(m_frame);
    connect(m_frame, &ButtonsCheckGrid::positionToggled, this, [this](int r, bool on) {
        // The flag is a reference, read at each toggle: while it is set nothing is stored. When
        // the store fails, the box goes back to its state before the toggle.
        if (!m_refreshing && !m_editor.setRelay(r, on)) m_frame->restore(r, !on);
    });
}

void RelayPage::updateRelaySelections()
{
    m_frame->setStates(m_editor.relays(), m_store.system().m.RelayCount);
}
