/*
 * Collects a name, a note and a choice of outputs, and leaves storing the salvo to the caller. The
 * constructor wires the widgets; the three getters then read them, so they are meant to be called
 * once the dialog is accepted. The selection is copied at construction, so later changes in the
 * crosspoint view don't reach an open dialog.
 */
#include "views/salvos/SaveSalvoDialog.h"

#include "db/Salvo.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SaveSalvoDialog::SaveSalvoDialog(const QList<int>& selectedOutputs, QWidget* parent)
    : QDialog(parent), m_selection(selectedOutputs)
{
    setObjectName(QStringLiteral("dlgSaveSalvo"));
    setWindowTitle(QStringLiteral("Save Current Map As Salvo"));
    auto* form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtSalvoName"));
    m_name->setMaxLength(SalvoRules::kNameLength);
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("txtSalvoNote"));
    m_note->setMaxLength(SalvoRules::kNoteLength);
    form->addRow(QStringLiteral("&Name:"), m_name);
    form->addRow(QStringLiteral("N&ote:"), m_note);
    m_all = new QRadioButton(QStringLiteral("&Every output"), this);
    m_all->setObjectName(QStringLiteral("optAllOutputs"));
    m_selected = new QRadioButton(
        selectedOutputs.isEmpty()
            ? QStringLiteral("The outputs &selected in the crosspoint view (none are)")
            : QStringLiteral("The %1 outputs &selected in the crosspoint view").arg(selectedOutputs.size()),
        this);
    m_selected->setObjectName(QStringLiteral("optSelectedOutputs"));
    // With nothing selected this choice can't be clicked and every output is preset; with 3
    // outputs selected, those 3 are.
    m_selected->setEnabled(!selectedOutputs.isEmpty());
    (selectedOutputs.isEmpty() ? m_all : m_selected)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // textChanged fires only on a change, so the empty name the dialog opens with needs this
    // explicit disable.
    ok->setEnabled(false);
    // Tests the trimmed text, as name() returns it: three spaces keep OK disabled.
    connect(m_name, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_all);
    layout->addWidget(m_selected);
    layout->addWidget(buttons);
}

QString SaveSalvoDialog::name() const { return m_name->text().trimmed(); }

QString SaveSalvoDialog::note() const { return m_note->text(); }

// Both choices share one parent, so Qt keeps them exclusive and testing one is enough.
QList<int> SaveSalvoDialog::outputs() const { return m_selected->isChecked() ? m_selection : QList<int>{}; }
