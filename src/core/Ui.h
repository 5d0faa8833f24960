#pragma once

#include <QString>

// What the link, panel and database code may ask of the windows. The main
// window implements it; tests use a recorder. Message texts use CR (13) as the
// line break; only the message box implementation turns it into a newline.
class Ui {
public:
    enum class Icon { Critical, Exclamation, Information };

    virtual ~Ui() = default;

    // A message box with an OK button only. It never waits for the operator:
    // the call returns at once and the caller carries on (the link, the
    // panels and the decoder must not stop for a box). While a box of the
    // same title is open, a further message is gathered into it. `detail`
    // (optional) is one line naming what the message is about, listed in the
    // box's details, for example the crosspoint a warning concerns.
    virtual void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) = 0;
    void showMessage(const QString& title, Icon icon, const QString& text)
    {
        showMessage(title, icon, text, QString());
    }
    // A message raised by what the switcher sent, not by the operator's own
    // action (a synchronization warning, an inbound table that could not be
    // stored): it must never take the operator's hands, so the main window
    // lists it in its notice area instead of a box. Same text, title, icon
    // and detail as showMessage; where no notice area exists it is one.
    virtual void showNotice(const QString& title, Icon icon, const QString& text, const QString& detail)
    {
        showMessage(title, icon, text, detail);
    }
    void showNotice(const QString& title, Icon icon, const QString& text)
    {
        showNotice(title, icon, text, QString());
    }
    // Panel 1 of the main window's status bar.
    virtual void setStatusText(const QString& text) = 0;
    // A passing message in the status bar for a few seconds, over panel 1
    // (whose text stays as it is): the outcome of a send.
    virtual void showStatusMessage(const QString& text) { (void)text; }
    // A message that offers the way back to the backup at `backupPath`:
    // shown as showMessage shows it, with a button that opens the restore
    // list on that backup where the screen has one.
    virtual void offerRestore(const QString& title, const QString& text, const QString& backupPath)
    {
        (void)backupPath;
        showMessage(title, Icon::Information, text);
    }
    // True while a view whose name equals `name` (case-insensitive) is open.
    virtual bool isViewOpen(const QString& name) const = 0;

    // The live state and the senders' progress reach the views and the
    // sessions as the signals of System::live, not through here.
};
