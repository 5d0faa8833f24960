#pragma once

#include "serial/DownloadSession.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

// frmDownProg, "Download System Data": mirrors the download session: the
// explanation, the total estimate, the progress bar, the stage captions and
// the Ok / Cancel buttons. The kind of download is the session's.
// Cancel (the button or Escape) asks first while a download is under way;
// the download goes on while the question is open.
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

    // The window system's close acts as Cancel, and so does the program's
    // own closing: at once, without a question.
    void reject() override;
    // The question before a Cancel, while it is shown.
    QMessageBox* cancelQuestion() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    // cmdDownCancel and Escape.
    void askCancel();

    DownloadSession& m_session;
    QLabel* m_lblOKDown = nullptr;
    QLabel* m_lblDownload = nullptr;
    QProgressBar* m_pbDownloadProg = nullptr;
    QPushButton* m_cmdDownGo = nullptr;
    QPushButton* m_cmdDownCancel = nullptr;
    QPointer<QMessageBox> m_cancelQuestion;
};
