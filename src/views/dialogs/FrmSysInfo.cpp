/*
 * Mirrors a retrieve session in a dialog and turns button presses, Escape and window closing into
 * calls on that session. The buttons call the session directly. Its answers come back as signals:
 * changed redraws through refresh, rowAdded adds one line through appendRow, and finished closes
 * the dialog as accepted or rejected. A running retrieve ends without a question when the program
 * calls reject, while closeByOperator asks first. List items and session rows are matched by index
 * alone, so both must grow in the same order.
 */
#include "views/dialogs/FrmSysInfo.h"

#include "core/ErrorText.h"
#include "views/common/AskFirst.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

// The session is held by reference and must outlive the dialog. The flags leave a title bar
// without a close button, but the window system can still send a close request, which closeEvent
// handles.
FrmSysInfo::FrmSysInfo(RetrieveSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_session(session)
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
    // The list is for reading only: it takes neither selection nor focus, so the keyboard stays
    // with the buttons.
    m_lstMsgHistory->setFocusPolicy(Qt::NoFocus);
    // Without this the last column would take up the spare width; here the description column
    // does, and the other two keep the widths set below.
    m_lstMsgHistory->header()->setStretchLastSection(false);
    m_lstMsgHistory->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_lstMsgHistory->setColumnWidth(1, 90);
    m_lstMsgHistory->setColumnWidth(2, 130);  // "Failed Csum" beside its warning icon

    m_cmdOkSysInf = new QPushButton(QStringLiteral("&Ok"), this);
    m_cmdOkSysInf->setObjectName(QStringLiteral("cmdOkSysInf"));
    m_cmdOkSysInf->setDefault(true);
    m_cmdCancelSysInf = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cmdCancelSysInf->setObjectName(QStringLiteral("cmdCancelSysInf"));
    m_cmdRetrieveAgain = new QPushButton(QStringLiteral("&Retrieve Again"), this);
    m_cmdRetrieveAgain->setObjectName(QStringLiteral("cmdRetrieveAgain"));
    m_cmdRetrieveAgain->setToolTip(QStringLiteral("Ask the switcher for all of its data once more"));

    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(QStringLiteral("lblRetrieveSummary"));
    m_lblSummary->setWordWrap(true);
    m_lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdRetrieveAgain);
    buttons->addStretch(1);
    buttons->addWidget(m_cmdOkSysInf);
    buttons->addWidget(m_cmdCancelSysInf);
    auto* layout = new QVBoxLayout(this);
    // A hidden widget takes no room in the layout, so when only the explanation or only the list
    // is visible, that one gets the whole stretch.
    layout->addWidget(m_lblOkSysInfo, 1);
    layout->addWidget(m_lstMsgHistory, 1);
    layout->addWidget(m_lblSummary);
    layout->addLayout(buttons);
    layout->setContentsMargins(12, 12, 12, 12);
    // The 24 are the left and right margins of 12 each. An explanation 600 wide gives 624, while
    // one 500 wide gives 524 and falls back to 560.
    setMinimumSize(qMax(560, m_lblOkSysInfo->sizeHint().width() + 24), 360);

    connect(m_cmdOkSysInf, &QPushButton::clicked, &m_session, &RetrieveSession::ok);
    connect(m_cmdCancelSysInf, &QPushButton::clicked, &m_session, &RetrieveSession::cancel);
    connect(m_cmdRetrieveAgain, &QPushButton::clicked, &m_session, &RetrieveSession::retrieveAgain);
    connect(&m_session, &RetrieveSession::changed, this, &FrmSysInfo::refresh);
    connect(&m_session, &RetrieveSession::rowAdded, this, &FrmSysInfo::appendRow);
    // Calls the base class's reject by name: the override below would consult the session again
    // instead of simply closing.
    connect(&m_session, &RetrieveSession::finished, this, [this] {
        if (m_session.bSuccessfull())
            accept();
        else
            QDialog::reject();
    });
    // The signals report later changes only, so the state the session is already in has to be
    // drawn here.
    refresh();
}

// Closes the dialog directly only when the session is Closed. Otherwise the request goes to the
// session, and the dialog closes when finished arrives. With no retrieve running and Cancel
// disabled, the call does nothing and the dialog stays open.
void FrmSysInfo::reject()
{
    // The program closing the dialog (the exit, after its own question).
    if (m_session.state() == RetrieveSession::State::Closed)
        QDialog::reject();
    else if (m_session.state() == RetrieveSession::State::Retrieving)
        m_session.abandon();
    else if (m_session.cancelEnabled())
        m_session.cancel();
}

void FrmSysInfo::closeByOperator()
{
    // With no retrieve running there is nothing to interrupt, so this acts at once, without the
    // question.
    if (m_session.state() != RetrieveSession::State::Retrieving) {
        if (m_session.state() == RetrieveSession::State::Closed)
            QDialog::reject();
        else if (m_session.cancelEnabled())
            m_session.cancel();
        return;
    }
    // Closing the window is easily done by mistake while tables come in.
    if (m_ask) {
        // A second close request while the question is open brings that box forward instead of
        // opening another.
        m_ask->raise();
        return;
    }
    m_ask = AskYesNo(this, QStringLiteral("Retrieve System Data"),
                     QStringLiteral("A retrieve is running. Closing this window cancels it: the tables not "
                                    "retrieved yet keep their stored values.") +
                         QString(2, ErrorText::CR) + QStringLiteral("Cancel the retrieve?"),
                     [this] {
                         // The retrieve goes on while the box is open and may be over by the time
                         // of the answer, so the state is checked again before cancelling.
                         if (m_session.state() == RetrieveSession::State::Retrieving) m_session.cancel();
                     });
    m_ask->setObjectName(QStringLiteral("askCancelRetrieve"));
    // Answered, the question is over even before the box is deleted.
    connect(m_ask, &QDialog::finished, this, [this] { m_ask = nullptr; });
}

void FrmSysInfo::closeEvent(QCloseEvent* event)
{
    // A close() called by the program is not spontaneous. QDialog's handler passes it to reject(),
    // which ends a running retrieve without asking.
    if (!event->spontaneous()) {
        QDialog::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window open while the operator decides; closing is left to
    // closeByOperator and the session's finished signal.
    event->ignore();
    closeByOperator();
}

void FrmSysInfo::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape with reject(), which abandons a running retrieve without the
    // question, so the key is caught before it gets there.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeByOperator();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Redraws everything but the rows themselves from the session's present state, so it can be called
// at any time and repeatedly.
void FrmSysInfo::refresh()
{
    setWindowTitle(m_session.caption());
    m_lblOkSysInfo->setVisible(m_session.explanationVisible());
    // A list about to appear starts empty. This has to come before setVisible below, which ends
    // the hidden state tested here.
    if (m_session.listVisible() && m_lstMsgHistory->isHidden()) m_lstMsgHistory->clear();
    // A retrieve started again begins with an empty list.
    if (m_session.rows().empty() && m_lstMsgHistory->topLevelItemCount() > 0) {
        m_lstMsgHistory->clear();
        // Lets the next completed retrieve scroll to its own first failure.
        m_outcomeShown = false;
    }
    m_lstMsgHistory->setVisible(m_session.listVisible());
    m_cmdOkSysInf->setEnabled(m_session.okEnabled());
    m_cmdCancelSysInf->setEnabled(m_session.cancelEnabled());
    m_cmdRetrieveAgain->setVisible(m_session.retrieveAgainEnabled());
    const QString summary = m_session.summary();
    m_lblSummary->setText(summary);
    m_lblSummary->setVisible(!summary.isEmpty() && m_session.listVisible());
    // Bad news in the colour of warnings; the words say it as well.
    m_lblSummary->setStyleSheet(m_session.noAnswer() || m_session.failedCount() > 0
                                    ? QStringLiteral("QLabel { color: #a00000; font-weight: bold; }")
                                    : QString());
    // Comes last, when the list is already visible. It may be reached several times in the
    // Completed state; m_outcomeShown lets only the first one scroll, so the operator's own
    // scrolling is not undone.
    if (m_session.state() == RetrieveSession::State::Completed) showOutcome();
}

void FrmSysInfo::showOutcome()
{
    // The list follows each frame as it comes; once the retrieve is over it
    // goes back to the first frame that failed.
    if (m_outcomeShown) return;
    // Set before looking for a failure, so a retrieve without one counts as shown too.
    m_outcomeShown = true;
    const int first = m_session.firstFailedRow();
    // A negative row means that no frame failed; the list then stays where it is.
    if (first < 0) return;
    if (QTreeWidgetItem* item = m_lstMsgHistory->topLevelItem(first))
        m_lstMsgHistory->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

// Reads the marks from the list item, not from the session, so it tells what is really displayed.
// A row outside the list gives a null item and so false.
bool FrmSysInfo::rowMarkedFailed(int row) const
{
    const QTreeWidgetItem* item = m_lstMsgHistory->topLevelItem(row);
    return item != nullptr && !item->icon(2).isNull() && item->background(0).style() != Qt::NoBrush;
}

// The index must be a valid one in the session's rows; it is not checked here.
void FrmSysInfo::appendRow(int index)
{
    const RetrieveSession::Row& row = m_session.rows()[static_cast<size_t>(index)];
    // Constructed with the list as parent, the item is appended at its end. Item n therefore
    // stands for row n as long as rows are announced in order, which showOutcome relies on.
    auto* item = new QTreeWidgetItem(m_lstMsgHistory, {row.message, row.size, row.status});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    if (row.failed()) {
        // Not colour alone: a warning icon by the status, and a tooltip.
        const QBrush background(QColor(255, 224, 224));
        const QBrush foreground(QColor(140, 0, 0));
        // The 3 matches the header labels set in the constructor; a further column needs both
        // changed.
        for (int column = 0; column < 3; ++column) {
            item->setBackground(column, background);
            item->setForeground(column, foreground);
            item->setToolTip(column, QStringLiteral("Not stored: this table keeps its stored values"));
        }
        item->setIcon(2, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    m_lstMsgHistory->scrollToItem(item);
}
