/*
 * Lists the backups and hands the chosen one to a restore action after a confirmation. The rows
 * stand in the order of m_backups, and both select() and askToRestore() use a row number as an
 * index into it, so the list must not be sorted or filtered on its own. The current row decides
 * whether Restore is enabled. The button and a double click both lead to askToRestore(), and only
 * its confirmation accepts the dialog and runs m_action.
 */
#include "views/dialogs/FrmRestore.h"

#include "core/ErrorText.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

FrmRestore::FrmRestore(std::vector<Backups::Entry> backups, RestoreAction restore, QWidget* parent)
    : QDialog(parent), m_backups(std::move(backups)), m_action(std::move(restore))
{
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("Restore Configuration"));

    auto* layout = new QVBoxLayout(this);
    // The member is asked, not the parameter, which has been moved from by now.
    m_intro = new QLabel(
        m_backups.empty()
            ? QStringLiteral("There are no backups yet. One is made before each retrieve, label import, "
                             "restore or opened configuration, and of the saved configuration at each exit.")
            : QStringLiteral("Choose the configuration to go back to. It replaces the configuration in use, "
                             "which is kept as a backup first, so a restore can be undone."),
        this);
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstBackups"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setHeaderLabels(
        {QStringLiteral("Date and Time"), QStringLiteral("Made"), QStringLiteral("Size")});
    // Each item is appended to the list as it is made, which keeps row i equal to m_backups[i].
    for (const Backups::Entry& e : m_backups) {
        auto* item =
            new QTreeWidgetItem(m_list, {madeText(e.made), Backups::reasonText(e.reason), sizeText(e.size)});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The path is not shown in a column, so the tooltip tells apart backups with the same
        // time.
        item->setToolTip(0, e.path);
    }
    // The middle column takes the spare width; the last one would otherwise stretch and pull the
    // sizes away from their text.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_list->setMinimumSize(520, 260);
    layout->addWidget(m_list, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("&Restore…"), QDialogButtonBox::AcceptRole);
    m_restore->setObjectName(QStringLiteral("cmdRestore"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("cmdClose"));
    layout->addWidget(buttons);

    // Starts disabled and is switched by the current row, so with no backups it stays that way.
    m_restore->setEnabled(false);
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { m_restore->setEnabled(current != nullptr); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &FrmRestore::askToRestore);
    // The Restore button asks first; only the confirmation closes the dialog.
    disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
    connect(m_restore, &QPushButton::clicked, this, &FrmRestore::askToRestore);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Comes after the connections above, so that choosing the first row also enables Restore.
    if (!m_backups.empty()) m_list->setCurrentItem(m_list->topLevelItem(0));
}

// Paths are compared as files, so two spellings of the same file can match. A path that is not in
// the list leaves the current row as it was.
void FrmRestore::select(const QString& path)
{
    for (size_t i = 0; i < m_backups.size(); ++i) {
        if (QFileInfo(m_backups[i].path) == QFileInfo(path))
            m_list->setCurrentItem(m_list->topLevelItem(static_cast<int>(i)));
    }
}

QString FrmRestore::madeText(const QDateTime& made)
{
    return made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rounds up to whole KB, so a small file does not show as 0: 1 byte gives 1 KB, 1024 give 1 KB and
// 1025 give 2 KB. The English locale groups the digits the same way on every computer, as in
// "2,000 KB".
QString FrmRestore::sizeText(qint64 bytes)
{
    return QLocale(QLocale::English).toString((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

QString FrmRestore::confirmationText(const Backups::Entry& entry)
{
    QString made = Backups::reasonText(entry.reason);
    // The reason stands in brackets in mid-sentence, so its first letter is made small; an empty
    // text has no first letter to change.
    if (!made.isEmpty()) made[0] = made[0].toLower();
    return QStringLiteral("Restore the configuration backed up on %1 (%2)?").arg(madeText(entry.made), made) +
           ErrorText::CR + ErrorText::CR +
           QStringLiteral(
               "It replaces the configuration in use: every station label, input label, button "
               "program, opto, relay assignment and crosspoint inhibit.") +
           ErrorText::CR + ErrorText::CR +
           QStringLiteral(
               "The configuration in use is kept as a backup first, so this restore can be undone.");
}

// Only the introduction changes; the list, the selection and the confirmation text stay as they
// are.
void FrmRestore::setNoConfigurationInUse()
{
    if (m_backups.empty()) return;  // the text for no backups holds as it is
    m_intro->setText(QStringLiteral(
        "The program runs without its configuration database. Choose the configuration to go back "
        "to: it becomes the configuration database, and the file it replaces is kept as a backup "
        "first."));
}

void FrmRestore::askToRestore()
{
    // Gives -1 when no row is current, which the next line turns away together with a second
    // request while a confirmation is still open.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= static_cast<int>(m_backups.size()) || m_confirm) return;
    // A copy, because the answer comes later, after this method has returned; the restore then
    // uses the entry that was named in the question even if the current row has changed.
    const Backups::Entry entry = m_backups[static_cast<size_t>(row)];
    QString text = confirmationText(entry);
    // The confirmation text breaks its lines with CR, while the message box needs newlines.
    text.replace(ErrorText::CR, QLatin1Char('\n'));
    m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Restore Configuration"), text,
                                QMessageBox::NoButton, this);
    m_confirm->setObjectName(QStringLiteral("msgConfirmRestore"));
    QPushButton* yes = m_confirm->addButton(QStringLiteral("&Restore"), QMessageBox::AcceptRole);
    m_confirm->addButton(QMessageBox::Cancel);
    // Enter pressed without reading must not replace the configuration, so Cancel is the default.
    m_confirm->setDefaultButton(QMessageBox::Cancel);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirm, &QMessageBox::finished, this, [this, yes, entry] {
        // Cancel, Escape or closing the question ends here and leaves the list open for another
        // choice.
        if (m_confirm == nullptr || m_confirm->clickedButton() != yes) return;
        // The dialog is accepted before the action starts, so the list is no longer open while the
        // restore runs.
        accept();
        if (m_action) m_action(entry);
    });
    // open() returns at once; the rest happens in the finished handler above.
    m_confirm->open();
}
