// Every origin of a take goes through the run's one OperatorCommands: the
// crosspoint view, a panel over a loopback socket, the test command
// channel. Each is refused alike on an inhibited crosspoint (its outcome as
// that origin shows it, one activity record with the origin, nothing on the
// switcher's line), and each free take goes out and waits in the same
// tracker.
#include "FrmMainFixture.h"

#include "app/TestChannel.h"
#include "control/OperatorCommands.h"
#include "panel/PanelCodec.h"
#include "panel/PanelService.h"
#include "serial/Frames.h"
#include "serial/Senders.h"
#include "views/main/FrmMainHooks.h"
#include "views/xmap/FrmXmap.h"

#include <QLocalSocket>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace {

const QString kInhibited = QStringLiteral("Action Not Allowed On Inhibited Crosspoint");

class CommandOrigins : public FrmMainTest {
protected:
    void SetUp() override
    {
        useStandInViews();
        frm->start();
        sys.m.IpPort = 0;  // a port of the system's choice, for the panel
        sys.m.IpBindAddress = QStringLiteral("127.0.0.1");
        switcherAnswers();
        QObject::connect(&sys.live, &LiveState::noted, &context,
                         [this](const QString& category, const QString& text) {
                             if (category == QLatin1String("Take")) takes << text;
                         });
    }

    // Each origin asked for a take of input `input` on output 4 as it would
    // ask; each returns what the origin was told.
    QString viewTake(int input)
    {
        if (!view) view = std::make_unique<FrmXmap>(*frm);
        messages.clear();
        view->setCurrentCell(5, input + 1);  // output 4
        view->runTool(QStringLiteral("ID_Take"));
        return messages.empty() ? QString()
                                : messages.front().title + QStringLiteral(" / ") + messages.front().text;
    }

    QString panelTake(int input)
    {
        if (!panel) {
            QString why;
            EXPECT_TRUE(rt->panel().listen(&why)) << why.toStdString();
            panel = std::make_unique<QTcpSocket>();
            panel->connectToHost(QHostAddress::LocalHost, rt->panel().serverPort());
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return panel->bytesAvailable() >= 4; }, 5000));  // asked to identify
            panel->readAll();
            panel->write(PanelCodec::identifyAnswer(30));
            EXPECT_TRUE(QTest::qWaitFor([&] { return sys.m.PanelSessions.at(1).PanelKind == 30; }, 5000));
        }
        const qsizetype before = takes.size();
        panel->write(PanelCodec::takeRequest(0x24, input - 1, 3));  // listen on, numbers 0-based
        panel->flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return takes.size() > before; }, 5000));
        QTest::qWait(20);  // room for an answer that should not come
        return QString::fromLatin1(panel->readAll().toHex());
    }

    QString channelTake(int input)
    {
        if (!channel) {
            channel = std::make_unique<TestChannel>();
            QString why;
            EXPECT_TRUE(channel->listen(folder.file(QStringLiteral("commands")), &why)) << why.toStdString();
            new FrmMainHooks(*frm, *channel, nullptr);  // owned by the main window
            client = std::make_unique<QLocalSocket>();
            client->connectToServer(folder.file(QStringLiteral("commands")));
            EXPECT_TRUE(client->waitForConnected(3000));
        }
        client->write(QStringLiteral("take %1 4 3\n").arg(input).toLatin1());
        client->flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->canReadLine(); }, 5000));
        return QString::fromUtf8(client->readLine()).trimmed();
    }

    QObject context;
    QStringList takes;  // the activity log's "Take" records
    std::unique_ptr<FrmXmap> view;
    std::unique_ptr<QTcpSocket> panel;
    std::unique_ptr<TestChannel> channel;
    std::unique_ptr<QLocalSocket> client;
};

TEST_F(CommandOrigins, EveryOriginTakesThroughTheSameCommandsAndRules)
{
    // One object per run, the one every face is given.
    ASSERT_EQ(&frm->operatorCommands(), &rt->commands());
    ASSERT_EQ(sys.commands, &rt->commands());

    struct Case {
        const char* name;
        QString origin;  // how a record of it starts
        int mode;        // the mode byte of its take on a free crosspoint
        std::function<QString(int)> take;
        QString refusedAnswer;  // what the origin is told of the refusal
        QString sentAnswer;     // and of a take that went out
    };
    const Case cases[] = {
        {"crosspoint view", QStringLiteral("Crosspoint view: "), 0x03, [this](int i) { return viewTake(i); },
         QStringLiteral("Control Error / ") + kInhibited, QString()},
        // A panel hears nothing from either: the switcher's map frame is its answer.
        {"panel", QStringLiteral("Panel slot 1 (127.0.0.1:"), 0x02, [this](int i) { return panelTake(i); },
         QString(), QString()},
        {"test channel", QStringLiteral("Test channel: "), 0x03, [this](int i) { return channelTake(i); },
         QStringLiteral("ok refused: ") + kInhibited, QStringLiteral("ok sent")},
    };
    int input = 5;  // each origin's free crosspoint is one of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output 4, input 4: inhibited in a new database (the station's own input).
        port->takeWritten();
        takes.clear();
        EXPECT_EQ(c.take(4), c.refusedAnswer);
        ASSERT_EQ(takes.size(), 1);
        EXPECT_TRUE(takes[0].startsWith(c.origin)) << takes[0].toStdString();
        EXPECT_TRUE(takes[0].endsWith(QStringLiteral(": refused (") + kInhibited + QStringLiteral("): ") +
                                      TakeText(4, 4, c.mode)))
            << takes[0].toStdString();
        EXPECT_FALSE(port->takeWritten().contains(static_cast<char>(0xFD)));  // no take frame
        EXPECT_EQ(rt->takes().mark(4, 4), TakeTracker::Mark::None);

        // A free crosspoint: the take frame goes out and waits in the run's tracker.
        takes.clear();
        EXPECT_EQ(c.take(input), c.sentAnswer);
        ASSERT_EQ(takes.size(), 1);
        EXPECT_TRUE(takes[0].startsWith(c.origin)) << takes[0].toStdString();
        EXPECT_TRUE(takes[0].endsWith(TakeText(input, 4, c.mode))) << takes[0].toStdString();
        EXPECT_TRUE(port->takeWritten().contains(BuildTakeFrame({c.mode, 4, input})));
        EXPECT_EQ(rt->takes().mark(4, input), TakeTracker::Mark::Pending);
        EXPECT_TRUE((rt->takes().origin(4, input) + QStringLiteral(": ")).startsWith(c.origin));
        ++input;
    }
}

}  // namespace
