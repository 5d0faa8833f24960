#pragma once

#include "views/buttons/OptoEditor.h"

#include <QWidget>

class ButtonsCheckGrid;

// Tab 6 "Relay Assignments": the XY relays activated when the station is
// called. A box change stores its character of Relays and nothing else.
class RelayPage final : public QWidget {
    Q_OBJECT
public:
    RelayPage(ButtonsStore& store, const bool& refreshing, QWidget* parent = nullptr);

    void updateRelaySelections();
    ButtonsCheckGrid* frame() const { return m_frame; }

private:
    ButtonsStore& m_store;
    OptoEditor m_editor;
    const bool& m_refreshing;
    ButtonsCheckGrid* m_frame;
};
