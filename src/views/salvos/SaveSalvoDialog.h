#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// "Save Current Map As Salvo": the salvo's name and note, and whether it
// holds every output or only those selected in the crosspoint view.
class SaveSalvoDialog final : public QDialog {
    Q_OBJECT
public:
    SaveSalvoDialog(const QList<int>& selectedOutputs, QWidget* parent = nullptr);

    QString name() const;
    QString note() const;
    // Empty: every output.
    QList<int> outputs() const;

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* noteEdit() const { return m_note; }
    QRadioButton* allOutputs() const { return m_all; }
    QRadioButton* selectedOnly() const { return m_selected; }

private:
    QList<int> m_selection;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_note = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selected = nullptr;
};
