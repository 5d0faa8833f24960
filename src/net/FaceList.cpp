/*
 * Holds the network faces in the order they were added, each with its listen function at the same
 * index, and asks them afresh for every question about clients. Each face's change callback is
 * turned into the one clientsChanged signal. Faces given to keep() are owned here; any other must
 * be removed before it is destroyed, or outlive the list.
 */
#include "net/FaceList.h"

#include <algorithm>

FaceList::~FaceList()
{
    // The callbacks capture this list, so they are cleared first and closing the kept faces below
    // emits nothing from it.
    for (NetFace* f : m_faces) f->setClientsChanged({});
    // The kept faces close before the list goes.
    for (const auto& f : m_kept) f->closeAll();
}

NetFace& FaceList::keep(std::unique_ptr<NetFace> face, Listen listen)
{
    NetFace& kept = *face;
    m_kept.push_back(std::move(face));
    add(kept, std::move(listen));
    return kept;
}

void FaceList::add(NetFace& face, Listen listen)
{
    // A second add is ignored: the first listen function stays and the face's clients are not
    // counted twice.
    if (std::find(m_faces.begin(), m_faces.end(), &face) != m_faces.end()) return;
    m_faces.push_back(&face);
    m_listen.push_back(std::move(listen));
    face.setClientsChanged([this] { emit clientsChanged(); });
    emit clientsChanged();
}

void FaceList::remove(NetFace& face)
{
    const auto it = std::find(m_faces.begin(), m_faces.end(), &face);
    if (it == m_faces.end()) return;
    face.setClientsChanged({});
    // The index comes from m_faces, so this erase must precede the one that invalidates the
    // iterator.
    m_listen.erase(m_listen.begin() + (it - m_faces.begin()));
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

void FaceList::listenAll()
{
    for (const Listen& listen : m_listen)
        if (listen) (void)listen();  // each face says itself why it does not listen
}
