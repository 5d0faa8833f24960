#pragma once

#include <QObject>
#include <QString>

class QDialog;
class QWidget;
class Salvos;
struct System;

// Import CSV… and Export CSV… of the Salvos window: every salvo to a CSV
// file, and the salvos of one back in. An import with a wrong line lists
// every wrong line (the first hundred) and changes nothing. The file
// dialogs and the report are handed to the window, which shows one at a
// time.
class SalvoFileTransfer final : public QObject {
    Q_OBJECT
public:
    // The dialogs are made over `owner`'s window.
    SalvoFileTransfer(Salvos& salvos, const System& sys, QWidget* owner);
    Q_DISABLE_COPY_MOVE(SalvoFileTransfer)

    void chooseImport();
    void chooseExport();
    bool exportTo(const QString& path);
    bool importFrom(const QString& path);

signals:
    void dialogMade(QDialog* dialog);
    // What the transfer did; `problem`: it failed, and a box says so too.
    void told(const QString& text, bool problem);

private:
    Salvos& m_salvos;
    const System& m_sys;
    QWidget* m_owner;
};
