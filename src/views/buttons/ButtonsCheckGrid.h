#pragma once

#include <QGroupBox>

#include <array>

class QCheckBox;

// A frame of 64 check boxes, box k-1 for position k, in six columns of
// twelve numbered down the columns. The sixth column holds positions 61..64
// and, below them, an optional widget (the operation options).
class ButtonsCheckGrid final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kBoxes = 64;

    // `boxName` names the boxes "<boxName>(0)" .. "<boxName>(63)".
    ButtonsCheckGrid(const QString& frameName, const QString& boxName, QWidget* tail,
                     QWidget* parent = nullptr);

    QCheckBox* box(int k) const { return m_boxes[static_cast<size_t>(k - 1)]; }
    // Captions of boxes 1..captions.size().
    void setCaptions(const QStringList& captions);
    // Boxes 1..count ticked where character k of `flags` is "1".
    void setStates(const QString& flags, int count);
    // A 64-character text of the boxes' states.
    QString states() const;
    void setTextColor(const QColor& color);
    // Puts box k in a state without announcing it (after a failed store).
    void restore(int k, bool on);

signals:
    void positionToggled(int k, bool on);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Rows only as high as the face needs and columns only as wide as the
    // captions need, so 64 boxes fit the view's default size.
    void fitBoxes();

    std::array<QCheckBox*, kBoxes> m_boxes{};
};
