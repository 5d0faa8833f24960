#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Stands between libmosquitto and the broker on a plain TCP connection and
// reads the header of every packet the broker sends before libmosquitto
// gets a byte of it. libmosquitto (2.0) takes a packet's length from its
// header and holds the whole packet in memory before it hands it over, and as
// a client it has no limit of its own: a broker (or a relay) that announces
// 256 MiB would get 256 MiB of this process, and a PUBLISH of that size twice
// as much. A packet longer than the limit, or a header that is no MQTT
// header, ends the connection here, before it is read. With MQTT 5 so does a
// property identifier MQTT 5 does not have: libmosquitto 2.0 ends the whole
// process on one (an assertion), where it refuses every other malformed
// property.
//
// attach() moves the TCP connection out from under libmosquitto's socket:
// the descriptor libmosquitto holds becomes one end of a socket pair, and
// the guard carries the bytes between its other end and the broker, in both
// directions, on the event loop, with at most kChunk bytes of each direction
// held here. Over TLS the bytes are ciphertext, and the guard is not used
// (the broker has proved who it is).
class MqttInboundGuard final : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunk = 64 * 1024;

    explicit MqttInboundGuard(QObject* parent = nullptr) : QObject(parent) {}
    ~MqttInboundGuard() override { detach(); }
    Q_DISABLE_COPY_MOVE(MqttInboundGuard)

    // Takes the connected TCP socket `fd` (nothing read from it yet) and
    // leaves in its place, under the same number, the guard's end of a
    // socket pair. False (with `why`) when the system refuses a step; the
    // socket is then as it was.
    // With `mqtt5`, each packet also waits whole here until its properties
    // are known ones.
    bool attach(int fd, qint64 limit, bool mqtt5, QString* why);
    // Closes the broker's connection and the guard's end of the pair (the
    // descriptor libmosquitto holds is its to close).
    void detach();
    bool attached() const { return m_broker >= 0; }
    // What libmosquitto has written goes on to the broker now, as far as the
    // sockets take it without waiting: a clean stop's last packets (offline,
    // DISCONNECT) before detach() closes the connection.
    void flushOut();

signals:
    // A packet over the limit or a malformed header: the broker's connection
    // is closed, and libmosquitto reads the end of its stream.
    void refused(const QString& why);

private:
    void fromBroker();
    void toBroker();
    void flushToClient();
    void flushToBroker();
    bool pass(const char* bytes, qsizetype n, QString* why);
    void cut(const QString& why);
    void updateNotifiers();

    int m_broker = -1;  // the TCP connection to the broker
    int m_client = -1;  // the guard's end of the pair libmosquitto reads
    qint64 m_limit = 0;
    QSocketNotifier* m_brokerRead = nullptr;
    QSocketNotifier* m_brokerWrite = nullptr;
    QSocketNotifier* m_clientRead = nullptr;
    QSocketNotifier* m_clientWrite = nullptr;
    QByteArray m_toClient;  // from the broker, vetted, not yet taken by the pair
    QByteArray m_toBroker;  // from libmosquitto, not yet taken by the broker's socket
    QByteArray m_header;    // the header of the packet under way, until it is whole
    qint64 m_rest = 0;      // bytes of the packet under way still to pass after its header
    bool m_mqtt5 = false;
    QByteArray m_held;  // MQTT 5: the packet under way, header and body, until it is whole
    qsizetype m_heldBodyAt = 0;
    bool m_brokerEnded = false;
};
