// The views of the main window: the three MDI child views, the input level
// view and the refreshes the serial side asks of them. Each view has its own
// entries below (its factory, its commands, its refresh forwarding), so a
// view joins the main window here and nowhere else.
#include "views/main/FrmMain.h"

#include "app/Runtime.h"
#include "core/System.h"
#include "core/WindowPlacement.h"
#include "views/buttons/FrmButtons.h"
#include "views/labels/FrmAlphas.h"
#include "views/levels/FrmInptLevel.h"
#include "views/xmap/FrmXmap.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShowEvent>
#include <QVBoxLayout>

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

// A modal frame for a view that is a plain widget.
class ModalFrame final : public QDialog {
public:
    ModalFrame(QWidget* view, QWidget* parent) : QDialog(parent)
    {
        setObjectName(view->objectName());
        setWindowTitle(view->windowTitle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }
};

}  // namespace

FrmMain::ChildSpec FrmMain::spec(Child which)
{
    switch (which) {
    case Child::Buttons: return {"frmButtons", "Butns"};
    case Child::Alphas: return {"frmAlphas", "Alphas"};
    case Child::Xmap: break;
    }
    return {"frmXmap", "Xmap"};
}

// ---- The factories: one line per view (a factory that makes nothing leaves
// its command harmless).
void FrmMain::registerChildFactories()
{
    setChildFactory(Child::Buttons, [this] { return new FrmButtons(*this); });
    setChildFactory(Child::Alphas, [this] { return new FrmAlphas(*this); });
    setChildFactory(Child::Xmap, [this] { return new FrmXmap(*this); });
    setLevelFactory([this] { return new FrmInptLevel(*this); });
}

void FrmMain::setChildFactory(Child which, ChildFactory factory)
{
    m_factories[static_cast<size_t>(which)] = std::move(factory);
}

QDialog* FrmMain::createLevelView()
{
    QWidget* view = m_levelFactory ? m_levelFactory() : nullptr;
    if (view == nullptr) return nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(view)) {
        dialog->setParent(this, dialog->windowFlags());
        return dialog;
    }
    return new ModalFrame(view, this);
}

// ---- The commands of the views.
void FrmMain::registerViewCommands()
{
    registerChildFactories();
    m_commands.insert(QStringLiteral("ID_XpointMap"), [this] { showChild(Child::Xmap); });
    m_commands.insert(QStringLiteral("ID_StationAlphas"), [this] { showChild(Child::Alphas); });
    m_commands.insert(QStringLiteral("ID_ButtonProgramming"), [this] { showChild(Child::Buttons); });
    m_commands.insert(QStringLiteral("ID_SourceLevelControl"), [this] { showLevelView(); });
    m_commands.insert(QStringLiteral("ID_ViewSourcelevelControl"), [this] { showLevelView(); });
}

// ---- The views' refreshes asked for by the serial side.
// ---- The views as the other views see them (null while closed).
FrmXmap* FrmMain::xmapView() { return qobject_cast<FrmXmap*>(childView(Child::Xmap)); }
FrmButtons* FrmMain::buttonsView() { return qobject_cast<FrmButtons*>(childView(Child::Buttons)); }
FrmAlphas* FrmMain::alphasView() { return qobject_cast<FrmAlphas*>(childView(Child::Alphas)); }
FrmInptLevel* FrmMain::levelView() { return qobject_cast<FrmInptLevel*>(m_level.data()); }

// ---------------------------------------------------------------------------
// MDI child handling, common to every child view.

QMdiSubWindow* FrmMain::childWindow(Child which) const
{
    return m_children[static_cast<size_t>(which)].data();
}

QWidget* FrmMain::childView(Child which) const
{
    QMdiSubWindow* w = childWindow(which);
    return w != nullptr ? w->widget() : nullptr;
}

QMdiSubWindow* FrmMain::buildChild(Child which)
{
    if (QMdiSubWindow* w = childWindow(which)) return w;
    const ChildFactory& make = m_factories[static_cast<size_t>(which)];
    QWidget* view = make ? make() : nullptr;
    if (view == nullptr) return nullptr;
    const ChildSpec s = spec(which);
    auto* frame = new ChildWindow(
        m_rt.system().placementFile, QString::fromLatin1(s.prefix),
        [this, which] { m_children[static_cast<size_t>(which)] = nullptr; }, m_mdi);
    frame->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("Window"));
    if (view->objectName().isEmpty()) view->setObjectName(QString::fromLatin1(s.name));
    frame->setWidget(view);
    frame->setWindowTitle(view->windowTitle());
    m_mdi->addSubWindow(frame);
    frame->hide();  // until showChild
    m_children[static_cast<size_t>(which)] = frame;
    return frame;
}

void FrmMain::showChild(Child which)
{
    QMdiSubWindow* w = childWindow(which);
    const bool opening = w == nullptr || w->isHidden();
    if (w == nullptr) w = buildChild(which);
    if (w == nullptr) return;
    if (opening) {
        // A view opens where it was when it last closed.
        w->showNormal();
        placeChildFromStore(which);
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

void FrmMain::placeChildFromStore(Child which)
{
    if (QMdiSubWindow* w = childWindow(which)) {
        const QRect r = WindowPlacement::toPixels(
            WindowPlacement::read(m_rt.system().placementFile, QString::fromLatin1(spec(which).prefix)));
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
    if (QMdiSubWindow* w = frameOf(view)) {
        w->setGeometry(
            fitInArea(WindowPlacement::toPixels(WindowPlacement::read(m_rt.system().placementFile, prefix))));
    }
}

void FrmMain::saveChildPlacement(QWidget* view, const QString& prefix)
{
    QMdiSubWindow* w = frameOf(view);
    if (w == nullptr || w->isMinimized()) return;
    if (const auto* child = dynamic_cast<const ChildWindow*>(w); child != nullptr && !child->placed()) return;
    WindowPlacement::write(m_rt.system().placementFile, prefix, WindowPlacement::fromPixels(w->geometry()));
}
