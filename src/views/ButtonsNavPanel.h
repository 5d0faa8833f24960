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

    QPushButton* cmdFirst;
    QPushButton* cmdBack10;
    QPushButton* cmdPrev;
    QPushButton* cmdNext;
    QPushButton* cmdFwd10;
    QPushButton* cmdLast;
    QLabel* lblPort;
    QLineEdit* txtPortNmbr;
    QLabel* lblStaLabel;
    QLineEdit* txtStaLabel;
    QLabel* lblInptLabel;
    QLineEdit* txtInptLabel;
    QLabel* lblButton;
    QComboBox* cmbButton;
    QComboBox* cmbOptoChan;

private:
    QWidget* m_stationField;  // txtStaLabel with its caption
    QWidget* m_inputField;    // txtInptLabel with its caption
};
