#pragma once

#include "db/ConfigurationCheckJob.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Shown while a configuration file is checked on its worker thread: what is
// being checked, how far the check has come, and Cancel, which ends the
// check (the file then changes nothing). The window stays live meanwhile;
// the dialog closes itself when the check ends.
class CheckProgressDialog final : public QDialog {
    Q_OBJECT
public:
    CheckProgressDialog(const QString& title, const QString& fileName, ConfigurationCheckJob* job,
                        QWidget* parent = nullptr);

    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void showProgress();

    QPointer<ConfigurationCheckJob> m_job;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_poll = nullptr;
};
