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
    // Panel 1 of the main window's status bar.
    virtual void setStatusText(const QString& text) = 0;
    // A passing message in the status bar for a few seconds, over panel 1
    // (whose text stays as it is): the outcome of a send.
    virtual void showStatusMessage(const QString& text) { (void)text; }
    // True while a view whose name equals `name` (case-insensitive) is open.
    virtual bool isViewOpen(const QString& name) const = 0;

    // The live state and the senders' progress reach the views and the
    // sessions as the signals of System::live, not through here.
};
