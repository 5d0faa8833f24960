#pragma once

#include "db/Backups.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

// frmRestore, "Restore Configuration": the backups of the configuration,
// newest first, with the date and time each was made, what made it and its
// size. Restore asks for a confirmation that names what will be replaced,
// then hands the chosen backup to `restore` and closes.
class FrmRestore final : public QDialog {
    Q_OBJECT
public:
    using RestoreAction = std::function<void(const Backups::Entry&)>;
    FrmRestore(std::vector<Backups::Entry> backups, RestoreAction restore, QWidget* parent = nullptr);

    // "2024-05-13 14:03:22": the date and time a backup was made, as listed.
    static QString madeText(const QDateTime& made);
    static QString sizeText(qint64 bytes);
    // The confirmation's question for `entry`, CR breaking its lines.
    static QString confirmationText(const Backups::Entry& entry);

    QTreeWidget* list() const { return m_list; }
    QPushButton* restoreButton() const { return m_restore; }
    // The confirmation while it is shown (null otherwise).
    QMessageBox* confirmation() const { return m_confirm; }
    // Asks to restore the selected backup (the Restore button).
    void askToRestore();
    // The run has no configuration database (its master was refused): the
    // backup chosen becomes the master.
    void setNoConfigurationInUse();
    QLabel* intro() const { return m_intro; }
    // Makes the backup at `path` the selected one, when it is listed.
    void select(const QString& path);

private:
    std::vector<Backups::Entry> m_backups;
    RestoreAction m_action;
    QLabel* m_intro = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_restore = nullptr;
    QPointer<QMessageBox> m_confirm;
};
