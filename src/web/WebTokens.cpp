/*
 * Keeps named access tokens in a JSON file and finds the holder of one that is presented.
 * m_entries mirrors the file and m_loadedStamp identifies the file it was read from; the lookups
 * compare stamps first and load again when they differ. add() and revoke() load before they change
 * the list, so entries written earlier by another process are kept, and then save() writes the
 * whole list and takes the new stamp. The token in clear leaves only as the return value of add().
 */
#include "web/WebTokens.h"

#include "core/AtomicFile.h"
#include "core/StateFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/stat.h>

QString WebRoleName(WebRole role)
{
    switch (role) {
    case WebRole::Monitor: return QStringLiteral("monitor");
    case WebRole::Operator: return QStringLiteral("operator");
    case WebRole::Engineer: return QStringLiteral("engineer");
    }
    return {};
}

std::optional<WebRole> WebRoleFromName(const QString& name)
{
    // Matching through WebRoleName() keeps one spelling for both directions. A new role must join
    // this list too, or load() would pass over its tokens.
    for (WebRole r : {WebRole::Monitor, WebRole::Operator, WebRole::Engineer})
        if (WebRoleName(r) == name) return r;
    return std::nullopt;
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // Only the length can end the comparison early. holder() compares SHA-256 digests, and load()
    // admits no stored hash that is not 32 bytes long.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered without leaving the loop, so the time does not tell where the first
    // one is: 0x41 against 0x43 leaves 0x02 in diff, and no later byte can clear it.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

QByteArray RandomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(rng->bounded(256));
    return out;
}

namespace {

QByteArray hashOf(const QByteArray& salt, const QByteArray& token)
{
    // The order, salt before token, is part of the file format: turned round, no stored hash would
    // match its token again.
    return QCryptographicHash::hash(salt + token, QCryptographicHash::Sha256);
}

}  // namespace

WebTokens::WebTokens(QString folder)
    : m_path((folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
             QLatin1String(kFileName))
{
}

bool WebTokens::validName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
    return re.match(name).hasMatch();
}

namespace {

// A sound token file: one JSON object whose "tokens" is a list of objects.
bool SoundTokens(const QByteArray& bytes, QString* why)
{
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    // A parse error gives a null document, which is no object either, so one test catches broken
    // JSON and JSON of another shape; parsed.error then picks the reason.
    if (!doc.isObject() || !doc.object().value(QStringLiteral("tokens")).isArray()) {
        *why = parsed.error != QJsonParseError::NoError ? parsed.errorString()
                                                        : QStringLiteral("not a token file");
        return false;
    }
    for (const QJsonValue& v : doc.object().value(QStringLiteral("tokens")).toArray()) {
        if (!v.isObject()) {
            *why = QStringLiteral("a token that is not an object");
            return false;
        }
    }
    return true;
}

}  // namespace

bool WebTokens::load(QString* error)
{
    // Emptied first, so that a load that fails leaves no token accepted instead of the old ones.
    m_entries.clear();
    // Taken before the read: if the file is replaced in between, the stamp is the older one and
    // the next lookup reads again.
    m_loadedStamp = stamp();
    const StateFile::Loaded loaded =
        StateFile::load(m_path, 1024 * 1024, SoundTokens, AtomicFile::Access::OwnerOnly);
    if (!loaded.notice.isEmpty()) {
        // Said once for each damage found: the file is set aside, so the
        // next load finds its copy put back or no file.
        QString text = loaded.notice;
        if (loaded.from == StateFile::Loaded::From::Damaged)
            text += QStringLiteral(" No token is accepted until one is added.");
        if (loaded.from == StateFile::Loaded::From::Unreadable)
            text += QStringLiteral(" No token is accepted until it can be read.");
        if (m_onNotice) m_onNotice(text);
        m_loadedStamp = stamp();
    }
    if (loaded.from == StateFile::Loaded::From::Damaged ||
        loaded.from == StateFile::Loaded::From::Unreadable) {
        if (error != nullptr) *error = loaded.notice;
        return false;
    }
    // Empty bytes give a null document, so the loop adds nothing and the load still succeeds with
    // no tokens.
    const QJsonDocument doc = QJsonDocument::fromJson(loaded.bytes);
    for (const QJsonValue& v : doc.object().value(QStringLiteral("tokens")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.name = o.value(QStringLiteral("name")).toString();
        const auto role = WebRoleFromName(o.value(QStringLiteral("role")).toString());
        e.created = QDateTime::fromString(o.value(QStringLiteral("created")).toString(), Qt::ISODate);
        e.salt = QByteArray::fromHex(o.value(QStringLiteral("salt")).toString().toLatin1());
        e.hash = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
        // fromHex() skips characters that are not hex, so a spoilt value shows up as a wrong
        // length here. One bad entry is passed over without losing the others.
        if (!validName(e.name) || !role || e.salt.size() != 16 || e.hash.size() != 32) continue;
        e.role = *role;
        m_entries << e;
    }
    return true;
}

QByteArray WebTokens::stamp() const
{
    // The file is replaced by a rename: a new inode, whatever the clock says.
    // A chown or chmod (a file made unreadable by root, then given back)
    // moves its change time.
    struct stat st {};
    // "missing" is not empty, so an empty m_loadedStamp can only mean that nothing was loaded yet.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) return QByteArrayLiteral("missing");
    return QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ':' +
           QByteArray::number(static_cast<qlonglong>(st.st_size)) + ':' +
           QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(static_cast<qlonglong>(st.st_ctim.tv_sec)) + '.' +
           QByteArray::number(static_cast<qlonglong>(st.st_ctim.tv_nsec));
}

void WebTokens::reloadIfChanged()
{
    if (m_loadedStamp.isEmpty() || stamp() != m_loadedStamp) load();
}

bool WebTokens::save(QString* error)
{
    QJsonArray list;
    for (const Entry& e : m_entries) {
        list.append(QJsonObject{{QStringLiteral("name"), e.name},
                                {QStringLiteral("role"), WebRoleName(e.role)},
                                {QStringLiteral("created"), e.created.toString(Qt::ISODate)},
                                {QStringLiteral("salt"), QString::fromLatin1(e.salt.toHex())},
                                {QStringLiteral("sha256"), QString::fromLatin1(e.hash.toHex())}});
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("tokens"), list}}).toJson(QJsonDocument::Indented);
    // Owner-only from the first byte: the new file is made with the mode
    // before anything is written to it, and the rename keeps it.
    DbError failed;
    if (!StateFile::save(m_path, bytes, &failed, AtomicFile::Access::OwnerOnly)) {
        if (error != nullptr) *error = QStringLiteral("cannot write %1").arg(failed.description);
        return false;
    }
    // The write changed the stamp; without this the next lookup would read back what was just
    // written.
    m_loadedStamp = stamp();
    return true;
}

QString WebTokens::add(const QString& name, WebRole role, QString* error)
{
    if (!validName(name)) {
        if (error != nullptr)
            *error = QStringLiteral("a token name is 1 to 32 letters, digits, '.', '-' or '_'");
        return {};
    }
    // Stopping here keeps a file that could not be read from being replaced by a list with just
    // the new token.
    if (!load(error)) return {};
    // 32 bytes make 43 Base64 characters without padding, 47 with the prefix, well within the 256
    // that holder() accepts.
    const QString token = QStringLiteral("orv_") +
                          QString::fromLatin1(RandomBytes(32).toBase64(QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals));
    Entry e;
    e.name = name;
    e.role = role;
    e.created = QDateTime::currentDateTimeUtc();
    e.salt = RandomBytes(16);
    e.hash = hashOf(e.salt, token.toLatin1());
    // Removing the old entry first keeps names unique within the list.
    m_entries.removeIf([&](const Entry& x) { return x.name == name; });
    m_entries << e;
    if (!save(error)) return {};
    return token;
}

bool WebTokens::revoke(const QString& name, QString* error)
{
    if (!load(error)) return false;
    const auto removed = m_entries.removeIf([&](const Entry& x) { return x.name == name; });
    if (removed == 0) {
        if (error != nullptr) *error = QStringLiteral("no token named \"%1\"").arg(name);
        return false;
    }
    return save(error);
}

QList<WebTokens::Entry> WebTokens::entries()
{
    reloadIfChanged();
    return m_entries;
}

std::optional<WebTokens::Holder> WebTokens::holder(const QByteArray& token)
{
    reloadIfChanged();
    if (token.isEmpty() || token.size() > 256) return std::nullopt;
    std::optional<Holder> found;
    // Every entry is looked at, whether or not one matched already.
    for (const Entry& e : m_entries)
        if (ConstantTimeEqual(hashOf(e.salt, token), e.hash) && !found)
            found = Holder{e.name, e.role, e.hash};
    return found;
}

std::optional<WebTokens::Holder> WebTokens::named(const QString& name)
{
    reloadIfChanged();
    for (const Entry& e : m_entries)
        if (e.name == name) return Holder{e.name, e.role, e.hash};
    return std::nullopt;
}

std::optional<WebTokens::Holder> WebTokens::byId(const QByteArray& id)
{
    reloadIfChanged();
    // A token made again under the same name has a new salt and hash, so the old id finds nobody,
    // while named() would still find the name.
    for (const Entry& e : m_entries)
        if (!id.isEmpty() && e.hash == id) return Holder{e.name, e.role, e.hash};
    return std::nullopt;
}
