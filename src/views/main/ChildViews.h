#pragma once

#include "core/WindowPlacement.h"

#include <QString>

#include <span>

class QWidget;
class ViewHost;

// The MDI child views of the main window, one row each: everything the main
// window needs to make a view, name it, place it and offer it in the Window
// menu. A new view is its folder under views/ and one row in ChildViews.cpp.
struct ChildView {
    const char* name;                         // the window's name ("frmXmap"), as isViewOpen asks for it
    const char* placement;                    // the prefix of its placement keys ("Xmap": "XmapLeft", ...)
    WindowPlacement::Twips defaultPlacement;  // where it opens until it has been closed once
    const char* command;                      // its Window menu command ("ID_XpointMap")
    const char* caption;                      // that command's caption ("Xpoint Map")
    QWidget* (*make)(ViewHost& host);         // a new view of the run
};

// In the order start-up opens them, which is also their order in the Window
// menu; around a retrieve they close the other way round.
std::span<const ChildView> childViews();
// The row of the view named `name` (any case), or null.
const ChildView* childViewNamed(const QString& name);
// The row whose placement keys start with `placement`, or null.
const ChildView* childViewPlacedAs(const QString& placement);
