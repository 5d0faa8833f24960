#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

// A measuring hook for the benchmarks: a local socket on which a script asks
// the running program to do what an operator would (run a command by its
// key, press Ok in a dialog) and hears back when it is done, with times on
// the monotonic clock. One command a line; each gets one answer line, "ok"
// with what it reports, or "error: ..."; what happens later is sent as
// "event ..." lines to every client.
//
// Off unless the environment variable ORV_TEST_COMMANDS names the socket.
class TestChannel final : public QObject {
    Q_OBJECT
public:
    // Gets the words after the command's name; returns what follows "ok",
    // or sets `error` to refuse.
    using Handler = std::function<QString(const QStringList& args, QString* error)>;

    explicit TestChannel(QObject* parent = nullptr);
    ~TestChannel() override;
    TestChannel(const TestChannel&) = delete;
    TestChannel& operator=(const TestChannel&) = delete;

    // The channel ORV_TEST_COMMANDS asks for, listening; null when the
    // variable is not set or the socket cannot be made.
    static std::unique_ptr<TestChannel> fromEnvironment();

    bool listen(const QString& path, QString* error);
    void addCommand(const QString& name, Handler handler);
    // Sends "event <text>" to every client.
    void event(const QString& text);
    using QObject::event;  // the event handler stays reachable beside it

    // Now on the monotonic clock, in nanoseconds.
    static qint64 nowNs();

private:
    void accept();
    void readFrom(QLocalSocket* client);
    QString run(const QString& line);

    QLocalServer* m_server = nullptr;
    QHash<QString, Handler> m_commands;
    std::vector<QLocalSocket*> m_clients;
};
