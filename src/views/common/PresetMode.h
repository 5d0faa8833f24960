#pragma once

#include <QObject>

// The desk's Preset mode ("select, then take"): while it is on, the
// crosspoint map's tools select changes into the desk's preset instead of
// taking them at once, and the preset's Take sends them together. The main
// window owns it (its toolbar toggle and key, the status bar, the Preset
// panel and the question on leaving it) and hands it to the views through
// ViewHost; the views follow changed().
class PresetMode final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool on() const { return m_on; }
    // Emits changed() when the mode turns.
    void setOn(bool on);

signals:
    void changed(bool on);

private:
    bool m_on = false;
};
