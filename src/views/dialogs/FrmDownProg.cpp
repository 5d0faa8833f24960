/*
 * Puts a window on a DownloadSession, which holds all the state. The buttons call into the
 * session, its changed signal makes refresh() copy everything back to the controls, and
 * progressChanged moves the bar directly. The dialog closes as accepted on the session's finished
 * signal. The session is held by reference and must outlive the dialog.
 */
#include "views/dialogs/FrmDownProg.h"

#include "views/common/AskFirst.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// These window flags give a title bar without a close button, so the operator leaves through the
// buttons or Escape.
FrmDownProg::FrmDownProg(DownloadSession& session, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session)
{
    setObjectName(QStringLiteral("frmDownProg"));

    m_lblOKDown = new QLabel(DownloadSession::explanation(m_session.buttonDataOnly()), this);
    m_lblOKDown->setObjectName(QStringLiteral("lblOKDown"));
    // The text carries its own line breaks.
    m_lblOKDown->setAlignment(Qt::AlignCenter);

    m_lblDownload = new QLabel(m_session.downloadLabel(), this);
    m_lblDownload->setObjectName(QStringLiteral("lblDownload"));
    m_lblDownload->setAlignment(Qt::AlignCenter);

    m_pbDownloadProg = new QProgressBar(this);
    m_pbDownloadProg->setObjectName(QStringLiteral("pbDownloadProg"));
    m_pbDownloadProg->setTextVisible(false);

    m_cmdDownGo = new QPushButton(QStringLiteral("&Ok"), this);
    m_cmdDownGo->setObjectName(QStringLiteral("cmdDownGo"));
    // Enter works as Ok while the button is enabled.
    m_cmdDownGo->setDefault(true);
    m_cmdDownCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cmdDownCancel->setObjectName(QStringLiteral("cmdDownCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cmdDownGo);
    buttons->addWidget(m_cmdDownCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(m_lblOKDown);
    layout->addWidget(m_lblDownload);
    layout->addWidget(m_pbDownloadProg);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The width is taken from the explanation while it is being built: the layout margins use 32
    // of the 40 extra pixels. The size is fixed, so hiding the explanation or the bar later does
    // not make the window jump.
    setFixedSize(m_lblOKDown->sizeHint().width() + 40, 180);

    connect(m_cmdDownGo, &QPushButton::clicked, &m_session, &DownloadSession::ok);
    connect(m_cmdDownCancel, &QPushButton::clicked, this, &FrmDownProg::askCancel);
    connect(&m_session, &DownloadSession::changed, this, &FrmDownProg::refresh);
    connect(&m_session, &DownloadSession::progressChanged, m_pbDownloadProg, &QProgressBar::setValue);
    connect(&m_session, &DownloadSession::finished, this, [this] { done(QDialog::Accepted); });
    // The session may already be in any state when the dialog is made, so the controls are matched
    // to it at once.
    refresh();
}

// While the session is not closed this only passes the cancel on and leaves the window open;
// done() follows from the finished signal. If the session cannot be cancelled now, nothing
// happens.
void FrmDownProg::reject()
{
    if (m_session.state() == DownloadSession::State::Closed)
        QDialog::reject();
    else if (m_session.cancelEnabled())
        m_session.cancel();
}

void FrmDownProg::askCancel()
{
    if (!m_session.cancelEnabled()) return;
    // When a cancel would cut nothing short there is nothing to ask about, so it takes effect at
    // once.
    if (!m_session.cancelCutsShort()) {
        m_session.cancel();
        return;
    }
    // One question at a time: pressing Escape again while it is open does not stack a second one.
    if (m_cancelQuestion) return;
    m_cancelQuestion = AskYesNo(
        this, QStringLiteral("Cancel Download"),
        QStringLiteral("Stop the download? The table being sent is finished first; the tables after it "
                       "are not sent, so the switcher will hold the new data only in part."),
        [this] { m_session.cancel(); });
}

QMessageBox* FrmDownProg::cancelQuestion() const { return m_cancelQuestion; }

void FrmDownProg::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape with reject(), which cancels without asking; it is caught here
    // to go the same way as the Cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        askCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmDownProg::refresh()
{
    setWindowTitle(m_session.caption());
    m_lblOKDown->setVisible(m_session.explanationVisible());
    m_lblDownload->setText(m_session.downloadLabel());
    m_lblDownload->setVisible(m_session.progressVisible());
    // The range must be set before the value, because QProgressBar ignores a value outside its
    // range: at 0 to 100 a value of 150 would be dropped. It is left alone while the maximum stays
    // the same.
    if (m_pbDownloadProg->maximum() != m_session.progressMaximum())
        m_pbDownloadProg->setRange(m_session.progressMinimum(), m_session.progressMaximum());
    m_pbDownloadProg->setValue(m_session.progressValue());
    m_pbDownloadProg->setVisible(m_session.progressVisible());
    m_cmdDownGo->setEnabled(m_session.okEnabled());
    m_cmdDownCancel->setEnabled(m_session.cancelEnabled());
}
