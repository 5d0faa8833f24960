/*
 * Lists the stored salvos and lets the operator edit, compare, recall, save, import and export
 * them. Choosing a name in the list fills the editor through showSalvo(); edited() reads the grid
 * back and storeEdits() hands the result to Salvos, whose changed signal brings reload(). m_shown
 * names the salvo the actions work on and is empty when none is chosen. A recall runs outside this
 * window, which follows it by the signals of SalvoRecall. Questions and file choices are dialogs
 * answered through signals, so no method here waits for an answer.
 */
#include "views/salvos/SalvosWindow.h"

#include "control/SalvoPlan.h"
#include "control/Salvos.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/TableCursor.h"
#include "views/common/ModalDialog.h"
#include "views/common/ViewHost.h"
#include "views/salvos/SaveSalvoDialog.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <set>

namespace {

const QString kSalvoFileFilter = QStringLiteral("CSV files (*.csv);;All files (*)");
const QString kSalvosTitle = QStringLiteral("Salvos");

QString quotedSalvo(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Writes {3, 7} as "3 7", a form that edited() splits into the same numbers again.
QString salvoInputsText(const QList<int>& inputs)
{
    QStringList n;
    for (int i : inputs) n << QString::number(i);
    return n.join(QLatin1Char(' '));
}

}  // namespace

// The toolbar actions and editor widgets must exist before reload() is called at the end, since it
// fills them and sets their enabled state.
SalvosWindow::SalvosWindow(Salvos& salvos, ViewHost& host, Selection selection, QWidget* parent)
    : QWidget(parent), m_salvos(salvos), m_host(host), m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("frmSalvos"));
    setWindowTitle(kSalvosTitle);

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tbSalvos"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The key becomes the object name, by which action() and updateActions() find the entry again.
    // The slot is passed as a member pointer, so one lambda serves all entries.
    const auto add = [&](const QString& text, const char* key, void (SalvosWindow::*run)()) {
        QAction* a = tools->addAction(text);
        a->setObjectName(QString::fromLatin1(key));
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    };
    add(QStringLiteral("&Save Current Map As Salvo…"), kSave, &SalvosWindow::chooseSave);
    add(QStringLiteral("Re&name…"), kRename, &SalvosWindow::chooseRename);
    add(QStringLiteral("&Delete"), kDelete, &SalvosWindow::chooseDelete);
    tools->addSeparator();
    add(QStringLiteral("&Compare"), kCompare, &SalvosWindow::compare);
    add(QStringLiteral("&Recall"), kRecall, &SalvosWindow::recall);
    tools->addSeparator();
    add(QStringLiteral("&Import CSV…"), kImport, &SalvosWindow::chooseImport);
    add(QStringLiteral("&Export CSV…"), kExport, &SalvosWindow::chooseExport);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstSalvos"));
    connect(m_list, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        // While reload() empties and refills the list, the current item may change several times;
        // those changes must not reach the editor.
        if (m_filling) return;
        // The salvo is read afresh from the store by name. If it is no longer there, the empty
        // salvo clears the editor and with it m_shown.
        Salvo s;
        if (m_salvos.find(name, &s))
            showSalvo(s);
        else
            showSalvo({});
        updateActions();
    });

    auto* editor = new QWidget(this);
    m_title = new QLabel(editor);
    m_title->setObjectName(QStringLiteral("lblSalvoName"));
    m_note = new QLineEdit(editor);
    m_note->setObjectName(QStringLiteral("txtSalvoNote"));
    m_note->setPlaceholderText(QStringLiteral("Note"));
    m_note->setMaxLength(SalvoRules::kNoteLength);
    m_grid = new QTableWidget(0, ColumnCount, editor);
    m_grid->setObjectName(QStringLiteral("grdSalvo"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Output"), QStringLiteral("Label"),
                                       QStringLiteral("Mode"), QStringLiteral("Inputs")});
    m_grid->verticalHeader()->hide();
    for (int c : {Output, Label, Mode})
        m_grid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setSectionResizeMode(Inputs, QHeaderView::Stretch);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_add = new QPushButton(QStringLiteral("&Add Output"), editor);
    m_add->setObjectName(QStringLiteral("cmdAddOutput"));
    m_remove = new QPushButton(QStringLiteral("Re&move Output"), editor);
    m_remove->setObjectName(QStringLiteral("cmdRemoveOutput"));
    m_store = new QPushButton(QStringLiteral("S&tore"), editor);
    m_store->setObjectName(QStringLiteral("cmdStoreSalvo"));
    connect(m_add, &QPushButton::clicked, this, &SalvosWindow::addOutput);
    connect(m_remove, &QPushButton::clicked, this, &SalvosWindow::removeOutput);
    connect(m_store, &QPushButton::clicked, this, &SalvosWindow::storeEdits);
    auto* editButtons = new QHBoxLayout;
    editButtons->addWidget(m_add);
    editButtons->addWidget(m_remove);
    editButtons->addStretch();
    editButtons->addWidget(m_store);
    auto* editorLayout = new QVBoxLayout(editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->addWidget(m_title);
    editorLayout->addWidget(m_note);
    editorLayout->addWidget(m_grid, 1);
    editorLayout->addLayout(editButtons);

    auto* split = new QSplitter(this);
    split->addWidget(m_list);
    split->addWidget(editor);
    split->setStretchFactor(1, 3);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbRecall"));
    m_progress->setFormat(QStringLiteral("%v of %m takes"));
    // Not 0 to 0, which Qt draws as a moving busy bar instead of an empty one.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);  // until a recall counts its takes
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancelRecall"));
    m_cancel->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &SalvosWindow::cancelRecall);
    auto* recallRow = new QHBoxLayout;
    recallRow->addWidget(m_progress, 1);
    recallRow->addWidget(m_cancel);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("lblSalvoOutcome"));
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details = new QListWidget(this);
    m_details->setObjectName(QStringLiteral("lstSalvoDetails"));
    m_details->setMaximumHeight(120);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tools);
    layout->addWidget(split, 1);
    layout->addLayout(recallRow);
    layout->addWidget(m_outcome);
    layout->addWidget(m_details);

    SalvoRecall& r = m_salvos.recaller();
    connect(&r, &SalvoRecall::started, this, &SalvosWindow::onStarted);
    connect(&r, &SalvoRecall::progress, this, &SalvosWindow::onProgress);
    connect(&r, &SalvoRecall::finished, this, &SalvosWindow::onFinished);
    connect(&m_salvos, &Salvos::changed, this, &SalvosWindow::reload);
    reload();
    // A recall begun before this window was opened has already sent its started signal, so the
    // same handler is called by hand. The next progress signal then corrects the count.
    if (r.running()) onStarted(r.salvoName(), r.takesPlanned());
}

// The dialogs get window() as parent, which can be a widget above this one. One that is still open
// would then outlive this widget, so it is deleted here.
SalvosWindow::~SalvosWindow()
{
    if (QDialog* d = m_dialog) delete d;
}

// Gives null for a key no action was named with; updateActions() uses the result unchecked, so its
// keys must all be added in the constructor.
QAction* SalvosWindow::action(const char* key) const { return findChild<QAction*>(QString::fromLatin1(key)); }

QDialog* SalvosWindow::dialog() const { return m_dialog.data(); }

QString SalvosWindow::currentName() const { return m_shown; }

// Making the row current is what fills the editor, through the list's signal. Without a match the
// selection stays as it is. Case is ignored, so "News" finds "NEWS".
void SalvosWindow::selectSalvo(const QString& name)
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->text().compare(name, Qt::CaseInsensitive) == 0) {
            m_list->setCurrentRow(row);
            return;
        }
    }
}

void SalvosWindow::reload()
{
    // Copied first, because showSalvo({}) below empties m_shown.
    const QString keep = m_shown;
    DbError err;
    const std::vector<Salvo> all = m_salvos.list(&err);
    m_filling = true;
    m_list->clear();
    for (const Salvo& s : all) {
        auto* item = new QListWidgetItem(s.name, m_list);
        item->setToolTip(QStringLiteral("%1 outputs%2")
                             .arg(s.outputs.size())
                             .arg(s.note.isEmpty() ? QString() : QStringLiteral(": ") + s.note));
    }
    m_filling = false;
    // Starts from an empty editor, so that nothing of a removed salvo is left when the list comes
    // back empty. The grid is rebuilt from the store, and edits not yet stored are not carried
    // over.
    showSalvo({});
    selectSalvo(keep);
    // The salvo shown before may be gone or renamed; the first one then takes its place.
    if (m_list->currentRow() < 0 && m_list->count() > 0) m_list->setCurrentRow(0);
    // Called here as well as from the list's signal, which does not come when the list is empty.
    updateActions();
}

// Outputs count from 1 and the list from 0, so output 5 reads index 4 and needs at least five
// values. A closed table or a short list gives an empty label, which callers treat as no label.
// The output must not be below 1.
QString SalvosWindow::outputLabel(int output) const
{
    TableCursor* rs = m_host.system().m.StationsRs;
    if (rs == nullptr || !rs->isOpen()) return {};
    const QVariantList labels = rs->columnValues(QStringLiteral("Label"), output);
    return labels.size() >= output ? labels.at(output - 1).toString().trimmed() : QString();
}

void SalvosWindow::addRow(int output, const SalvoOutput& o)
{
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    auto* number = new QTableWidgetItem(QString::number(output));
    m_grid->setItem(row, Output, number);
    auto* label = new QTableWidgetItem(outputLabel(output));
    // The label belongs to the stations table and edited() does not read it back, so it cannot be
    // typed over.
    label->setFlags(label->flags() & ~Qt::ItemIsEditable);
    m_grid->setItem(row, Label, label);
    auto* mode = new QComboBox(m_grid);
    mode->addItems({QStringLiteral("Listen"), QStringLiteral("Priority")});
    // Mode 1 is Priority; any other value shows as Listen. The combo index equals the mode number,
    // which edited() relies on.
    mode->setCurrentIndex(o.mode == 1 ? 1 : 0);
    m_grid->setCellWidget(row, Mode, mode);
    m_grid->setItem(row, Inputs, new QTableWidgetItem(salvoInputsText(o.inputs)));
}

// An empty Salvo is the way to show that nothing is chosen: its empty name goes into m_shown,
// which the edit methods check first.
void SalvosWindow::showSalvo(const Salvo& salvo)
{
    m_shown = salvo.name;
    // The bold tag makes the label rich text, so the name is escaped; a "<" in it would otherwise
    // be taken as markup.
    m_title->setText(salvo.name.isEmpty() ? QStringLiteral("No salvo chosen")
                                          : QStringLiteral("<b>%1</b> — %2 outputs")
                                                .arg(salvo.name.toHtmlEscaped())
                                                .arg(salvo.outputs.size()));
    m_note->setText(salvo.note);
    // Dropping to zero rows also removes the items and mode boxes of the salvo shown before.
    m_grid->setRowCount(0);
    for (const auto& [output, o] : salvo.outputs) addRow(output, o);
}

// Must follow every change of m_shown and every start or end of a recall, as nothing else sets
// these states. Save, import and export need no chosen salvo and are left enabled.
void SalvosWindow::updateActions()
{
    const bool chosen = !m_shown.isEmpty();
    const bool recalling = m_salvos.recaller().running();
    for (const char* key : {kRename, kDelete, kCompare}) action(key)->setEnabled(chosen);
    action(kRecall)->setEnabled(chosen && !recalling);
    m_store->setEnabled(chosen);
    m_add->setEnabled(chosen);
    m_remove->setEnabled(chosen);
    m_note->setEnabled(chosen);
}

// A problem is raised as a message as well as written in the outcome line; a success is only
// written there. Without a ui the line alone carries the problem.
void SalvosWindow::tell(const QString& text, bool problem)
{
    if (problem && m_host.system().ui != nullptr)
        m_host.system().ui->showMessage(kSalvosTitle, Ui::Icon::Exclamation, text);
    m_outcome->setText(text);
}

void SalvosWindow::showDialog(QDialog* dialog)
{
    // Remembered before it is shown: the choose methods return at once while m_dialog is set, so a
    // second one cannot be opened over it.
    m_dialog = dialog;
    ShowModalDialog(dialog, this);
}

QList<int> SalvosWindow::selectedOutputs() const { return m_selection ? m_selection() : QList<int>{}; }

void SalvosWindow::chooseSave()
{
    if (m_dialog) return;
    auto* d = new SaveSalvoDialog(selectedOutputs(), window());
    // The fields are read while the dialog is still there, inside its own signal. The first
    // attempt goes without leave to replace.
    connect(d, &QDialog::accepted, this, [this, d] { saveLive(d->name(), d->note(), d->outputs(), false); });
    showDialog(d);
}

// Runs once for a new name and twice for a taken one: the first pass, with replace false, only
// asks, and a Yes calls it again with replace true. An empty list of outputs stands for the whole
// map.
void SalvosWindow::saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace)
{
    Salvo existing;
    if (!replace && m_salvos.find(name, &existing)) {
        // The question names the salvo as it is stored, which need not be quite what was typed.
        auto* ask = new QMessageBox(
            QMessageBox::Question, kSalvosTitle,
            QStringLiteral("Replace the salvo %1 with the live map?").arg(quotedSalvo(existing.name)),
            QMessageBox::Yes | QMessageBox::No, window());
        ask->setObjectName(QStringLiteral("dlgReplaceSalvo"));
        connect(ask, &QMessageBox::accepted, this, [this, name, note, outputs] {
            // Queued, so that the question has finished closing before the save runs and perhaps
            // raises a message of its own.
            QMetaObject::invokeMethod(
                this, [=, this] { saveLive(name, note, outputs, true); }, Qt::QueuedConnection);
        });
        showDialog(ask);
        return;
    }
    const Salvos::Result r = m_salvos.saveLive(name, note, outputs, replace, QString::fromLatin1(kOrigin));
    if (!r.done) {
        tell(QStringLiteral("The salvo %1 was not saved: %2").arg(quotedSalvo(name), r.problem()), true);
        return;
    }
    // Brings the saved salvo into the editor in place of the one shown before.
    selectSalvo(name);
    // For an empty list the count comes from the map: with 64 crosspoint entries the text says 64
    // outputs, not 0.
    tell(QStringLiteral("The live map of %1 outputs was saved as the salvo %2.")
             .arg(outputs.isEmpty() ? m_host.system().m.XpointMap.size() : outputs.size())
             .arg(quotedSalvo(name)),
         false);
}

void SalvosWindow::chooseRename()
{
    if (m_dialog || m_shown.isEmpty()) return;
    auto* d = new QInputDialog(window());
    d->setObjectName(QStringLiteral("dlgRenameSalvo"));
    d->setWindowTitle(QStringLiteral("Rename Salvo"));
    d->setLabelText(QStringLiteral("New name of the salvo %1:").arg(quotedSalvo(m_shown)));
    d->setTextValue(m_shown);
    // The name is copied for the same reason as in chooseDelete().
    const QString from = m_shown;
    connect(d, &QInputDialog::textValueSelected, this, [this, from](const QString& to) {
        const Salvos::Result r = m_salvos.rename(from, to.trimmed(), QString::fromLatin1(kOrigin));
        if (!r.done) {
            tell(QStringLiteral("The salvo %1 was not renamed: %2").arg(quotedSalvo(from), r.problem()),
                 true);
            return;
        }
        // reload() looks for the name shown before, which a rename has taken away, so the new one
        // is chosen here. It is trimmed as it was for the rename, or it would not be found.
        selectSalvo(to.trimmed());
    });
    showDialog(d);
}

void SalvosWindow::chooseDelete()
{
    if (m_dialog || m_shown.isEmpty()) return;
    // Held by value, so that a Yes deletes the salvo named in the question even if a reload has
    // meanwhile put another one in m_shown.
    const QString name = m_shown;
    auto* ask = new QMessageBox(QMessageBox::Question, kSalvosTitle,
                                QStringLiteral("Delete the salvo %1?").arg(quotedSalvo(name)),
                                QMessageBox::Yes | QMessageBox::No, window());
    ask->setObjectName(QStringLiteral("dlgDeleteSalvo"));
    connect(ask, &QMessageBox::accepted, this, [this, name] {
        const Salvos::Result r = m_salvos.remove(name, QString::fromLatin1(kOrigin));
        if (!r.done)
            tell(QStringLiteral("The salvo %1 was not deleted: %2").arg(quotedSalvo(name), r.problem()),
                 true);
    });
    showDialog(ask);
}

// Adds a row to the grid only; the salvo itself changes when the edits are stored. The new row
// takes the lowest free number: with 1, 2 and 4 in use it gets 3. Text that is no number reads as
// 0 and blocks nothing.
void SalvosWindow::addOutput()
{
    if (m_shown.isEmpty()) return;
    std::set<int> used;
    for (int row = 0; row < m_grid->rowCount(); ++row) used.insert(m_grid->item(row, Output)->text().toInt());
    int next = 1;
    while (used.count(next) > 0) ++next;
    // With every output in use, next is one past the map and no row is added.
    if (next > m_host.system().m.XpointMap.size()) return;
    addRow(next, {});
    m_grid->setCurrentCell(m_grid->rowCount() - 1, Inputs);
}

void SalvosWindow::removeOutput()
{
    // -1 when no cell is current.
    const int row = m_grid->currentRow();
    if (row >= 0) m_grid->removeRow(row);
}

// Turns the grid into a salvo and stops at the first wrong row, giving back what was read so far.
// The result counts only if *problem is still empty, so the caller must pass an empty string and
// check it before using the salvo.
Salvo SalvosWindow::edited(QString* problem) const
{
    Salvo s;
    s.name = m_shown;
    s.note = m_note->text();
    const int channels = m_host.system().m.XpointMap.size();
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        bool ok = false;
        const QString outputText = m_grid->item(row, Output)->text().trimmed();
        const int output = outputText.toInt(&ok);
        // An empty cell or "12a" fails in toInt; 0 and numbers beyond the map fail the range.
        if (!ok || output < 1 || output > channels) {
            *problem = QStringLiteral("row %1: the output %2 is not a number from 1 to %3")
                           .arg(row + 1)
                           .arg(quotedSalvo(outputText))
                           .arg(channels);
            return s;
        }
        // The outputs are keyed by number, so a second row for the same one would silently replace
        // the first. Rows are reported counting from 1, as the operator sees them.
        if (s.outputs.count(output) > 0) {
            *problem = QStringLiteral("row %1: output %2 is given twice").arg(row + 1).arg(output);
            return s;
        }
        SalvoOutput o;
        const auto* mode = qobject_cast<QComboBox*>(m_grid->cellWidget(row, Mode));
        // The counterpart of addRow(): index 1 is Priority, and a row without a mode box counts as
        // Listen.
        o.mode = mode != nullptr && mode->currentIndex() == 1 ? 1 : 0;
        const QTableWidgetItem* inputs = m_grid->item(row, Inputs);
        // Spaces, semicolons and commas all separate, in any number, so "3, 7;12" gives 3, 7 and
        // 12. An empty cell gives no parts, and the output is kept with no inputs.
        const QStringList parts =
            (inputs != nullptr ? inputs->text() : QString())
                .split(QRegularExpression(QStringLiteral("[\\s;,]+")), Qt::SkipEmptyParts);
        for (const QString& p : parts) {
            const int input = p.toInt(&ok);
            if (!ok || input < 1 || input > channels) {
                *problem = QStringLiteral("row %1: the input %2 is not a number from 1 to %3")
                               .arg(row + 1)
                               .arg(quotedSalvo(p))
                               .arg(channels);
                return s;
            }
            // Repeats are dropped and the rest sorted below, so "7 3 7" is stored as 3 and 7.
            if (!o.inputs.contains(input)) o.inputs << input;
        }
        std::sort(o.inputs.begin(), o.inputs.end());
        s.outputs[output] = o;
    }
    return s;
}

void SalvosWindow::storeEdits()
{
    if (m_shown.isEmpty()) return;
    QString problem;
    const Salvo s = edited(&problem);
    if (!problem.isEmpty()) {
        tell(QStringLiteral("The salvo %1 was not stored: %2").arg(quotedSalvo(m_shown), problem), true);
        return;
    }
    // The name cannot be edited here, so the salvo goes back under the name it was read from;
    // chooseRename() is the way to change it.
    const Salvos::Result r = m_salvos.store(s, m_shown, QString::fromLatin1(kOrigin));
    if (!r.done) {
        tell(QStringLiteral("The salvo %1 was not stored: %2").arg(quotedSalvo(m_shown), r.problem()), true);
        return;
    }
    tell(QStringLiteral("The salvo %1 was stored with %2 outputs.")
             .arg(quotedSalvo(s.name))
             .arg(s.outputs.size()),
         false);
}

// Compares the salvo as stored, not the unstored edits in the grid, with the live map. It lists
// the differences and changes nothing.
void SalvosWindow::compare()
{
    if (m_shown.isEmpty()) return;
    Salvo s;
    if (!m_salvos.find(m_shown, &s)) return;
    const std::vector<SalvoPlan::Difference> diff = SalvoPlan::compare(s, m_host.system().m);
    m_details->clear();
    for (const SalvoPlan::Difference& d : diff) {
        QString line = SalvoPlan::differenceText(d);
        const QString label = outputLabel(d.output);
        // Everything before the first colon is replaced, so for output 5 labelled Studio the line
        // begins "output 5 Studio" and keeps its colon and what follows. This relies on
        // differenceText() giving a line with a colon.
        if (!label.isEmpty())
            line.replace(0, line.indexOf(QLatin1Char(':')),
                         QStringLiteral("output %1 %2").arg(d.output).arg(label));
        m_details->addItem(line);
    }
    tell(diff.empty() ? QStringLiteral("The live map shows all %1 outputs of the salvo %2 as it has them.")
                            .arg(s.outputs.size())
                            .arg(quotedSalvo(s.name))
                      : QStringLiteral("%1 of the %2 outputs of the salvo %3 differ from the live map.")
                            .arg(diff.size())
                            .arg(s.outputs.size())
                            .arg(quotedSalvo(s.name)),
         false);
}

// Only starts the recall, and speaks only if it is refused. What follows is shown by onStarted(),
// onProgress() and onFinished(). Like compare(), it takes the stored salvo by name.
void SalvosWindow::recall()
{
    if (m_shown.isEmpty()) return;
    QString refusal;
    if (!m_salvos.recall(m_shown, QString::fromLatin1(kOrigin), &refusal))
        tell(QStringLiteral("The salvo %1 was not recalled: %2").arg(quotedSalvo(m_shown), refusal), true);
}

// Leaves the button and the text alone: they change when the finished signal comes, with the takes
// sent until then.
void SalvosWindow::cancelRecall()
{
    QString refusal;  // nothing runs any more: the outcome is on its way
    (void)m_salvos.cancelRecall(QString(), QString::fromLatin1(kOrigin), &refusal);
}

void SalvosWindow::onStarted(const QString& salvo, int takes)
{
    // At least 1, for a recall with no takes would otherwise turn the bar into a busy one.
    m_progress->setRange(0, std::max(takes, 1));
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    m_cancel->setEnabled(true);
    // The lines of an earlier comparison or recall would be read as belonging to this one.
    m_details->clear();
    m_outcome->setText(
        QStringLiteral("Recalling the salvo %1: %2 takes…").arg(quotedSalvo(salvo)).arg(takes));
    updateActions();
}

void SalvosWindow::onProgress(int done, int planned, int output)
{
    m_progress->setRange(0, std::max(planned, 1));
    // With nothing planned the range is 0 to 1, and the value 1 shows the bar full instead of
    // empty.
    m_progress->setValue(planned == 0 ? 1 : done);
    // done counts the takes already finished, so with 2 of 5 done the text says "take 3 of 5".
    // Without an output number the text before is left standing.
    if (output > 0)
        m_outcome->setText(QStringLiteral("Recalling the salvo %1: take %2 of %3, output %4…")
                               .arg(quotedSalvo(m_salvos.recaller().salvoName()))
                               .arg(done + 1)
                               .arg(planned)
                               .arg(output));
}

// Puts each missed output on its own line, with its label, the reason and any further text in
// brackets, then sums up. With 14 of 16 reached and two missed, the text says "14 of 16 outputs
// reached the salvo" and ends "2 did not (listed below)"; a cancelled recall has its count of
// takes in between.
void SalvosWindow::onFinished(const SalvoRecall::Outcome& outcome)
{
    m_cancel->setEnabled(false);
    m_details->clear();
    for (const SalvoRecall::Missed& m : outcome.missed) {
        QString line = QStringLiteral("output %1").arg(m.output);
        const QString label = outputLabel(m.output);
        if (!label.isEmpty()) line += QLatin1Char(' ') + label;
        line += QStringLiteral(": ") + SalvoRecall::whyText(m.why);
        if (!m.text.isEmpty()) line += QStringLiteral(" (") + m.text + QLatin1Char(')');
        m_details->addItem(line);
    }
    QString text = QStringLiteral("%1 of %2 outputs reached the salvo %3")
                       .arg(outcome.reached.size())
                       .arg(outcome.outputs)
                       .arg(quotedSalvo(outcome.salvo));
    if (outcome.cancelled)
        text += QStringLiteral(" (cancelled after %1 of %2 takes)")
                    .arg(outcome.takesSent)
                    .arg(outcome.takesPlanned);
    text += outcome.missed.empty()
                ? QStringLiteral(".")
                : QStringLiteral("; %1 did not (listed below).").arg(outcome.missed.size());
    m_outcome->setText(text);
    // Recall is enabled again by what running() says, so the recaller must have stopped counting
    // itself as running when it sends this signal.
    updateActions();
}

void SalvosWindow::chooseExport()
{
    if (m_dialog) return;
    // The file name is joined to AppPath as it stands, so AppPath has to end in a separator.
    auto* d = new QFileDialog(window(), QStringLiteral("Export Salvos"),
                              m_host.system().m.AppPath + QStringLiteral("Salvos.csv"), kSalvoFileFilter);
    d->setObjectName(QStringLiteral("dlgExportSalvos"));
    d->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets .csv.
    d->setDefaultSuffix(QStringLiteral("csv"));
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTo(path); });
    showDialog(d);
}

void SalvosWindow::chooseImport()
{
    if (m_dialog) return;
    auto* d = new QFileDialog(window(), QStringLiteral("Import Salvos"), m_host.system().m.AppPath,
                              kSalvoFileFilter);
    d->setObjectName(QStringLiteral("dlgImportSalvos"));
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // Queued, because importFrom() may open a report dialog, and the file dialog should have
        // closed and given up its place in m_dialog first.
        QMetaObject::invokeMethod(
            this, [this, path] { importFrom(path); }, Qt::QueuedConnection);
    });
    showDialog(d);
}

bool SalvosWindow::exportTo(const QString& path)
{
    DbError err;
    if (!m_salvos.exportFile(path, &err)) {
        tell(ErrorText::errorLines(QStringLiteral("Error Exporting Salvos"), err.number, err.description),
             true);
        return false;
    }
    tell(QStringLiteral("The salvos were exported to %1.").arg(QFileInfo(path).fileName()), false);
    return true;
}

// Looks at the result in a fixed order: wrong lines, a file too large, a refusal, then a database
// or file error. The first that applies is reported and gives false; what is left is a success.
bool SalvosWindow::importFrom(const QString& path)
{
    const SalvosCsv::ImportResult r = m_salvos.importFile(path, QString::fromLatin1(kOrigin));
    const QString file = QFileInfo(path).fileName();
    if (!r.errors.empty()) {
        // Every wrong line listed (the first hundred), nothing changed.
        QStringList lines;
        for (const SalvosCsv::LineError& e : r.errors)
            lines << QStringLiteral("Line %1: %2").arg(e.line).arg(e.reason);
        if (r.unlisted > 0) lines << QStringLiteral("and %1 more").arg(r.unlisted);
        // The list of errors is capped and unlisted counts the rest: 100 listed and 20 unlisted
        // make 120 wrong lines.
        const qint64 wrong = static_cast<qint64>(r.errors.size()) + r.unlisted;
        auto* report = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Import Salvos"),
            QStringLiteral("Nothing was imported: %1 %2 of %3 %4 wrong. The salvos in use have not changed.")
                .arg(wrong)
                .arg(wrong == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                .arg(file)
                .arg(wrong == 1 ? QStringLiteral("is") : QStringLiteral("are")),
            QMessageBox::Ok, window());
        report->setObjectName(QStringLiteral("dlgSalvoImportReport"));
        // The box itself shows the first five lines; the whole list is behind its details button.
        report->setInformativeText(lines.mid(0, 5).join(QLatin1Char('\n')));
        report->setDetailedText(lines.join(QLatin1Char('\n')));
        showDialog(report);
        // Written directly and not through tell(), which would raise a second message beside the
        // report.
        m_outcome->setText(report->text());
        return false;
    }
    // A negative value means the size was no obstacle.
    if (r.tooLarge >= 0) {
        tell(QStringLiteral("%1 is larger than any salvo file (at most %2 MB); it was not read.")
                 .arg(file)
                 .arg(SalvosCsv::kMaxFileBytes >> 20),
             true);
        return false;
    }
    if (!r.refusal.isEmpty()) {
        tell(QStringLiteral("Nothing was imported: ") + r.refusal + QLatin1Char('.'), true);
        return false;
    }
    if (r.error.isSet()) {
        tell(ErrorText::errorLines(QStringLiteral("Error Importing Salvos"), r.error.number,
                                   r.error.description),
             true);
        return false;
    }
    // A file that matches the stored salvos also counts as a success and returns true, with its
    // own wording instead of "0 salvos".
    tell(r.changedSalvos == 0
             ? QStringLiteral("%1 holds the salvos as they are; nothing changed.").arg(file)
             : QStringLiteral("%1 salvos were imported from %2.").arg(r.changedSalvos).arg(file),
         false);
    return true;
}
