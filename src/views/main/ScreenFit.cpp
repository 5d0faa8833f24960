/*
 * Corrects a window's place and size through an event filter on it. Showing the window, and each
 * move or resize within kSettleMs after that, posts a fitNow(), which measures the window with its
 * frame and changes it only where the fitted rectangle differs. If a fit shrinks the window, the
 * followed area's next resize triggers the refit callback.
 */
#include "views/main/ScreenFit.h"

#include "core/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

ScreenFit::ScreenFit(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void ScreenFit::fitNow()
{
    const QScreen* screen = m_window->screen();
    if (screen == nullptr || m_window->isMaximized() || m_window->isFullScreen() || m_window->isMinimized())
        return;
    const QRect available = screen->availableGeometry();
    // pos() is the frame's corner; the frame adds what the window manager
    // draws around the window (nothing until it has drawn it).
    const QRect frame = m_window->frameGeometry();
    const QRect inner = m_window->geometry();
    // A window of 800x600 in a frame of 810x630 gives 10x30 extra, which is taken off again before
    // resize(), as that takes the inner size.
    const QSize extra = frame.size() - inner.size();
    const QRect outer(m_window->pos(), m_window->size() + extra);
    const QRect fit = WindowPlacement::fitted(outer, available);
    if (fit == outer) return;
    if (fit.size() != outer.size()) {
        // Set before resize(), which may deliver the area's resize event straight away.
        m_refitPending = m_area != nullptr;
        m_window->resize(fit.size() - extra);
    }
    if (fit.topLeft() != outer.topLeft()) m_window->move(fit.topLeft());
}

void ScreenFit::followArea(QWidget* area, std::function<void()> refit)
{
    m_area = area;
    m_refit = std::move(refit);
    area->installEventFilter(this);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area && event->type() == QEvent::Resize && m_refitPending) {
        m_refitPending = false;
        // Posted, so that the area has handled its new size before refit runs.
        QTimer::singleShot(0, this, [this] {
            if (m_refit) m_refit();
        });
    }
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown.start();
            QTimer::singleShot(0, this, &ScreenFit::fitNow);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The frame arrives a little after the window is shown.
            if (m_shown.isValid() && m_shown.elapsed() < kSettleMs)
                QTimer::singleShot(0, this, &ScreenFit::fitNow);
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}
