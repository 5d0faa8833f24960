#pragma once

#include <QLabel>
#include <QString>

class LinkHealth;

// The caption a view of the switcher's live state (crosspoint map, levels,
// tally) shows over what it holds while that is not live: "Last known state
// – the switcher is not connected since 14:03:07". A dark strip, hidden
// while the link is live.
class LastKnownCaption final : public QLabel {
    Q_OBJECT
public:
    explicit LastKnownCaption(QWidget* parent = nullptr);

    // Shows the caption for `health`'s state (hides it while live).
    void showFor(const LinkHealth& health);
    // The caption's text for a state; empty while live.
    static QString textFor(const LinkHealth& health);
};
