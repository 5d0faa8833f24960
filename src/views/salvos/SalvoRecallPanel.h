#pragma once

#include "control/SalvoRecall.h"

#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class Salvos;
struct System;

// Under the list and the editor: what the window did last, and the recall.
// Compare lists the outputs whose live state differs from the salvo; Recall
// brings them back one take at a time, with a progress bar and Cancel, and
// shows the outcome: how many outputs reached the salvo and why the others
// did not. A recall begun elsewhere (a panel, the web) shows here too.
class SalvoRecallPanel final : public QWidget {
    Q_OBJECT
public:
    SalvoRecallPanel(Salvos& salvos, const System& sys, QWidget* parent);
    Q_DISABLE_COPY_MOVE(SalvoRecallPanel)

    // Compare and Recall of the salvo named `name`; Cancel.
    void compare(const QString& name);
    void recall(const QString& name);
    void cancelRecall();

    // The outcome line says `text`.
    void showOutcome(const QString& text);

    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* outcomeLabel() const { return m_outcome; }
    QListWidget* details() const { return m_details; }

signals:
    // A recall began or ended.
    void recallChanged();
    // A recall that could not begin; a box says so too.
    void told(const QString& text, bool problem);

private:
    void onStarted(const QString& salvo, int takes);
    void onProgress(int done, int planned, int output);
    void onFinished(const SalvoRecall::Outcome& outcome);

    Salvos& m_salvos;
    const System& m_sys;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_outcome = nullptr;
    QListWidget* m_details = nullptr;
};
