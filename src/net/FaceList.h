#pragma once

#include "net/NetFace.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// The run's network faces. Start-up adds each one it makes, and every
// place that deals with all of them (shutdown, the exit question, the
// service's ready summary, the clients window) goes over this list, so a
// new face is one line where the run makes it.
class FaceList final : public QObject {
    Q_OBJECT
public:
    FaceList() = default;
    ~FaceList() override;
    Q_DISABLE_COPY_MOVE(FaceList)

    // `listen` (when given) opens the face as its settings say, with its own
    // messages; start-up calls it for every face that has one (listenAll),
    // after the panel port, the web service and Ember+, whose items of the
    // start-up keep their places.
    using Listen = std::function<bool()>;
    void add(NetFace& face, Listen listen = {});
    // A face the list keeps for the run (one the run names nowhere else):
    // added as above, and gone with the list.
    NetFace& keep(std::unique_ptr<NetFace> face, Listen listen = {});
    void remove(NetFace& face);
    const std::vector<NetFace*>& faces() const { return m_faces; }
    NetFace* find(Face face) const;

    std::vector<FaceClient> clients() const;
    int clientCount(Face face) const;
    bool disconnectClient(Face face, quint64 id, const QString& by);
    void closeAll();
    void listenAll();

signals:
    void clientsChanged();

private:
    std::vector<NetFace*> m_faces;
    std::vector<Listen> m_listen;  // by face, as m_faces
    std::vector<std::unique_ptr<NetFace>> m_kept;
};
