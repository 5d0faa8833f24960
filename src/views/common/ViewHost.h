#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
struct System;
class SwitcherLink;
class OperatorCommands;
class Presets;
class PresetMode;
struct SendTable;
enum class DownloadKind : uint8_t;

// What a view may ask of the main window (frmMain implements it): the run's
// context, its commands by key, the modal download dialog and the
// placement of MDI children. A view never reaches another view: what one
// stores, the others hear of through System::changes.
class ViewHost {
public:
    virtual ~ViewHost() = default;

    virtual System& system() = 0;
    virtual SwitcherLink& link() = 0;
    // The operator commands with the switcher's rules; views call them and
    // show their outcomes.
    virtual OperatorCommands& operatorCommands() = 0;
    // Every actor's preset, the desk's among them, and the desk's Preset
    // mode: while it is on, the crosspoint map selects instead of taking.
    virtual Presets& presets() = 0;
    virtual PresetMode& presetMode() = 0;

    // Triggers the main window's command named `key` ("ID_KDTStatus",
    // "ID_SendData", ...) as its menu item would; false for a key that names
    // no command.
    virtual bool runCommand(const QString& key) = 0;
    // Shows frmDownProg modally for a download of `kind`.
    virtual void showDownloadDialog(DownloadKind kind) = 0;
    // A single-table send of a view's command `title` ("Send Alphas"):
    // OperatorCommands::send of `table` from `origin`. The main window asks
    // first while the switcher is not connected; this plain form sends at
    // once.
    virtual void sendTables(const QString& title, const SendTable& table, const QString& origin);

    // Places an MDI child view from its saved placement ("Xmap", "Butns",
    // "Alphas") and saves it again (nothing when the child is minimised).
    virtual void placeChild(QWidget* view, const QString& prefix) = 0;
    virtual void saveChildPlacement(QWidget* view, const QString& prefix) = 0;
};
