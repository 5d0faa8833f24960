#pragma once

#include "control/SalvoRecall.h"

#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class Presets;
struct PresetKey;
struct System;

// The desk's preset, docked beside the crosspoint map while Preset mode is
// on: the changes the map's tools have selected and not yet taken, in the
// order Take sends them (breaks first), each one the gate would refuse now
// (an inhibit, a lock) marked with why; their count; Take, which sends them
// as one paced, confirmed recall, Remove (the chosen changes) and Clear,
// which send nothing. Take's progress and outcome show under the list as a
// salvo recall's do in the Salvos window.
class PresetPanel final : public QWidget {
    Q_OBJECT
public:
    PresetPanel(Presets& presets, const System& sys, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PresetPanel)

    // The panel's commands, as its buttons run them.
    void take();
    void clear();
    void removeChosen();

    QLabel* countLabel() const { return m_count; }
    QListWidget* list() const { return m_list; }
    QPushButton* takeButton() const { return m_take; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* removeButton() const { return m_remove; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* outcomeLabel() const { return m_outcome; }

private:
    void showPreset();
    void onTakeStarted(const PresetKey& whose, int takes);
    void onTakeProgress(const PresetKey& whose, int done, int planned, int output);
    void onTaken(const PresetKey& whose, const SalvoRecall::Outcome& outcome);
    QString crosspointText(int output, int input) const;

    Presets& m_presets;
    const System& m_sys;
    QLabel* m_count = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_take = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_clear = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_outcome = nullptr;
};
