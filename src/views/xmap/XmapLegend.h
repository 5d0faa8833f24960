#pragma once

#include "views/xmap/XmapModel.h"

#include <QWidget>

#include <utility>
#include <vector>

class QAction;
class QHBoxLayout;
class QLabel;

// The strip under the crosspoint grid: what each ball and each take mark
// means, and the zoom of the grid with its fit, smaller and larger keys. Its
// entries wrap into more rows as the view narrows (heightForWidth).
class XmapLegend final : public QWidget {
    Q_OBJECT
public:
    explicit XmapLegend(QWidget* parent = nullptr);

    // The words beside the ringed ball: the switcher made a crosspoint the
    // database inhibits.
    static constexpr const char* kInhibitRingWord = "made, though inhibited";

    // The words of the preset's marks (Preset mode), their swatches side by
    // side; each mark's own words are the tips (selectionEntries).
    static constexpr const char* kSelectionWord = "selected";

    // The pictures the legend explains, with their words, in its order.
    static std::vector<std::pair<XmapModel::Picture, QString>> entries();
    // The marks of takes it explains after them.
    static std::vector<std::pair<XmapModel::Mark, QString>> markEntries();
    // The marks of the changes selected in Preset mode, after the take marks,
    // with the words of their tips.
    static std::vector<std::pair<XmapModel::Selection, QString>> selectionEntries();

    // The selection marks show while Preset mode is on (or the desk's
    // preset holds changes), and leave the room to the grid otherwise.
    void showSelectionEntries(bool shown);
    bool selectionEntriesShown() const;

    // Puts a key for each action after the zoom, at the strip's end.
    void addZoomActions(const QList<QAction*>& actions);
    void showZoom(double zoom);
    QString zoomText() const;
    int heightForWidth(int width) const override;

private:
    QList<QWidget*> m_selectionEntries;
    QLabel* m_zoom = nullptr;
    QHBoxLayout* m_keys = nullptr;  // the row the zoom keys go in
};
