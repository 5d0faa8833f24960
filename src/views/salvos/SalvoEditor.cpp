/*
 * Edits one salvo at a time in a table with a row per output. showSalvo() loads a salvo into the
 * widgets, and from then on the edits live only there, with m_shown keeping the name they belong
 * to. storeEdits() has edited() read the widgets back into a Salvo and check it, and passes it to
 * Salvos only if no problem was found. Either way the result goes out through the told signal,
 * whose flag is true for a failure.
 */
#include "views/salvos/SalvoEditor.h"

#include "control/Salvos.h"
#include "core/System.h"
#include "db/Salvo.h"
#include "views/salvos/SalvoText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// Joined with blanks, one of the separators edited() splits at, so a list that is loaded and
// stored unchanged reads back the same.
QString salvoInputsText(const QList<int>& inputs)
{
    QStringList n;
    for (int i : inputs) n << QString::number(i);
    return n.join(QLatin1Char(' '));
}

}  // namespace

// The salvos and the system are kept by reference and used on later clicks, so both must outlive
// the editor.
SalvoEditor::SalvoEditor(Salvos& salvos, const System& sys, QWidget* parent)
    : QWidget(parent), m_salvos(salvos), m_sys(sys)
{
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lblSalvoName"));
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("txtSalvoNote"));
    m_note->setPlaceholderText(QStringLiteral("Note"));
    m_note->setMaxLength(SalvoRules::kNoteLength);
    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("grdSalvo"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Output"), QStringLiteral("Label"),
                                       QStringLiteral("Mode"), QStringLiteral("Inputs")});
    m_grid->verticalHeader()->hide();
    for (int c : {Output, Label, Mode})
        m_grid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setSectionResizeMode(Inputs, QHeaderView::Stretch);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_add = new QPushButton(QStringLiteral("&Add Output"), this);
    m_add->setObjectName(QStringLiteral("cmdAddOutput"));
    m_remove = new QPushButton(QStringLiteral("Re&move Output"), this);
    m_remove->setObjectName(QStringLiteral("cmdRemoveOutput"));
    m_store = new QPushButton(QStringLiteral("S&tore"), this);
    m_store->setObjectName(QStringLiteral("cmdStoreSalvo"));
    connect(m_add, &QPushButton::clicked, this, &SalvoEditor::addOutput);
    connect(m_remove, &QPushButton::clicked, this, &SalvoEditor::removeOutput);
    connect(m_store, &QPushButton::clicked, this, &SalvoEditor::storeEdits);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_store);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title);
    layout->addWidget(m_note);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    // A salvo without a name puts the editor in its "nothing chosen" state, with the note and the
    // buttons disabled.
    showSalvo({});
}

// Appends a row. It always sets an item in the Output column, which addOutput() and edited() rely
// on when they read that cell without a null check.
void SalvoEditor::addRow(int output, const SalvoOutput& o)
{
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    auto* number = new QTableWidgetItem(QString::number(output));
    m_grid->setItem(row, Output, number);
    auto* label = new QTableWidgetItem(SalvoOutputLabel(m_sys, output));
    // The label comes from the system and is not part of the salvo; edited() never reads it, so it
    // cannot be typed over.
    label->setFlags(label->flags() & ~Qt::ItemIsEditable);
    m_grid->setItem(row, Label, label);
    // The table takes ownership of the cell widget, so the box goes away with its row.
    auto* mode = new QComboBox(m_grid);
    mode->addItems({QStringLiteral("Listen"), QStringLiteral("Priority")});
    // Index 1 stands for mode 1 and index 0 for any other value; edited() maps the index back the
    // same way.
    mode->setCurrentIndex(o.mode == 1 ? 1 : 0);
    m_grid->setCellWidget(row, Mode, mode);
    m_grid->setItem(row, Inputs, new QTableWidgetItem(salvoInputsText(o.inputs)));
}

// Replaces whatever is in the widgets, including edits that were not stored.
void SalvoEditor::showSalvo(const Salvo& salvo)
{
    m_shown = salvo.name;
    // The bold tag makes the label rich text, so the name is escaped; otherwise a name such as A<B
    // could be read as markup.
    m_title->setText(salvo.name.isEmpty() ? QStringLiteral("No salvo chosen")
                                          : QStringLiteral("<b>%1</b> — %2 outputs")
                                                .arg(salvo.name.toHtmlEscaped())
                                                .arg(salvo.outputs.size()));
    m_note->setText(salvo.note);
    m_grid->setRowCount(0);
    for (const auto& [output, o] : salvo.outputs) addRow(output, o);
    // The name is what marks a salvo as chosen: one with outputs but no name would still leave the
    // buttons off.
    const bool chosen = !m_shown.isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(m_store), static_cast<QWidget*>(m_add),
                       static_cast<QWidget*>(m_remove), static_cast<QWidget*>(m_note)})
        w->setEnabled(chosen);
}

void SalvoEditor::addOutput()
{
    if (m_shown.isEmpty()) return;
    // Finds the lowest number no row uses: with rows 1, 2 and 4 the new one gets 3. A cell that
    // holds no number converts to 0, which blocks nothing because the search starts at 1.
    std::set<int> used;
    for (int row = 0; row < m_grid->rowCount(); ++row) used.insert(m_grid->item(row, Output)->text().toInt());
    int next = 1;
    while (used.count(next) > 0) ++next;
    // Every output of the crosspoint map has a row already, so nothing is added.
    if (next > m_sys.m.XpointMap.size()) return;
    addRow(next, {});
    // Puts the cursor in the new row's inputs, the part still to be filled in.
    m_grid->setCurrentCell(m_grid->rowCount() - 1, Inputs);
}

// Takes the row out of the table only; the salvo changes when the edits are stored. Without a
// current cell the row is -1 and nothing happens.
void SalvoEditor::removeOutput()
{
    const int row = m_grid->currentRow();
    if (row >= 0) m_grid->removeRow(row);
}

// Stops at the first problem and returns the salvo as read so far, so the caller must look at
// `problem` before using the result. The pointer must not be null, and the string should start
// empty, because success leaves it untouched.
Salvo SalvoEditor::edited(QString* problem) const
{
    Salvo s;
    s.name = m_shown;
    s.note = m_note->text();
    const int channels = m_sys.m.XpointMap.size();
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        bool ok = false;
        const QString outputText = m_grid->item(row, Output)->text().trimmed();
        const int output = outputText.toInt(&ok);
        // Inputs are held to the same upper limit as outputs further down, the size of the
        // crosspoint map.
        if (!ok || output < 1 || output > channels) {
            *problem = QStringLiteral("row %1: the output %2 is not a number from 1 to %3")
                           .arg(row + 1)
                           .arg(QuotedSalvo(outputText))
                           .arg(channels);
            return s;
        }
        // The salvo holds one entry per output, so a second row for the same number would silently
        // replace the first; it is reported instead.
        if (s.outputs.count(output) > 0) {
            *problem = QStringLiteral("row %1: output %2 is given twice").arg(row + 1).arg(output);
            return s;
        }
        SalvoOutput o;
        const auto* mode = qobject_cast<QComboBox*>(m_grid->cellWidget(row, Mode));
        o.mode = mode != nullptr && mode->currentIndex() == 1 ? 1 : 0;
        // A cell without an item counts as empty text, and a row without inputs is kept with an
        // empty list.
        const QTableWidgetItem* inputs = m_grid->item(row, Inputs);
        // Blanks, commas and semicolons separate alike, in any mixture: "7, 3;5 3" gives 7, 3, 5
        // and 3, which ends up as 3, 5, 7.
        const QStringList parts =
            (inputs != nullptr ? inputs->text() : QString())
                .split(QRegularExpression(QStringLiteral("[\\s;,]+")), Qt::SkipEmptyParts);
        for (const QString& p : parts) {
            const int input = p.toInt(&ok);
            if (!ok || input < 1 || input > channels) {
                *problem = QStringLiteral("row %1: the input %2 is not a number from 1 to %3")
                               .arg(row + 1)
                               .arg(QuotedSalvo(p))
                               .arg(channels);
                return s;
            }
            // Unlike a repeated output, a repeated input is dropped without a message, as it
            // changes nothing.
            if (!o.inputs.contains(input)) o.inputs << input;
        }
        // Sorted so that the stored list does not depend on the order of typing.
        std::sort(o.inputs.begin(), o.inputs.end());
        s.outputs[output] = o;
    }
    return s;
}

void SalvoEditor::storeEdits()
{
    if (m_shown.isEmpty()) return;
    QString problem;
    const Salvo s = edited(&problem);
    if (!problem.isEmpty()) {
        // Both strings go into one arg() call, which fills the places in a single pass, so a %2
        // inside the salvo's name is not taken for a place.
        emit told(QStringLiteral("The salvo %1 was not stored: %2").arg(QuotedSalvo(m_shown), problem), true);
        return;
    }
    // The checks in edited() cover only the form of the entries; the store can still refuse the
    // salvo, and its reason is then shown in the same wording.
    const Salvos::Result r = m_salvos.store(s, m_shown, QString::fromLatin1(kSalvosOrigin));
    if (!r.done) {
        emit told(QStringLiteral("The salvo %1 was not stored: %2").arg(QuotedSalvo(m_shown), r.problem()),
                  true);
        return;
    }
    emit told(QStringLiteral("The salvo %1 was stored with %2 outputs.")
                  .arg(QuotedSalvo(s.name))
                  .arg(s.outputs.size()),
              false);
}
