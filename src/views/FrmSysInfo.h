#pragma once

#include "serial/RetrieveSession.h"

#include <QDialog>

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

    // Escape and the window system's close: Cancel, while Cancel is enabled.
    void reject() override;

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
    bool m_outcomeShown = false;  // scrolled to the first failure once
};
