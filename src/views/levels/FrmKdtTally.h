#pragma once

#include <QColor>
#include <QDialog>

#include <array>

struct SystemModel;
class QWidget;
class LinkHealth;
class LastKnownCaption;

// frmKdtTally, "Active KDT Output Modules": 64 lamps, one per output module,
// green while the module answers and dark red while it does not, in four
// frames of 16 (frames 3 and 4 above, 1 and 2 below). It paints KdtTally at
// load and again whenever the serial side reports a tally (LiveState::tallyChanged).
class FrmKdtTally final : public QDialog {
    Q_OBJECT
public:
    static constexpr QColor kResponding{0, 255, 0};
    static constexpr QColor kNotResponding{192, 0, 0};

    explicit FrmKdtTally(const SystemModel& m, QWidget* parent = nullptr);

    // Paints every lamp from KdtTally.
    void paintLamps();
    // The colour lamp `module` (1..64) shows.
    QColor lampColor(int module) const;
    // Whether the lamp is drawn washed out (the link is not live).
    bool lampFaded(int module) const;
    QWidget* lamp(int module) const;
    // The "last known state" caption over the lamps while `health` is not live.
    void showLinkState(const LinkHealth& health);
    LastKnownCaption* lastKnownCaption() const { return m_lastKnown; }

private:
    const SystemModel& m_model;
    std::array<QWidget*, 65> m_lamps{};  // index 1..64
    LastKnownCaption* m_lastKnown = nullptr;
};
