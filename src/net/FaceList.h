#pragma once

#include "net/NetFace.h"

#include <QObject>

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

    void add(NetFace& face);
    void remove(NetFace& face);
    const std::vector<NetFace*>& faces() const { return m_faces; }
    NetFace* find(Face face) const;

    std::vector<FaceClient> clients() const;
    int clientCount(Face face) const;
    bool disconnectClient(Face face, quint64 id, const QString& by);
    void closeAll();

signals:
    void clientsChanged();

private:
    std::vector<NetFace*> m_faces;
};
