#pragma once

#include <QString>

// What the link, panel and database code may ask of the windows. The main
// window implements it; tests use a recorder. Message texts use CR (13) as the
// line break; only the message box implementation turns it into a newline.
class Ui {
public:
    enum class Icon { Critical, Exclamation, Information };

    virtual ~Ui() = default;

    // A modal message box with an OK button only.
    virtual void showMessage(const QString& title, Icon icon, const QString& text) = 0;
    // Panel 1 of the main window's status bar.
    virtual void setStatusText(const QString& text) = 0;
    // True while a view whose name equals `name` (case-insensitive) is open.
    virtual bool isViewOpen(const QString& name) const = 0;

    // Refreshes the serial side calls when live state changes.
    virtual void updateXmap(int output, int mode) = 0;  // crosspoint view, one output row
    virtual void updateGainMap() = 0;                    // input level view
    virtual void repaintTally() = 0;                     // output module tally lamps

    // Retrieve dialog list row (only called while RetrieveActive is true).
    virtual void retrieveStatus(const QString& message, int bytes, int status) = 0;
    // Download dialog progress tick (a no-op when no download dialog is open).
    virtual void downloadProgressTick() = 0;
};
