/*
 * Shows the state of a retrieve session in a dialog and passes the operator's Ok and Cancel back
 * to it. The buttons call the session directly; its changed signal runs refresh, its rowAdded
 * signal adds one line to the list, and its finished signal closes the dialog. The dialog holds
 * only a reference, so the session must outlive it.
 */
#include "views/FrmSysInfo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

FrmSysInfo::FrmSysInfo(RetrieveSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_session(session)
{
    setObjectName(QStringLiteral("frmSysInfo"));

    m_lblOkSysInfo = new QLabel(RetrieveSession::explanation(), this);
    m_lblOkSysInfo->setObjectName(QStringLiteral("lblOkSysInfo"));
    // The text carries its own line breaks; the dialog is as wide as its
    // longest line.
    m_lblOkSysInfo->setAlignment(Qt::AlignCenter);
    m_lblOkSysInfo->setMargin(16);

    m_lstMsgHistory = new QTreeWidget(this);
    m_lstMsgHistory->setObjectName(QStringLiteral("lstMsgHistory"));
    m_lstMsgHistory->setHeaderLabels(
        {QStringLiteral("Message Description"), QStringLiteral("Size"), QStringLiteral("Status")});
    m_lstMsgHistory->setRootIsDecorated(false);
    m_lstMsgHistory->setUniformRowHeights(true);
    m_lstMsgHistory->setSelectionMode(QAbstractItemView::NoSelection);
    m_lstMsgHistory->setFocusPolicy(Qt::NoFocus);
    m_lstMsgHistory->header()->setStretchLastSection(false);
    m_lstMsgHistory->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_lstMsgHistory->setColumnWidth(1, 90);
    m_lstMsgHistory->setColumnWidth(2, 100);

    m_cmdOkSysInf = new QPushButton(QStringLiteral("&Ok"), this);
    m_cmdOkSysInf->setObjectName(QStringLiteral("cmdOkSysInf"));
    m_cmdOkSysInf->setDefault(true);
    m_cmdCancelSysInf = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cmdCancelSysInf->setObjectName(QStringLiteral("cmdCancelSysInf"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cmdOkSysInf);
    buttons->addWidget(m_cmdCancelSysInf);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblOkSysInfo, 1);
    layout->addWidget(m_lstMsgHistory, 1);
    layout->addLayout(buttons);
    layout->setContentsMargins(12, 12, 12, 12);
    // The 24 is the left and right layout margins, 12 each: a label 600 wide gives a minimum width
    // of 624, while one 500 wide leaves it at 560.
    setMinimumSize(qMax(560, m_lblOkSysInfo->sizeHint().width() + 24), 360);

    connect(m_cmdOkSysInf, &QPushButton::clicked, &m_session, &RetrieveSession::ok);
    connect(m_cmdCancelSysInf, &QPushButton::clicked, &m_session, &RetrieveSession::cancel);
    connect(&m_session, &RetrieveSession::changed, this, &FrmSysInfo::refresh);
    connect(&m_session, &RetrieveSession::rowAdded, this, &FrmSysInfo::appendRow);
    // QDialog::reject is named in full because this class's own reject goes by the session's state
    // and may cancel instead of closing.
    connect(&m_session, &RetrieveSession::finished, this, [this] {
        if (m_session.bSuccessfull())
            accept();
        else
            QDialog::reject();
    });
    refresh();
}

// Cancelling does not close the dialog here; the session's finished signal does that. While the
// session is neither closed nor cancellable, the request is ignored.
void FrmSysInfo::reject()
{
    if (m_session.state() == RetrieveSession::State::Closed)
        QDialog::reject();
    else if (m_session.cancelEnabled())
        m_session.cancel();
}

void FrmSysInfo::refresh()
{
    setWindowTitle(m_session.caption());
    m_lblOkSysInfo->setVisible(m_session.explanationVisible());
    // Old rows go when the list reappears. isHidden reads the list's own flag; isVisible would
    // also be false while the dialog itself is not shown, and would clear rows too often.
    if (m_session.listVisible() && m_lstMsgHistory->isHidden()) m_lstMsgHistory->clear();
    m_lstMsgHistory->setVisible(m_session.listVisible());
    m_cmdOkSysInf->setEnabled(m_session.okEnabled());
    m_cmdCancelSysInf->setEnabled(m_session.cancelEnabled());
}

void FrmSysInfo::appendRow(int index)
{
    // The index must lie within rows().
    const RetrieveSession::Row& row = m_session.rows()[static_cast<size_t>(index)];
    auto* item = new QTreeWidgetItem(m_lstMsgHistory, {row.message, row.size, row.status});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    m_lstMsgHistory->scrollToItem(item);
}
