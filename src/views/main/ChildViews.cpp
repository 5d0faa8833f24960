// The registration table of the MDI child views: the one place that makes
// them. The main window opens, places and closes a view by its row; beyond
// this table it names a view's class only where it hands one to another
// part (FrmMainViews.cpp: xmapView, buttonsView, alphasView).
#include "views/main/ChildViews.h"

#include "views/buttons/FrmButtons.h"
#include "views/labels/FrmAlphas.h"
#include "views/xmap/FrmXmap.h"

#include <array>

namespace {

template <class View>
QWidget* make(ViewHost& host)
{
    return new View(host);
}

const std::array<ChildView, 3> kViews = {{
    {"frmButtons", FrmButtons::kPlacement, FrmButtons::kDefaultPlacement, "ID_ButtonProgramming",
     "Button Programming", &make<FrmButtons>},
    {"frmAlphas", FrmAlphas::kPlacement, FrmAlphas::kDefaultPlacement, "ID_StationAlphas", "Station Alphas",
     &make<FrmAlphas>},
    {"frmXmap", FrmXmap::kPlacement, FrmXmap::kDefaultPlacement, "ID_XpointMap", "Xpoint Map",
     &make<FrmXmap>},
}};

}  // namespace

std::span<const ChildView> childViews() { return kViews; }

const ChildView* childViewNamed(const QString& name)
{
    for (const ChildView& v : kViews) {
        if (name.compare(QLatin1String(v.name), Qt::CaseInsensitive) == 0) return &v;
    }
    return nullptr;
}

const ChildView* childViewPlacedAs(const QString& placement)
{
    for (const ChildView& v : kViews) {
        if (placement == QLatin1String(v.placement)) return &v;
    }
    return nullptr;
}
