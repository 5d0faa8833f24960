#pragma once

#include "serial/LinkHealth.h"

#include <QFrame>
#include <QString>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

// The link state the operator cannot miss: a coloured bar across the top of
// the main window's work area while the switcher is not connected ("Switcher
// not connected since 14:03:07 – COM 1 on /dev/ttyUSB0") or while its map is
// being received again, and, once it is live again, when it came back, fading
// after a few seconds. It also keeps panel 1 of the status bar honest: the
// link supervision's text, coloured while the link is not live, and the
// pause of the poll while a retrieve or download holds the line.
//
// At start-up the switcher is given a few seconds to answer before the bar
// speaks, so that a normal start does not flash it.
class LinkBar final : public QFrame {
    Q_OBJECT
public:
    LinkBar(LinkHealth& health, QLabel* statusPanel, QWidget* parent = nullptr);

    // The link supervision's text for panel 1 ("Connected - COM 1 ...").
    void setLinkText(const QString& text);
    QString linkText() const { return m_linkText; }

    // ---- what tests look at ----
    QString text() const;
    // The bar is meant to be seen (visible once its window is).
    bool showing() const { return m_showing; }
    bool fading() const;
    static constexpr int kFirstAnswerGraceMs = 3000;
    static constexpr int kBackShownMs = 4000;
    static constexpr int kFadeMs = 800;

private:
    void refresh();
    void fadeOut();
    void showBar(const QString& text, const QColor& background);
    void paintPanel();

    LinkHealth& m_health;
    QLabel* m_panel;
    QLabel* m_label = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    QTimer* m_backTimer = nullptr;
    QTimer* m_graceTimer = nullptr;
    QString m_linkText;
    bool m_showing = false;
    bool m_spoken = false;  // the bar has said the link was not live
    bool m_graceOver = false;
};
