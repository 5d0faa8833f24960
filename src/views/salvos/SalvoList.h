#pragma once

#include <QList>
#include <QListWidget>
#include <QString>

#include <vector>

class QDialog;
class Salvos;
struct Salvo;
struct System;

// The salvos of the configuration in use by name, each with its size and
// note as its tip and, at its right, whether the live map matches it (a
// green "Live") or how many of its outputs differ ("3 differ"; "unknown" while
// the switcher's whole map is not known), kept as the map changes; and the
// commands on them: save the live map as a salvo
// (asking before one of the same name is replaced), rename and delete.
// The commands' dialogs are handed to the window, which shows one at a time.
class SalvoList final : public QListWidget {
    Q_OBJECT
public:
    SalvoList(Salvos& salvos, const System& sys, QWidget* parent);
    Q_DISABLE_COPY_MOVE(SalvoList)

    // Lists `all` without telling of the rows it passes on the way.
    void fill(const std::vector<Salvo>& all);
    // Makes the salvo named `name` (any case) the current one, if listed.
    void select(const QString& name);

    // The item data role that holds a row's differing outputs (0 live, -1
    // unknown), and the mark drawn for it.
    static constexpr int kDiffersRole = Qt::UserRole + 1;
    static QString markText(int differs);
    // The mark row `row` shows.
    QString markOf(int row) const;

    // Save Current Map As Salvo…: the dialog, offering `selected` (the
    // outputs selected in the crosspoint view).
    void chooseSave(const QList<int>& selected);
    // What follows the save dialog: stores the live map, or asks before
    // replacing a salvo of the same name.
    void saveLive(const QString& name, const QString& note, const QList<int>& outputs, bool replace);
    // Rename… and Delete of the salvo named `name`.
    void chooseRename(const QString& name);
    void chooseDelete(const QString& name);

signals:
    // The operator chose another salvo ("" for none).
    void chosen(const QString& name);
    void dialogMade(QDialog* dialog);
    // What a command did; `problem`: it failed, and a box says so too.
    void told(const QString& text, bool problem);

private:
    void showState(QListWidgetItem* item);

    Salvos& m_salvos;
    const System& m_sys;
    bool m_filling = false;
};
