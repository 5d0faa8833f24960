#pragma once

#include <QTableView>

class XmapHeader;
class XmapModel;

// msfgXmap: the crosspoint grid. Outputs are rows and inputs columns of the
// model; the two header rows and columns are its XmapHeaders, which stay in
// place while the crosspoints scroll, and the corner above the output
// headers shows the logo. The headers of the cell under the mouse are
// shaded, and each cell's tip names its output, input and state.
class XmapGrid final : public QTableView {
    Q_OBJECT
public:
    explicit XmapGrid(XmapModel& model, QWidget* parent = nullptr);

    // Pixel sizes of the grid's parts: the output label column, the input
    // label row, and every other column and row.
    struct Layout {
        int labelColumn = 0;
        int labelRow = 0;
        int column = 0;
        int row = 0;
        bool turnedLabels = false;  // the input labels turned a quarter
    };
    void applyLayout(const Layout& layout);
    const Layout& layout() const { return m_layout; }

    // Width of grid column `col` and height of grid row `row`, counting the
    // header columns and rows as 0 and 1 (-1 outside the grid).
    int gridColumnWidth(int col) const;
    int gridRowHeight(int row) const;

    XmapHeader* inputHeader() const { return m_inputs; }
    XmapHeader* outputHeader() const { return m_outputs; }
    QWidget* corner() const { return m_corner; }

protected:
    void updateGeometries() override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void setHover(const QModelIndex& index);

    XmapModel& m_model;
    XmapHeader* m_inputs = nullptr;
    XmapHeader* m_outputs = nullptr;
    QWidget* m_corner = nullptr;
    Layout m_layout;
};
