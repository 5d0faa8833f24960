#pragma once

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QScrollBar;
class QSlider;
class QTimer;
class QWheelEvent;
class LastKnownCaption;
class ViewHost;

// frmInptLevel, "Input Level Controls": one vertical slider per input channel
// (64), eight to a row, one row in view at a time. The handle stands at the
// channel's gain code, 127 at the top; each new position the operator sets
// sends one gain command. The level the switcher's texts speak of is the
// slider value, the mirror of the gain: value = 127 - gain, 0 at the top.
// Under "Chan N" each frame shows the input's label. The wheel changes a
// gain only over a slider that has the focus from a click or Tab (opening
// the view gives no slider the focus); over any other part of the window it
// turns the rows. While the switcher is not live a strip under the faders
// says they show the last known state.
class FrmInptLevel final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kChannels = 64;
    static constexpr int kPerRow = 8;
    static constexpr int kRows = kChannels / kPerRow;

    explicit FrmInptLevel(ViewHost& host, QWidget* parent = nullptr);

    // Sets every slider from GainMap and renews its level text ("\u2013" and
    // greyed for a gain the switcher has not reported). Sends nothing.
    void Update_GainMap();

    // "-36dB ": the level of a slider value in decibels, as the tips show it.
    static QString levelText(int value);
    // Slider k's value: 127 - its gain, 0 at the top.
    int sliderValue(int k) const;

    QSlider* slider(int k) const { return m_sliders[static_cast<size_t>(k)]; }
    QGroupBox* frame(int k) const { return m_frames[static_cast<size_t>(k)]; }
    // The input label shown under "Chan N" (the Stations table's InLabel).
    QString inputLabel(int k) const;
    QScrollBar* scrollBar() const { return m_scroll; }
    QWidget* levelPanel() const { return m_panel; }
    QWidget* panelWindow() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame(int k);
    void setLevel(int k, int value);
    bool gainKnown(int k) const;
    // Greys the faders whose gain is not known, and all of them while the
    // link is lost.
    void enableSliders();
    void onSliderChanged(int k, int position);
    void onScroll(int row);
    void turnRows(const QWheelEvent& wheel);
    void showLinkState();
    void showInputLabels();

    ViewHost& m_host;
    QWidget* m_window = nullptr;  // clips the panel to one row
    QWidget* m_panel = nullptr;   // pctLevel: all 64 frames
    QScrollBar* m_scroll = nullptr;
    std::array<QGroupBox*, kChannels> m_frames{};
    std::array<QSlider*, kChannels> m_sliders{};
    std::array<QLabel*, kChannels> m_levels{};
    std::array<QLabel*, kChannels> m_labels{};
    // Puts the plain caption back a moment after the last wheel step on a
    // focused slider (a key or the mouse put it back when released).
    QTimer* m_captionReset = nullptr;
    LastKnownCaption* m_lastKnown = nullptr;
    QSlider* m_chosen = nullptr;  // the slider a click or Tab chose
    // True while the sliders are set from GainMap, so those values are not
    // taken for the operator's and sent back to the switcher.
    bool m_levelsLoading = false;
    bool m_centred = false;
};
