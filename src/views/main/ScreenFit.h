#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QWidget;

// Keeps a top-level window within the available geometry of its screen (the
// screen less the panels of the desktop): before it is shown, from its
// placement, and again once the window manager has given it its frame,
// which only then says how much room the title bar takes. A window the
// operator moves over an edge afterwards is left where it is.
class ScreenFit final : public QObject {
    Q_OBJECT
public:
    explicit ScreenFit(QWidget* window);

    // Moves the window onto its screen, and shrinks it, where it does not fit.
    void fitNow();
    // `refit` runs once `area` (the client area of a window whose child
    // windows were placed in it) has taken the size a fit gave it.
    void followArea(QWidget* area, std::function<void()> refit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kSettleMs = 3000;  // how long after showing the frame may still arrive

    QWidget* m_window;
    QElapsedTimer m_shown;
    QWidget* m_area = nullptr;
    std::function<void()> m_refit;
    bool m_refitPending = false;
};
