#pragma once

#include <QGroupBox>

class QButtonGroup;
class QRadioButton;

// The frame "Operation" with the six operation options, each identified by
// its code, from top to bottom Talk, Group, Listen, P-Listen, External,
// Inactive, in the face and text colours of their operation.
class ButtonsOperationBox final : public QGroupBox {
    Q_OBJECT
public:
    // `optionName` names the options "<optionName>(0)" .. "(5)" top to bottom.
    ButtonsOperationBox(const QString& frameName, const QString& optionName, QWidget* parent = nullptr);

    QRadioButton* option(int code) const;
    // Selects the option of `code`; its selection is announced as an
    // operator's would be. A code without an option clears the selection
    // (nothing is announced) and returns false.
    bool select(int code);
    // Selects the option of `code` without announcing it (after a failed
    // store).
    void restore(int code);
    // The selected option's code, or -1 when none is selected.
    int selected() const;

signals:
    void chosen(int code);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitOptions();

    QButtonGroup* m_group;
};
