#pragma once

#include "views/buttons/OptoEditor.h"

#include <QWidget>

class QComboBox;
class ButtonsCheckGrid;
class ButtonsOperationBox;
class ButtonsStore;

// Tab 7 "Opto Assignments": the stations (or channels) the station's opto
// calls, its operation and, through the navigation panel's cmbOptoChan, the
// switcher channel tied to it. Every edit is stored at once; no handling runs
// while the view is refreshing.
class OptoPage final : public QWidget {
    Q_OBJECT
public:
    OptoPage(ButtonsStore& store, QComboBox* channelList, const bool& refreshing, QWidget* parent = nullptr);

    void updateOptoSelections();
    void updateOptoOptionButtons();
    void updateOptoCheckboxLabels();
    void updateOptoChannelList();

    // When the view opens: the frame caption from the stored code. A code
    // that is none of the six disables the frame for as long as the view is
    // open.
    void captionFrameAtOpen();
    // Selects entry OptoChannel - 1 of the channel list (its handling runs).
    void selectStoredChannel();

    ButtonsCheckGrid* frame() const { return m_frame; }
    ButtonsOperationBox* options() const { return m_options; }

private:
    void onPosition(int k, bool on);
    void onOperation(int c);
    void onChannel(int index);

    ButtonsStore& m_store;
    OptoEditor m_editor;
    QComboBox* m_channels;
    const bool& m_refreshing;
    ButtonsOperationBox* m_options;
    ButtonsCheckGrid* m_frame;
};
