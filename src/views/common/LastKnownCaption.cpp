/*
 * Fills a dark, bold strip from a LinkHealth. showFor() takes its words from textFor(), and an
 * empty text is what hides the strip. It holds no link state of its own, so it changes only when
 * showFor() is called again.
 */
#include "views/common/LastKnownCaption.h"

#include "serial/LinkHealth.h"

#include <QLocale>

LastKnownCaption::LastKnownCaption(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("lastKnownCaption"));
    setTextFormat(Qt::PlainText);
    // Without this the label would not paint the Window colour set below, and the white text would
    // stand on whatever lies behind it.
    setAutoFillBackground(true);
    setContentsMargins(6, 3, 6, 3);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(90, 90, 90));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    hide();
}

QString LastKnownCaption::textFor(const LinkHealth& health)
{
    const QString since = QLocale().toString(health.downSince().time(), QStringLiteral("HH:mm:ss"));
    switch (health.state()) {
    case LinkHealth::State::PortClosed:
    case LinkHealth::State::Down:
        // The time is named only if the link was live once: lost at 14:03:07, it reads "since
        // 14:03:07".
        return health.everLive()
                   ? QStringLiteral("Last known state \u2013 the switcher is not connected since %1")
                         .arg(since)
                   : QStringLiteral("Last known state \u2013 nothing from the switcher yet");
    case LinkHealth::State::Resyncing:
        return health.everLive()
                   ? QStringLiteral("Last known state \u2013 receiving the switcher's map again")
                   : QStringLiteral("Last known state \u2013 receiving the switcher's map");
    case LinkHealth::State::Live: break;
    }
    return {};
}

void LastKnownCaption::showFor(const LinkHealth& health)
{
    const QString text = textFor(health);
    setText(text);
    setVisible(!text.isEmpty());
}
