#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// The one reading of an "... Allowed Hosts" setting that every network face
// keeps: IP addresses separated by commas, each trimmed, empty entries
// skipped; no entry at all lets every peer in. An entry that is not an IP
// address is bad: a settings dialog refuses it, a stored one is named at
// start and the face listens with the good ones; a list with entries but no
// good one lets nobody in, so the face does not listen at all.
class AllowedHosts final {
public:
    AllowedHosts() = default;
    explicit AllowedHosts(const QString& text);

    // Nothing listed: every peer is let in.
    bool open() const { return m_open; }
    // Entries given but none of them an address: nobody could connect.
    bool noneUsable() const { return !m_open && m_addresses.isEmpty(); }
    const QList<QHostAddress>& addresses() const { return m_addresses; }
    // The entries that are not IP addresses, as written (trimmed).
    const QStringList& bad() const { return m_bad; }
    // "10.0.0.5, 10.0.0.6": the good entries, for a notice.
    QString goodText() const;

    // A peer on an IPv6 socket may come as ::ffff:a.b.c.d and loopback as
    // ::1: each matches its IPv4 entry and the other way round.
    bool allows(const QHostAddress& peer) const;

    // What a dialog says of the text ("\"desk\" is not an IP address."), or
    // nothing when every entry is an address.
    static QString problem(const QString& text);
    // The text with each entry trimmed, as stored.
    static QString normalized(const QString& text);

private:
    bool m_open = true;
    QList<QHostAddress> m_addresses;
    QStringList m_bad;
};
