#pragma once

class FrmXmap;
class QToolBar;

// The toolbar of the crosspoint map view: its tools in band order with their
// keys, captions (with access keys) and descriptions, and the "ID_Listen"
// tool that is defined with them but not shown.
namespace XmapTools {

// Builds the toolbar as a child of `view`. Every tool is a QAction that is a
// direct child of `view`, named by its key and carrying it as data, and
// connected to the view's command of that tool; its access key works while
// the focus is in the view.
QToolBar* build(FrmXmap& view);

}  // namespace XmapTools
