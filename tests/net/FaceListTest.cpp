// The run's list of faces: a face added later (as the web service is, or a
// new face) is listed, heard, started by start-up and closed with the rest,
// and a face taken off is heard no more.
#include "net/FaceList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A face of its own clients, as a new face would be.
class ListedFace final : public NetFace {
public:
    explicit ListedFace(Face f) : m_face(f) {}
    Face face() const override { return m_face; }
    bool isListening() const override { return listening; }
    QString listeningOn() const override { return listening ? QStringLiteral("127.0.0.1:1883") : QString(); }
    quint16 serverPort() const override { return listening ? 1883 : 0; }
    std::vector<FaceClient> faceClients() const override { return clients; }
    bool disconnectClient(quint64 id, const QString& by) override
    {
        for (auto it = clients.begin(); it != clients.end(); ++it)
            if (it->id == id) {
                clients.erase(it);
                lastBy = by;
                clientsChangedNow();
                return true;
            }
        return false;
    }
    void closeAll() override
    {
        listening = false;
        clients.clear();
        clientsChangedNow();
    }
    void connectOne(quint64 id)
    {
        clients.push_back({id, m_face, QStringLiteral("127.0.0.1:%1").arg(40000 + id), {}, {}, 0, {}});
        clientsChangedNow();
    }

    bool listening = false;
    std::vector<FaceClient> clients;
    QString lastBy;

private:
    Face m_face;
};

TEST(FaceList, GoesOverEveryFaceAddedAndNoLongerHearsOneTakenOff)
{
    ListedFace panel(Face::Panel);
    FaceList list;
    QSignalSpy changed(&list, &FaceList::clientsChanged);
    list.add(panel);
    int started = 0;
    auto& mqtt = static_cast<ListedFace&>(list.keep(std::make_unique<ListedFace>(Face::Mqtt), [&] {
        ++started;
        static_cast<ListedFace*>(list.find(Face::Mqtt))->listening = true;
        return true;
    }));
    list.listenAll();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(mqtt.isListening());
    EXPECT_FALSE(panel.isListening());  // its start-up item is its own

    changed.clear();
    panel.connectOne(1);
    mqtt.connectOne(7);
    mqtt.connectOne(8);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(list.clients().size(), 3U);
    EXPECT_EQ(list.clientCount(Face::Mqtt), 2);
    EXPECT_EQ(list.clientCount(Face::Web), 0);

    EXPECT_TRUE(list.disconnectClient(Face::Mqtt, 7, QStringLiteral("The operator")));
    EXPECT_EQ(mqtt.lastBy, QStringLiteral("The operator"));
    EXPECT_FALSE(list.disconnectClient(Face::Panel, 7, QStringLiteral("The operator")));
    EXPECT_EQ(list.clientCount(Face::Mqtt), 1);

    list.closeAll();
    EXPECT_TRUE(list.clients().empty());
    EXPECT_FALSE(mqtt.isListening());

    list.remove(mqtt);
    changed.clear();
    mqtt.connectOne(9);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(list.find(Face::Mqtt), nullptr);
    EXPECT_EQ(list.faces().size(), 1U);
}

}  // namespace
