#pragma once

#include <QHeaderView>

// A header of the crosspoint grid in two parts, as the operator reads it:
// for the inputs (horizontal) the label written vertically above the
// number; for the outputs (vertical) the label left of the number. The
// section of the current cell is drawn in bold, so the operator can read
// which output and input a tool will act on; the section of the cell under
// the mouse is shaded, so the operator can read what a cell stands for.
class XmapHeader final : public QHeaderView {
    Q_OBJECT
public:
    XmapHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

    // labelExtent: height (inputs) or width (outputs) of the label part;
    // numberExtent: the same of the number part. Sections are `section` wide.
    void setExtents(int labelExtent, int numberExtent, int section);
    int labelExtent() const { return m_label; }
    int numberExtent() const { return m_number; }
    // Inputs: the label turned a quarter (read bottom to top) instead of one
    // character a line, for a lower header in a short view.
    void setTurnedLabels(bool turned);
    bool turnedLabels() const { return m_turned; }

    void setCurrentSection(int logical);
    void setHoverSection(int logical);  // -1: none
    int hoverSection() const { return m_hover; }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void paintInput(QPainter* painter, const QRect& label, const QRect& number, int logical) const;
    void paintOutput(QPainter* painter, const QRect& label, const QRect& number, int logical) const;

    int m_label = 0;
    int m_number = 0;
    int m_current = -1;
    int m_hover = -1;
    bool m_turned = false;
};
