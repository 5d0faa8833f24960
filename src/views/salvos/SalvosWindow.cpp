/*
 * Wires the parts of one window together and routes what they report. A click on a toolbar action
 * runs a command method, which hands the work to the list, the recall panel or the file transfer.
 * Results come back as signals: told goes to tell(), dialogMade to showDialog(), and
 * Salvos::changed refills the list through reload(). The name the editor shows is the one record
 * of which salvo is chosen, and the commands on a salvo read it there. While m_dialog is set, the
 * commands that open a dialog do nothing.
 */
#include "views/salvos/SalvosWindow.h"

#include "control/Salvos.h"
#include "core/System.h"
#include "core/Ui.h"
#include "views/common/ModalDialog.h"
#include "views/common/ViewHost.h"
#include "views/salvos/SalvoFileTransfer.h"
#include "views/salvos/SalvoList.h"
#include "views/salvos/SalvoRecallPanel.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

// Both references are kept, so salvos and host must outlive the window.
SalvosWindow::SalvosWindow(Salvos& salvos, ViewHost& host, Selection selection, QWidget* parent)
    : QWidget(parent), m_salvos(salvos), m_host(host), m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("frmSalvos"));
    setWindowTitle(QString::fromLatin1(kSalvosTitle));

    // Recall and Compare keep their places at the start, whatever the
    // width: a bar of their own that never folds into the overflow, so a
    // click from habit never lands on another command. The rest may fold.
    auto* show = new QToolBar(this);
    show->setObjectName(QStringLiteral("tbSalvoRecall"));
    show->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tbSalvos"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The key becomes the action's object name, by which action() finds it again. updateActions()
    // uses what it finds without a null check, so the actions it names must be added here.
    const auto add = [&](QToolBar* bar, const QString& text, const char* key, void (SalvosWindow::*run)()) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(key));
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    };
    add(show, QStringLiteral("&Recall"), kRecall, &SalvosWindow::recall);
    add(show, QStringLiteral("&Compare"), kCompare, &SalvosWindow::compare);
    // Measured once both actions are in the bar, since the size hint depends on them.
    show->setMinimumWidth(show->sizeHint().width());
    show->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    add(tools, QStringLiteral("&Save Current Map As Salvo…"), kSave, &SalvosWindow::chooseSave);
    add(tools, QStringLiteral("Re&name…"), kRename, &SalvosWindow::chooseRename);
    add(tools, QStringLiteral("&Delete"), kDelete, &SalvosWindow::chooseDelete);
    tools->addSeparator();
    add(tools, QStringLiteral("&Import CSV…"), kImport, &SalvosWindow::chooseImport);
    add(tools, QStringLiteral("&Export CSV…"), kExport, &SalvosWindow::chooseExport);
    // Its width is what the dock offers, never more: the commands that do
    // not fit fold into the overflow instead of widening the main window.
    tools->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tools->setMinimumWidth(0);
    auto* bars = new QHBoxLayout;
    bars->setContentsMargins(0, 0, 0, 0);
    bars->addWidget(show);
    bars->addWidget(tools, 1);

    const System& sys = host.system();
    m_list = new SalvoList(salvos, sys, this);
    m_editor = new SalvoEditor(salvos, sys, this);
    auto* split = new QSplitter(this);
    split->addWidget(m_list);
    split->addWidget(m_editor);
    split->setStretchFactor(1, 3);
    m_recall = new SalvoRecallPanel(salvos, sys, this);
    m_files = new SalvoFileTransfer(salvos, sys, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bars);
    layout->addWidget(split, 1);
    layout->addWidget(m_recall);

    connect(m_list, &SalvoList::chosen, this, &SalvosWindow::choose);
    connect(m_list, &SalvoList::dialogMade, this, &SalvosWindow::showDialog);
    connect(m_files, &SalvoFileTransfer::dialogMade, this, &SalvosWindow::showDialog);
    connect(m_list, &SalvoList::told, this, &SalvosWindow::tell);
    connect(m_editor, &SalvoEditor::told, this, &SalvosWindow::tell);
    connect(m_recall, &SalvoRecallPanel::told, this, &SalvosWindow::tell);
    connect(m_files, &SalvoFileTransfer::told, this, &SalvosWindow::tell);
    connect(m_recall, &SalvoRecallPanel::recallChanged, this, &SalvosWindow::updateActions);
    connect(&m_salvos, &Salvos::changed, this, &SalvosWindow::reload);
    // Comes last: it needs the parts, the actions and the connections, through which a selection
    // in the list reaches choose().
    reload();
}

SalvosWindow::~SalvosWindow()
{
    // The dialog goes while the parts that may have made it still exist, as QWidget deletes its
    // children only after this body. The QPointer is null if the dialog is already gone.
    if (QDialog* d = m_dialog) delete d;
}

QAction* SalvosWindow::action(const char* key) const { return findChild<QAction*>(QString::fromLatin1(key)); }
QListWidget* SalvosWindow::list() const { return m_list; }
QString SalvosWindow::listMark(int row) const { return m_list->markOf(row); }
QTableWidget* SalvosWindow::grid() const { return m_editor->grid(); }
QLineEdit* SalvosWindow::noteEdit() const { return m_editor->noteEdit(); }
QPushButton* SalvosWindow::storeButton() const { return m_editor->storeButton(); }
QProgressBar* SalvosWindow::progressBar() const { return m_recall->progressBar(); }
QPushButton* SalvosWindow::cancelButton() const { return m_recall->cancelButton(); }
QLabel* SalvosWindow::outcomeLabel() const { return m_recall->outcomeLabel(); }
QListWidget* SalvosWindow::details() const { return m_recall->details(); }
QDialog* SalvosWindow::dialog() const { return m_dialog.data(); }

QString SalvosWindow::currentName() const { return m_editor->shownName(); }

void SalvosWindow::selectSalvo(const QString& name) { m_list->select(name); }

// Calling an empty std::function would throw, so a window made without one reports no outputs
// selected.
QList<int> SalvosWindow::selectedOutputs() const { return m_selection ? m_selection() : QList<int>{}; }

void SalvosWindow::reload()
{
    // Taken before the refill, because clearing the editor below loses the name.
    const QString keep = m_editor->shownName();
    DbError err;
    m_list->fill(m_salvos.list(&err));
    m_editor->showSalvo({});
    m_list->select(keep);
    // When the salvo shown before is gone, say "News" was deleted, no row is current and the first
    // one is taken.
    if (m_list->currentRow() < 0 && m_list->count() > 0) m_list->setCurrentRow(0);
    // Needed even if no selection follows: with an empty list the editor stays cleared, and
    // Rename, Delete, Compare and Recall must go off.
    updateActions();
}

void SalvosWindow::choose(const QString& name)
{
    Salvo s;
    // The salvo is looked up afresh by name; one no longer found clears the editor, which also
    // leaves no salvo chosen for the commands.
    if (m_salvos.find(name, &s))
        m_editor->showSalvo(s);
    else
        m_editor->showSalvo({});
    updateActions();
}

void SalvosWindow::updateActions()
{
    const bool chosen = !m_editor->shownName().isEmpty();
    const bool recalling = m_salvos.recaller().running();
    for (const char* key : {kRename, kDelete, kCompare}) action(key)->setEnabled(chosen);
    // Recall also waits for a running recall to end; recallChanged brings control back here to
    // enable it again.
    action(kRecall)->setEnabled(chosen && !recalling);
}

void SalvosWindow::tell(const QString& text, bool problem)
{
    // Only a problem raises a box, and only where there is a Ui to show it; the outcome line gets
    // the text either way.
    if (problem && m_host.system().ui != nullptr)
        m_host.system().ui->showMessage(QString::fromLatin1(kSalvosTitle), Ui::Icon::Exclamation, text);
    m_recall->showOutcome(text);
}

void SalvosWindow::showDialog(QDialog* dialog)
{
    // Set before the dialog is shown, so a command run meanwhile finds it. The QPointer clears
    // itself when the dialog is destroyed, which lets the next command open one.
    m_dialog = dialog;
    ShowModalDialog(dialog, this);
}

// ---- the commands: one dialog at a time, each on the salvo chosen

void SalvosWindow::chooseSave()
{
    // Saving needs no salvo chosen, only that no dialog is up. The outputs are read at this
    // moment, so a later change of selection in the crosspoint view does not alter the list handed
    // over.
    if (!m_dialog) m_list->chooseSave(selectedOutputs());
}

void SalvosWindow::saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace)
{
    m_list->saveLive(name, note, outputs, replace);
}

void SalvosWindow::chooseRename()
{
    if (!m_dialog && !currentName().isEmpty()) m_list->chooseRename(currentName());
}

void SalvosWindow::chooseDelete()
{
    if (!m_dialog && !currentName().isEmpty()) m_list->chooseDelete(currentName());
}

void SalvosWindow::storeEdits() { m_editor->storeEdits(); }
void SalvosWindow::addOutput() { m_editor->addOutput(); }
void SalvosWindow::removeOutput() { m_editor->removeOutput(); }
// Compare and Recall take the name the editor shows; updateActions() disables their toolbar
// actions while it is empty.
void SalvosWindow::compare() { m_recall->compare(currentName()); }
void SalvosWindow::recall() { m_recall->recall(currentName()); }
void SalvosWindow::cancelRecall() { m_recall->cancelRecall(); }

void SalvosWindow::chooseImport()
{
    if (!m_dialog) m_files->chooseImport();
}

void SalvosWindow::chooseExport()
{
    if (!m_dialog) m_files->chooseExport();
}

// These two take the path directly and so skip the check for an open dialog.
bool SalvosWindow::exportTo(const QString& path) { return m_files->exportTo(path); }
bool SalvosWindow::importFrom(const QString& path) { return m_files->importFrom(path); }
