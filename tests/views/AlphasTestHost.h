#pragma once

#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/StartUpState.h"
#include "support/TestFolder.h"
#include "views/ViewHost.h"

#include <QStringList>

#include <gtest/gtest.h>

// The main window as the labels and level views see it: a System in a fresh
// program folder with a new database opened as start-up opens it, the counts
// start-up sets, every gain at its start-up value, a recording Ui and a fake
// serial port that is open.
class TestViewHost final : public ViewHost {
public:
    TestViewHost()
    {
        sys.ui = &ui;
        ui.watch(sys);
        sys.port = &port;
        sys.m.AppPath = folder.path();
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        applyStartUpCounts(sys.m);
        port.open(QStringLiteral("/dev/fake"));
        opened = OpenConfigDatabase(sys, db);
    }

    System& system() override { return sys; }
    SwitcherLink& link() override { return m_link; }
    void runCommand(const QString& key) override { commands << key; }
    void showDownloadDialog() override { ++downloadDialogs; }
    FrmXmap* xmapView() override { return xmap; }
    FrmButtons* buttonsView() override { return buttons; }
    FrmAlphas* alphasView() override { return alphas; }
    FrmInptLevel* levelView() override { return level; }
    void placeChild(QWidget*, const QString& prefix) override { placed << prefix; }
    void saveChildPlacement(QWidget*, const QString& prefix) override { saved << prefix; }

    TestFolder folder;
    RecordingUi ui;
    FakeSerialPort port;
    System sys;
    ConfigDatabase db{folder.path()};
    bool opened = false;

    QStringList commands;
    int downloadDialogs = 0;
    QStringList placed;
    QStringList saved;
    FrmXmap* xmap = nullptr;
    FrmButtons* buttons = nullptr;
    FrmAlphas* alphas = nullptr;
    FrmInptLevel* level = nullptr;

private:
    SwitcherLink m_link{sys};
};
