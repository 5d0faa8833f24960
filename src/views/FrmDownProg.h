#pragma once

#include "serial/DownloadSession.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// frmDownProg, "Download System Data": mirrors the download session: the
// explanation, the total estimate, the progress bar, the stage captions and
// the Ok / Cancel buttons. Kind of download: ButtonDataOnly, set by the caller.
class FrmDownProg final : public QDialog {
    Q_OBJECT
public:
    explicit FrmDownProg(DownloadSession& session, QWidget* parent = nullptr);

    DownloadSession& session() { return m_session; }

    QLabel* explanationLabel() const { return m_lblOKDown; }
    QLabel* downloadLabel() const { return m_lblDownload; }
    QProgressBar* progressBar() const { return m_pbDownloadProg; }
    QPushButton* okButton() const { return m_cmdDownGo; }
    QPushButton* cancelButton() const { return m_cmdDownCancel; }

    // Escape and the window system's close act as Cancel.
    void reject() override;

private:
    void refresh();

    DownloadSession& m_session;
    QLabel* m_lblOKDown = nullptr;
    QLabel* m_lblDownload = nullptr;
    QProgressBar* m_pbDownloadProg = nullptr;
    QPushButton* m_cmdDownGo = nullptr;
    QPushButton* m_cmdDownCancel = nullptr;
};
