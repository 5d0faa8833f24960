#include "views/dialogs/CheckProgressDialog.h"

#include "db/ConfigurationCheckJob.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPollMs = 100;

}  // namespace

CheckProgressDialog::CheckProgressDialog(const QString& title, const QString& fileName,
                                         ConfigurationCheckJob* job, QWidget* parent)
    : QDialog(parent), m_job(job)
{
    setObjectName(QStringLiteral("frmCheckProgress"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(QStringLiteral("Checking %1 before it is used…").arg(fileName), this);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("prgCheck"));
    m_bar->setRange(0, 100);
    m_bar->setMinimumWidth(360);
    layout->addWidget(m_bar);
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("cmdCancelCheck"));
    layout->addWidget(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_job) m_job->cancel();
        m_cancel->setEnabled(false);
        m_text->setText(QStringLiteral("Cancelling…"));
    });
    // Closed with Escape or the close box: the check is not wanted either.
    connect(this, &QDialog::rejected, this, [this] {
        if (m_job) m_job->cancel();
    });
    // The job's progress is a number the worker thread writes; reading it a
    // few times a second is all the bar needs.
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &CheckProgressDialog::showProgress);
    m_poll->start();
    if (m_job) connect(m_job, &ConfigurationCheckJob::finished, this, &QDialog::accept);
    showProgress();
}

void CheckProgressDialog::showProgress()
{
    if (m_job) m_bar->setValue(m_job->percent());
}
