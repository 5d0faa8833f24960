/*
 * Serves a line-based command protocol on a local socket, with everything driven by Qt signals. A
 * new connection joins the client list, its incoming bytes are cut into lines, and each line is
 * looked up in the command table, whose handler runs to its end before the answer is written.
 * Events go to whichever clients are in the list at that moment.
 */
#include "app/TestChannel.h"

#include "app/Log.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <chrono>

namespace {

// A client that sends this much without a line end is not one of ours.
constexpr qsizetype kLongestLine = 4096;

}  // namespace

TestChannel::TestChannel(QObject* parent) : QObject(parent)
{
    // The names are read when help is asked, so commands added later appear too; sorting is needed
    // because a QHash has no fixed order.
    addCommand(QStringLiteral("help"), [this](const QStringList&, QString*) {
        QStringList names = m_commands.keys();
        names.sort();
        return names.join(QLatin1Char(' '));
    });
}

TestChannel::~TestChannel()
{
    // The disconnected handler changes m_clients, so it is cut off before the sockets go down with
    // the channel.
    for (QLocalSocket* c : m_clients) c->disconnect(this);
    if (m_server) m_server->close();
}

std::unique_ptr<TestChannel> TestChannel::fromEnvironment()
{
    const QString path = qEnvironmentVariable("ORV_TEST_COMMANDS");
    if (path.isEmpty()) return nullptr;
    auto channel = std::make_unique<TestChannel>();
    QString error;
    if (!channel->listen(path, &error)) {
        qCWarning(lcApp, "ORV_TEST_COMMANDS: cannot listen on %s: %s", qPrintable(path), qPrintable(error));
        return nullptr;
    }
    return channel;
}

qint64 TestChannel::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TestChannel::listen(const QString& path, QString* error)
{
    m_server = new QLocalServer(this);
    // Only the user who started the program may drive it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);  // a socket file left by a run that died
    if (!m_server->listen(path)) {
        *error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TestChannel::accept);
    return true;
}

void TestChannel::addCommand(const QString& name, Handler handler)
{
    m_commands.insert(name, std::move(handler));
}

void TestChannel::event(const QString& text)
{
    const QByteArray line = (QStringLiteral("event ") + text + QLatin1Char('\n')).toUtf8();
    for (QLocalSocket* c : m_clients) c->write(line);
}

void TestChannel::accept()
{
    while (QLocalSocket* c = m_server->nextPendingConnection()) {
        m_clients.push_back(c);
        connect(c, &QLocalSocket::readyRead, this, [this, c] { readFrom(c); });
        connect(c, &QLocalSocket::disconnected, this, [this, c] {
            // Leaves the list first so that event() no longer writes to it; deletion waits because
            // the socket is still emitting this signal.
            std::erase(m_clients, c);
            c->deleteLater();
        });
    }
}

void TestChannel::readFrom(QLocalSocket* client)
{
    while (client->canReadLine()) {
        const QString line = QString::fromUtf8(client->readLine()).trimmed();
        // A blank line gets no answer, and run() can rely on at least one word.
        if (line.isEmpty()) continue;
        client->write((run(line) + QLatin1Char('\n')).toUtf8());
    }
    // Only an unfinished line is left here, so the limit never applies to a complete one.
    if (client->bytesAvailable() > kLongestLine) client->abort();
}

QString TestChannel::run(const QString& line)
{
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString name = words.takeFirst();
    const auto it = m_commands.constFind(name);
    if (it == m_commands.constEnd()) return QStringLiteral("error: unknown command ") + name;
    QString error;
    const QString answer = it.value()(words, &error);
    // An error outweighs any returned text. For "help" the answer is "ok " and the names; an empty
    // result gives a bare "ok".
    if (!error.isEmpty()) return QStringLiteral("error: ") + error;
    return answer.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + answer;
}
