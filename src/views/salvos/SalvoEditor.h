#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class Salvos;
struct Salvo;
struct SalvoOutput;
struct System;

// The salvo chosen in the list, edited in a small grid: its name and size,
// its note, and one row per output it covers (the output, its label, Listen
// or Priority, the inputs it hears), with Add Output, Remove Output and
// Store. Store checks every cell first and stores nothing while one is wrong.
class SalvoEditor final : public QWidget {
    Q_OBJECT
public:
    enum Column { Output, Label, Mode, Inputs, ColumnCount };

    SalvoEditor(Salvos& salvos, const System& sys, QWidget* parent);
    Q_DISABLE_COPY_MOVE(SalvoEditor)

    // Shows `salvo` as stored (none: its name is empty, and the note and
    // the buttons are disabled).
    void showSalvo(const Salvo& salvo);
    // The salvo shown, by its stored name ("" for none).
    QString shownName() const { return m_shown; }

    void addOutput();
    void removeOutput();
    void storeEdits();

    QTableWidget* grid() const { return m_grid; }
    QLineEdit* noteEdit() const { return m_note; }
    QPushButton* storeButton() const { return m_store; }

signals:
    // What Store did; `problem`: it failed, and a box says so too.
    void told(const QString& text, bool problem);

private:
    void addRow(int output, const SalvoOutput& o);
    // The grid and the note as a salvo; `problem` set when a cell is wrong.
    Salvo edited(QString* problem) const;

    Salvos& m_salvos;
    const System& m_sys;
    QLabel* m_title = nullptr;
    QLineEdit* m_note = nullptr;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_store = nullptr;
    QString m_shown;  // the salvo in the grid, as stored
};
