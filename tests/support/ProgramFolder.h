#pragma once

#include "core/System.h"
#include "support/RecordingUi.h"
#include "support/TestFolder.h"

#include <QString>

// A program folder of its own for one test: the system's AppPath points at
// it and its messages are recorded.
struct ProgramFolder {
    TestFolder dir;
    RecordingUi ui;
    System sys;
    ProgramFolder()
    {
        sys.ui = &ui;
        ui.watch(sys);
        sys.m.AppPath = dir.path();
    }
    QString master() const { return dir.file(QStringLiteral("Tolk.mdb")); }
    QString working() const { return dir.file(QStringLiteral("WorkingDb.md$")); }
};
