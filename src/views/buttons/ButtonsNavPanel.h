#pragma once

#include <QGroupBox>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// frNavControls, below the tab pages: the six station moves, the station's
// port, output and input labels, and at the right the button list or the
// opto channel list. Its layout follows the tab shown.
class ButtonsNavPanel final : public QGroupBox {
    Q_OBJECT
public:
    explicit ButtonsNavPanel(QWidget* parent = nullptr);

    // The layout for tab 1..7: tab 5 edits a button, tab 7 an opto, every
    // other tab only selects the station.
    void showLayoutFor(int tab);
    void showStation(const QString& port, const QString& label, const QString& inLabel);

    // The controls, under the names the form gives them.
    QPushButton* cmdFirst() const { return m_cmdFirst; }
    QPushButton* cmdBack10() const { return m_cmdBack10; }
    QPushButton* cmdPrev() const { return m_cmdPrev; }
    QPushButton* cmdNext() const { return m_cmdNext; }
    QPushButton* cmdFwd10() const { return m_cmdFwd10; }
    QPushButton* cmdLast() const { return m_cmdLast; }
    QLabel* lblPort() const { return m_lblPort; }
    QLineEdit* txtPortNmbr() const { return m_txtPortNmbr; }
    QLabel* lblStaLabel() const { return m_lblStaLabel; }
    QLineEdit* txtStaLabel() const { return m_txtStaLabel; }
    QLabel* lblInptLabel() const { return m_lblInptLabel; }
    QLineEdit* txtInptLabel() const { return m_txtInptLabel; }
    QLabel* lblButton() const { return m_lblButton; }
    QComboBox* cmbButton() const { return m_cmbButton; }
    QComboBox* cmbOptoChan() const { return m_cmbOptoChan; }

private:
    QPushButton* m_cmdFirst = nullptr;
    QPushButton* m_cmdBack10 = nullptr;
    QPushButton* m_cmdPrev = nullptr;
    QPushButton* m_cmdNext = nullptr;
    QPushButton* m_cmdFwd10 = nullptr;
    QPushButton* m_cmdLast = nullptr;
    QLabel* m_lblPort = nullptr;
    QLineEdit* m_txtPortNmbr = nullptr;
    QLabel* m_lblStaLabel = nullptr;
    QLineEdit* m_txtStaLabel = nullptr;
    QLabel* m_lblInptLabel = nullptr;
    QLineEdit* m_txtInptLabel = nullptr;
    QLabel* m_lblButton = nullptr;
    QComboBox* m_cmbButton = nullptr;
    QComboBox* m_cmbOptoChan = nullptr;
    QWidget* m_stationField;  // txtStaLabel with its caption
    QWidget* m_inputField;    // txtInptLabel with its caption
};
