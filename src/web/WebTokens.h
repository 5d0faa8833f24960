#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// What a token lets its holder do. Each role includes the ones before it.
enum class WebRole : uint8_t {
    Monitor,   // read the state and the events
    Operator,  // also crosspoints and gains
    Engineer,  // also sends, retrieve and download, locks
};
QString WebRoleName(WebRole role);
std::optional<WebRole> WebRoleFromName(const QString& name);

// The tokens of the web service, kept in "web-tokens.json" in the data folder
// (owner-only mode). A token is shown once, when it is made; the file holds
// only its salted SHA-256 hash, so a copy of the file lets nobody in. The
// store reads the file again when it changed on disk, so a token added or
// revoked from the command line while the program runs counts at once.
class WebTokens final {
public:
    static constexpr const char* kFileName = "web-tokens.json";

    struct Entry {
        QString name;
        WebRole role = WebRole::Monitor;
        QDateTime created;
        QByteArray salt;  // 16 random bytes
        QByteArray hash;  // SHA-256 of salt + token
    };
    struct Holder {
        QString name;
        WebRole role = WebRole::Monitor;
        QByteArray id;  // the token's stored hash: a new token of the same name is another holder
    };

    // `folder` is the data folder (AppPath).
    explicit WebTokens(QString folder);

    QString path() const { return m_path; }
    // A new token for `name` with `role`; a token of the same name is
    // replaced. Empty with `error` set when the name is not usable or the
    // file cannot be written.
    QString add(const QString& name, WebRole role, QString* error);
    bool revoke(const QString& name, QString* error);
    QList<Entry> entries();
    // Who holds `token`, if anyone: compared in constant time with every
    // stored hash.
    std::optional<Holder> holder(const QByteArray& token);
    // Whether a token of `name` still exists (a session of a revoked token ends).
    std::optional<Holder> named(const QString& name);
    // The holder of the token stored as `id` (Holder::id), while it is stored.
    std::optional<Holder> byId(const QByteArray& id);

    // Told what a load found wrong with the file (set aside, its good copy
    // used, or none: no token accepted), once for each damage.
    void setNoticeHandler(std::function<void(const QString&)> onNotice) { m_onNotice = std::move(onNotice); }

    // Names are what the activity log and the locks show: 1 to 32 letters,
    // digits, '-', '_' or '.'.
    static bool validName(const QString& name);

private:
    bool load(QString* error = nullptr);
    bool save(QString* error);
    void reloadIfChanged();

    QString m_path;
    QList<Entry> m_entries;
    QByteArray stamp() const;

    QByteArray m_loadedStamp;  // the file as last read: inode, size, time
    std::function<void(const QString&)> m_onNotice;
};

// Constant-time comparison of two byte strings of the same length.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b);
// `n` bytes from the system's cryptographic random source.
QByteArray RandomBytes(int n);
