// The views of the main window: the MDI child views of the registration
// table (views/main/ChildViews.cpp), made, placed, shown and closed by their
// row, and the views as the other views see them. Nothing here names a child
// view's class but those accessors.
#include "views/main/FrmMain.h"

#include "app/Runtime.h"
#include "core/System.h"
#include "core/WindowPlacement.h"
#include "views/buttons/FrmButtons.h"
#include "views/labels/FrmAlphas.h"
#include "views/main/ChildViews.h"
#include "views/xmap/FrmXmap.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShowEvent>

#include <functional>

namespace {

// The MDI frame of one child view. It saves the view's placement when it
// closes, unless it is minimised, and is released with the view.
class ChildWindow final : public QMdiSubWindow {
public:
    ChildWindow(QString store, QString prefix, std::function<void()> closed, QWidget* parent)
        : QMdiSubWindow(parent),
          m_store(std::move(store)),
          m_prefix(std::move(prefix)),
          m_closed(std::move(closed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }

    // A frame closed before it was ever shown (a view made in one step of
    // the reopening after a retrieve, then closed by the next retrieve) has
    // no placement of its own to keep.
    bool placed() const { return m_placed; }

protected:
    void showEvent(QShowEvent* event) override
    {
        m_placed = true;
        QMdiSubWindow::showEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        const bool minimised = isMinimized();
        const QRect placement = geometry();
        QMdiSubWindow::closeEvent(event);  // asks the view itself first
        if (!event->isAccepted()) return;
        if (!minimised && m_placed) {
            WindowPlacement::write(m_store, m_prefix, WindowPlacement::fromPixels(placement));
        }
        m_closed();  // the view counts as closed from now on, not from its deletion
    }

private:
    QString m_store;
    QString m_prefix;
    std::function<void()> m_closed;
    bool m_placed = false;
};

}  // namespace

void FrmMain::setChildFactory(const QString& name, ChildFactory factory)
{
    if (const ChildView* view = childViewNamed(name)) m_factories[indexOf(*view)] = std::move(factory);
}

size_t FrmMain::indexOf(const ChildView& view) { return static_cast<size_t>(&view - childViews().data()); }

// ---- The views as the other views see them (null while closed).
FrmXmap* FrmMain::xmapView() { return qobject_cast<FrmXmap*>(childView(QStringLiteral("frmXmap"))); }
FrmButtons* FrmMain::buttonsView()
{
    return qobject_cast<FrmButtons*>(childView(QStringLiteral("frmButtons")));
}
FrmAlphas* FrmMain::alphasView() { return qobject_cast<FrmAlphas*>(childView(QStringLiteral("frmAlphas"))); }

// ---------------------------------------------------------------------------
// MDI child handling, common to every child view.

QMdiSubWindow* FrmMain::childWindow(const ChildView& view) const { return m_children[indexOf(view)].data(); }

QMdiSubWindow* FrmMain::childWindow(const QString& name) const
{
    const ChildView* view = childViewNamed(name);
    return view != nullptr ? childWindow(*view) : nullptr;
}

QWidget* FrmMain::childView(const ChildView& view) const
{
    QMdiSubWindow* w = childWindow(view);
    return w != nullptr ? w->widget() : nullptr;
}

QWidget* FrmMain::childView(const QString& name) const
{
    QMdiSubWindow* w = childWindow(name);
    return w != nullptr ? w->widget() : nullptr;
}

QMdiSubWindow* FrmMain::buildChild(size_t child)
{
    if (QMdiSubWindow* w = m_children[child]) return w;
    const ChildView& row = childViews()[child];
    const ChildFactory& standIn = m_factories[child];
    QWidget* view = standIn ? standIn() : row.make(*this);
    if (view == nullptr) return nullptr;
    auto* frame = new ChildWindow(
        m_rt.system().placementFile, QString::fromLatin1(row.placement),
        [this, child] { m_children[child] = nullptr; }, m_mdi);
    frame->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Window"));
    if (view->objectName().isEmpty()) view->setObjectName(QString::fromLatin1(row.name));
    frame->setWidget(view);
    frame->setWindowTitle(view->windowTitle());
    m_mdi->addSubWindow(frame);
    frame->hide();  // until showChild
    m_children[child] = frame;
    return frame;
}

void FrmMain::showChild(const ChildView& view) { showChild(indexOf(view)); }

void FrmMain::showChild(size_t child)
{
    QMdiSubWindow* w = m_children[child];
    const bool opening = w == nullptr || w->isHidden();
    if (w == nullptr) w = buildChild(child);
    if (w == nullptr) return;
    if (opening) {
        // A view opens where it was when it last closed.
        w->showNormal();
        placeChildFromStore(child);
    }
    w->showNormal();
    m_mdi->setActiveSubWindow(w);
}

QRect FrmMain::fitInArea(const QRect& placement) const
{
    // A stored place that lies beyond the client area (saved in a larger
    // window, or on a larger screen) comes back within it, scroll bars or
    // not, so the view's title bar can be reached.
    return WindowPlacement::fitted(placement, m_mdi->viewport()->rect());
}

void FrmMain::refitChildren()
{
    for (QMdiSubWindow* w : m_mdi->subWindowList()) {
        if (w->isVisible() && !w->isMinimized() && !w->isMaximized())
            w->setGeometry(fitInArea(w->geometry()));
    }
}

void FrmMain::placeChildFromStore(size_t child)
{
    if (QMdiSubWindow* w = m_children[child]) {
        const ChildView& row = childViews()[child];
        const QRect r = WindowPlacement::toPixels(WindowPlacement::read(
            m_rt.system().placementFile, QString::fromLatin1(row.placement), row.defaultPlacement));
        w->setGeometry(fitInArea(r));
    }
}

namespace {

QMdiSubWindow* frameOf(QWidget* view)
{
    for (QWidget* w = view; w != nullptr; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub;
    }
    return nullptr;
}

}  // namespace

void FrmMain::placeChild(QWidget* view, const QString& prefix)
{
    const ChildView* row = childViewPlacedAs(prefix);
    QMdiSubWindow* w = frameOf(view);
    if (row == nullptr || w == nullptr) return;
    w->setGeometry(fitInArea(WindowPlacement::toPixels(
        WindowPlacement::read(m_rt.system().placementFile, prefix, row->defaultPlacement))));
}

void FrmMain::saveChildPlacement(QWidget* view, const QString& prefix)
{
    QMdiSubWindow* w = frameOf(view);
    if (w == nullptr || w->isMinimized()) return;
    if (const auto* child = dynamic_cast<const ChildWindow*>(w); child != nullptr && !child->placed()) return;
    WindowPlacement::write(m_rt.system().placementFile, prefix, WindowPlacement::fromPixels(w->geometry()));
}
