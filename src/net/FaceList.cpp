#include "net/FaceList.h"

#include <algorithm>

FaceList::~FaceList()
{
    for (NetFace* f : m_faces) f->setClientsChanged({});
}

void FaceList::add(NetFace& face)
{
    if (std::find(m_faces.begin(), m_faces.end(), &face) != m_faces.end()) return;
    m_faces.push_back(&face);
    face.setClientsChanged([this] { emit clientsChanged(); });
    emit clientsChanged();
}

void FaceList::remove(NetFace& face)
{
    const auto it = std::find(m_faces.begin(), m_faces.end(), &face);
    if (it == m_faces.end()) return;
    face.setClientsChanged({});
    m_faces.erase(it);
    emit clientsChanged();
}

NetFace* FaceList::find(Face face) const
{
    for (NetFace* f : m_faces)
        if (f->face() == face) return f;
    return nullptr;
}

std::vector<FaceClient> FaceList::clients() const
{
    std::vector<FaceClient> out;
    for (const NetFace* f : m_faces) {
        const std::vector<FaceClient> some = f->faceClients();
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

int FaceList::clientCount(Face face) const
{
    const NetFace* f = find(face);
    return f != nullptr ? static_cast<int>(f->faceClients().size()) : 0;
}

bool FaceList::disconnectClient(Face face, quint64 id, const QString& by)
{
    NetFace* f = find(face);
    return f != nullptr && f->disconnectClient(id, by);
}

void FaceList::closeAll()
{
    for (NetFace* f : m_faces) f->closeAll();
}
