#pragma once

#include "core/Actor.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// One client of a network face, as the clients window and the exit
// question see it.
struct FaceClient {
    quint64 id = 0;  // within its face
    Face face = Face::Panel;
    QString address;  // "127.0.0.1:50123"
    QString name;     // what it is: a panel's kind, a token's name, ...
    QDateTime since;
    qint64 queuedBytes = 0;  // not yet written to it
    QString kind;            // what it identified itself as ("automation connection"); empty before
};

// "panels", "web", "Ember+", "MQTT": a face as the service's ready line and
// the clients window name it.
QString faceTitle(Face face);
// "1 soft panel", "3 web clients", "2 Ember+ consumers".
QString faceClientsText(Face face, int count);

// What every network face (the panel port, the web service, the Ember+
// provider) offers the run: whether and where it listens, its clients, the
// operator's disconnect (recorded in the activity log) and the close of
// all. The run keeps its faces in one list (FaceList) and goes over it.
class NetFace {
public:
    virtual ~NetFace() = default;

    virtual Face face() const = 0;
    virtual bool isListening() const = 0;
    // "0.0.0.0:1250", or nothing when not listening.
    virtual QString listeningOn() const = 0;
    // The port bound (0 when not listening).
    virtual quint16 serverPort() const = 0;
    virtual std::vector<FaceClient> faceClients() const = 0;
    // Closes the client's connection, recording who did it (`by`, as the
    // activity log names an origin). False when there is no such client.
    virtual bool disconnectClient(quint64 id, const QString& by) = 0;
    // Shutdown: every client and the listener.
    virtual void closeAll() = 0;

    // Called whenever a client comes or goes (the list passes it on).
    void setClientsChanged(std::function<void()> changed) { m_changed = std::move(changed); }

protected:
    void clientsChangedNow() const
    {
        if (m_changed) m_changed();
    }

private:
    std::function<void()> m_changed;
};
