/*
 * Shows the loss and return of the switcher link in a coloured bar, and mirrors the link's state
 * in a status panel label. Changes in the link health and the end of a start-up grace period both
 * lead to refresh, which repaints the panel and then picks the bar's message. A loss stays up
 * until the state changes; a return is shown for a while and then fades out. Whether a loss was
 * announced is remembered, so that a return is announced only after one.
 */
#include "views/main/LinkBar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

const QColor kDown(178, 24, 24);
const QColor kResync(196, 120, 0);
const QColor kBack(30, 120, 50);

// Only the time of day is shown, so a loss from an earlier day reads like one from today.
QString clock(const QDateTime& t) { return QLocale().toString(t.time(), QStringLiteral("HH:mm:ss")); }

}  // namespace

LinkBar::LinkBar(LinkHealth& health, QLabel* statusPanel, QWidget* parent)
    : QFrame(parent), m_health(health), m_panel(statusPanel)
{
    setObjectName(QStringLiteral("linkBar"));
    // Takes over the text the panel already has; otherwise the refresh at the end of the
    // constructor would blank it.
    if (m_panel != nullptr) m_linkText = m_panel->text();
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("linkBarText"));
    m_label->setTextFormat(Qt::PlainText);
    QFont f = m_label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    m_label->setFont(f);
    layout->addWidget(m_label, 1);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    // Hides the bar once the fade has run out and restores full opacity for the next message.
    // Stopping the fade halfway doesn't emit finished, so showBar can interrupt it without the new
    // message being hidden.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        m_showing = false;
        setVisible(false);
        m_opacity->setOpacity(1.0);
    });
    m_backTimer = new QTimer(this);
    m_backTimer->setSingleShot(true);
    m_backTimer->setInterval(kBackShownMs);
    connect(m_backTimer, &QTimer::timeout, this, &LinkBar::fadeOut);
    m_graceTimer = new QTimer(this);
    m_graceTimer->setSingleShot(true);
    m_graceTimer->setInterval(kFirstAnswerGraceMs);
    // If the switcher still hasn't answered when the grace period ends, this refresh brings up the
    // message held back until then.
    connect(m_graceTimer, &QTimer::timeout, this, [this] {
        m_graceOver = true;
        refresh();
    });
    m_graceTimer->start();
    connect(&health, &LinkHealth::changed, this, &LinkBar::refresh);
    setVisible(false);
    refresh();
}

void LinkBar::setLinkText(const QString& text)
{
    // Kept apart from what the panel shows, so text set during a poll pause isn't lost and appears
    // when the pause ends.
    m_linkText = text;
    paintPanel();
}

QString LinkBar::text() const { return m_label->text(); }

bool LinkBar::fading() const { return m_fade->state() == QAbstractAnimation::Running; }

void LinkBar::showBar(const QString& text, const QColor& background)
{
    // A new message may arrive while the previous one is fading. Without the stop and the reset it
    // would appear half transparent and vanish with the old fade.
    m_fade->stop();
    m_opacity->setOpacity(1.0);
    m_label->setText(text);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    m_label->setPalette(pal);
    m_showing = true;
    setVisible(true);
}

void LinkBar::refresh()
{
    paintPanel();
    const QString port = m_health.portCaption();
    // Before the switcher was ever live, give it time to answer first.
    const bool mayShow = m_health.everLive() || m_graceOver;
    // The panel is already repainted at this point, so during the grace period it can show the
    // link as down while the bar stays hidden.
    if (!m_health.live() && !mayShow) {
        m_showing = false;
        setVisible(false);
        return;
    }
    switch (m_health.state()) {
    case LinkHealth::State::PortClosed:
        m_backTimer->stop();
        m_spoken = true;
        showBar(QStringLiteral("Switcher not connected since %1 \u2013 %2: the port is not open")
                    .arg(clock(m_health.downSince()), port),
                kDown);
        return;
    case LinkHealth::State::Down:
        // Stops the countdown of an earlier "connected again" message, which would otherwise go on
        // running under this one.
        m_backTimer->stop();
        m_spoken = true;
        showBar(QStringLiteral("Switcher not connected since %1 \u2013 %2")
                    .arg(clock(m_health.downSince()), port),
                kDown);
        return;
    case LinkHealth::State::Resyncing:
        m_backTimer->stop();
        m_spoken = true;
        showBar(
            QStringLiteral("Switcher answers again \u2013 %1; receiving its crosspoint map (not connected "
                           "since %2)")
                .arg(port, clock(m_health.downSince())),
            kResync);
        return;
    case LinkHealth::State::Live:
        m_graceTimer->stop();
        // Without an announced loss there is nothing to take back, so a first connection within
        // the grace period stays silent. After a loss, the first Live refresh clears the flag and
        // shows the message; further ones return here and don't restart its timer.
        if (!m_spoken) return;
        m_spoken = false;
        showBar(QStringLiteral("Switcher connected again at %1 \u2013 %2 (not connected since %3)")
                    .arg(clock(m_health.liveSince()), port, clock(m_health.downSince())),
                kBack);
        m_backTimer->start();
        return;
    }
}

void LinkBar::fadeOut()
{
    // Covers a link that is lost before refresh has stopped the timer: its message must not fade.
    if (!m_health.live()) return;
    m_fade->start();
}

// A pause outranks the link state, so a paused poll shows amber even while the link is down. A
// live link without a pause leaves the colour invalid, which means the normal look.
void LinkBar::paintPanel()
{
    if (m_panel == nullptr) return;
    const QString paused = m_health.pausedFor();
    QString text = m_linkText;
    QColor background;
    if (!paused.isEmpty()) {
        // While a session holds the line nothing polls the switcher: the
        // panel says so instead of a "Connected" nobody checks.
        text = QStringLiteral("Poll paused for the %1 - %2 (link not supervised meanwhile)")
                   .arg(paused, m_health.portCaption());
        background = kResync;
    } else if (m_health.state() == LinkHealth::State::Resyncing) {
        background = kResync;
    } else if (!m_health.live()) {
        background = kDown;
    }
    m_panel->setText(text);
    m_panel->setAutoFillBackground(background.isValid());
    QPalette pal = m_panel->palette();
    if (background.isValid()) {
        pal.setColor(QPalette::Window, background);
        pal.setColor(QPalette::WindowText, Qt::white);
    } else {
        // Takes the parent's palette again, since the panel's own still holds the white text and
        // the warning colour.
        pal = m_panel->parentWidget() ? m_panel->parentWidget()->palette() : QPalette();
    }
    m_panel->setPalette(pal);
}
