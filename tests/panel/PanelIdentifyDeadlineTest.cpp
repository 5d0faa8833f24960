// A client that does not say what it is (the identity answer to the
// identify request) within the deadline is disconnected with its record,
// whether it sends nothing or something else; one that identifies stays.
#include "PanelHarness.h"

#include "core/System.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(PanelIdentifyDeadline, AClientThatDoesNotIdentifyInTimeIsDisconnected)
{
    PanelHarness h;
    QStringList records;
    QObject::connect(&h.sys.live, &LiveState::noted,
                     [&](const QString&, const QString& text) { records << text; });
    PanelService::ClientLimits limits = h.service->clientLimits();
    limits.identifyMs = 400;
    h.service->setClientLimits(limits);
    ASSERT_TRUE(h.listen());

    TestPanel panel(h.tcpPort());
    ASSERT_TRUE(panel.waitGreeted());
    ASSERT_TRUE(panel.identify(h, 1));
    // Silent, and one that asks for data but never identifies.
    TestPanel silent(h.tcpPort());
    ASSERT_TRUE(silent.waitGreeted());
    TestPanel asking(h.tcpPort());
    ASSERT_TRUE(asking.waitGreeted());
    asking.send(PanelCodec::dataRequest(0x47));

    for (TestPanel* p : {&silent, &asking})
        EXPECT_TRUE(spinUntil([&] { return p->socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(h.session(2).Connected);
    EXPECT_FALSE(h.session(3).Connected);
    EXPECT_EQ(records.filter(QStringLiteral("disconnected: it did not identify itself within 400 ms")).size(),
              2)
        << records.join(QLatin1Char('\n')).toStdString();

    // The panel that identified is past its own deadline and still served.
    EXPECT_TRUE(h.session(1).Connected);
    EXPECT_EQ(panel.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(h.sys.m.PanelCount, 1);
    h.sys.m.LinkState[0] = 1;
    panel.send(PanelCodec::dataRequest(0x47));
    PanelReplyReader::Reply r;
    EXPECT_TRUE(panel.nextReply(r));

    // A slot freed by the deadline is taken by the next client, whose
    // deadline runs anew.
    TestPanel next(h.tcpPort());
    ASSERT_TRUE(next.waitGreeted());
    ASSERT_TRUE(spinUntil([&] { return h.sys.m.PanelCount == 2; }));
    EXPECT_TRUE(spinUntil([&] { return next.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(records.filter(QStringLiteral("disconnected: it did not identify itself")).size(), 3);
    EXPECT_TRUE(h.session(1).Connected);
}

}  // namespace
