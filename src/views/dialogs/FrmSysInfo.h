#pragma once

#include "serial/RetrieveSession.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QPushButton;
class QTreeWidget;

// frmSysInfo, "Retrieve System Data": shows the retrieve session's
// explanation, its list of received frames and its Ok / Cancel buttons. The
// session (the runtime's) holds every decision; this dialog only mirrors it.
// Frames that failed are marked in the list (a warning icon and colour); the
// outcome stands under the list, with "Retrieve Again" beside the buttons.
class FrmSysInfo final : public QDialog {
    Q_OBJECT
public:
    explicit FrmSysInfo(RetrieveSession& session, QWidget* parent = nullptr);

    RetrieveSession& session() { return m_session; }

    QLabel* explanationLabel() const { return m_lblOkSysInfo; }
    QTreeWidget* list() const { return m_lstMsgHistory; }
    QPushButton* okButton() const { return m_cmdOkSysInf; }
    QPushButton* cancelButton() const { return m_cmdCancelSysInf; }
    QPushButton* retrieveAgainButton() const { return m_cmdRetrieveAgain; }
    QLabel* summaryLabel() const { return m_lblSummary; }
    // True when the list shows row `row` as a frame that failed.
    bool rowMarkedFailed(int row) const;

    // The program closes the dialog: a running retrieve ends without a box
    // (the exit has asked already); otherwise Cancel, while it is enabled.
    void reject() override;
    // Escape and the window's close box: while a retrieve runs they ask
    // before cancelling it; otherwise Cancel.
    void closeByOperator();
    // The question while it is shown.
    QMessageBox* cancelQuestion() const { return m_ask; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void appendRow(int index);
    void showOutcome();

    RetrieveSession& m_session;
    QLabel* m_lblOkSysInfo = nullptr;
    QTreeWidget* m_lstMsgHistory = nullptr;
    QPushButton* m_cmdOkSysInf = nullptr;
    QPushButton* m_cmdCancelSysInf = nullptr;
    QPushButton* m_cmdRetrieveAgain = nullptr;
    QLabel* m_lblSummary = nullptr;
    QPointer<QMessageBox> m_ask;
    bool m_outcomeShown = false;  // scrolled to the first failure once
};
