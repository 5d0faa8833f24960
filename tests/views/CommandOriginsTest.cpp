// Every origin of a take goes through the run's one OperatorCommands: the
// crosspoint view, a panel over a loopback socket, the test command
// channel. Each is refused alike on an inhibited crosspoint (its outcome as
// that origin shows it, one activity record with the origin, nothing on the
// switcher's line), and each free take goes out and waits in the same
// tracker. A locked output refuses them alike (the web API's too, but for
// the lock's owner), and the lock outlives the run.
#include "FrmMainFixture.h"
#include "support/FileBytes.h"

#include "app/StartUp.h"
#include "app/TestChannel.h"
#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "panel/PanelCodec.h"
#include "panel/PanelService.h"
#include "serial/Frames.h"
#include "serial/Senders.h"
#include "views/main/FrmMainHooks.h"
#include "views/main/MainMessages.h"
#include "views/main/NoticeArea.h"
#include "views/xmap/FrmXmap.h"
#include "views/xmap/XmapGrid.h"
#include "views/xmap/XmapHeader.h"
#include "views/xmap/XmapModel.h"
#include "web/WebService.h"
#include "web/WebTokens.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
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

    // Each origin asked for a take of input `input` on `output` as it would
    // ask; each returns what the origin was told.
    QString viewTake(int input, int output = 4)
    {
        if (!view) view = std::make_unique<FrmXmap>(*frm);
        messages.clear();
        view->setCurrentCell(output + 1, input + 1);
        view->runTool(QStringLiteral("ID_Take"));
        return messages.empty() ? QString()
                                : messages.front().title + QStringLiteral(" / ") + messages.front().text;
    }

    QString panelTake(int input, int output = 4)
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
        panel->write(PanelCodec::takeRequest(0x24, input - 1, output - 1));  // listen on, numbers 0-based
        panel->flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return takes.size() > before; }, 5000));
        QTest::qWait(20);  // room for an answer that should not come
        return QString::fromLatin1(panel->readAll().toHex());
    }

    QString channelTake(int input, int output = 4)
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
        client->write(QStringLiteral("take %1 %2 3\n").arg(input).arg(output).toLatin1());
        client->flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->canReadLine(); }, 5000));
        return QString::fromUtf8(client->readLine()).trimmed();
    }

    // One request to the web API on loopback; "STATUS reason: text" of a
    // refusal, "STATUS state" of a take that went out.
    QJsonObject apiRequest(const QByteArray& method, const QByteArray& path, const QByteArray& token,
                           const QByteArray& body, int* status)
    {
        if (!webListening) {
            WebSettings s;
            s.port = 0;
            QString why;
            EXPECT_TRUE(rt->web()->listen(s, &why)) << why.toStdString();
            webListening = true;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, rt->web()->serverPort());
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000));
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                     "Authorization: Bearer " + token + "\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray data;
        // The service closes the connection after its answer.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                data += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000));
        data += socket.readAll();
        *status = data.mid(9, 3).toInt();
        return QJsonDocument::fromJson(data.mid(data.indexOf("\r\n\r\n") + 4)).object();
    }

    QByteArray tokenFor(const QString& name, WebRole role)
    {
        QString error;
        const QByteArray token = rt->web()->tokens().add(name, role, &error).toLatin1();
        EXPECT_FALSE(token.isEmpty()) << error.toStdString();
        return token;
    }

    QString apiTake(const QByteArray& token, int input, int output)
    {
        int status = 0;
        const QJsonObject o = apiRequest(
            "POST", "/api/v1/crosspoints", token,
            QStringLiteral(R"({"output":%1,"input":%2,"action":"take"})").arg(output).arg(input).toLatin1(),
            &status);
        const QString state = o.value(QStringLiteral("state")).toString();
        if (state != QLatin1String("refused")) return QStringLiteral("%1 %2").arg(status).arg(state);
        return QStringLiteral("%1 %2: %3")
            .arg(status)
            .arg(o.value(QStringLiteral("reason")).toString(), o.value(QStringLiteral("text")).toString());
    }

    QObject context;
    QStringList takes;  // the activity log's "Take" records
    bool webListening = false;
    std::unique_ptr<FrmXmap> view;
    std::unique_ptr<QTcpSocket> panel;
    std::unique_ptr<TestChannel> channel;
    std::unique_ptr<QLocalSocket> client;
};

TEST_F(CommandOrigins, EveryOriginTakesThroughTheSameCommandsAndRules)
{
    // One object per run, the one every face is given.
    ASSERT_EQ(&frm->operatorCommands(), &rt->commands());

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
        EXPECT_EQ(rt->takes().mark({4, 4}), TakeTracker::Mark::None);

        // A free crosspoint: the take frame goes out and waits in the run's tracker.
        takes.clear();
        EXPECT_EQ(c.take(input), c.sentAnswer);
        ASSERT_EQ(takes.size(), 1);
        EXPECT_TRUE(takes[0].startsWith(c.origin)) << takes[0].toStdString();
        EXPECT_TRUE(takes[0].endsWith(TakeText(input, 4, c.mode))) << takes[0].toStdString();
        EXPECT_TRUE(port->takeWritten().contains(BuildTakeFrame({c.mode, 4, input})));
        EXPECT_EQ(rt->takes().mark({4, input}), TakeTracker::Mark::Pending);
        EXPECT_TRUE((rt->takes().origin({4, input}) + QStringLiteral(": ")).startsWith(c.origin));
        ++input;
    }
}

// The pixels of output `output`'s row header as the map draws it.
QImage rowHeader(FrmXmap& view, int output)
{
    QHeaderView* header = view.grid()->verticalHeader();
    const int row = output - 1;
    return header
        ->grab(QRect(0, header->sectionViewportPosition(row), header->width(), header->sectionSize(row)))
        .toImage();
}

TEST_F(CommandOrigins, ALockedOutputRefusesEveryOriginButItsOwnerAndOutlivesTheRun)
{
    const QByteArray owner = tokenFor(QStringLiteral("eng"), WebRole::Engineer);
    const QByteArray other = tokenFor(QStringLiteral("op"), WebRole::Operator);
    view = std::make_unique<FrmXmap>(*frm);
    view->resize(900, 700);
    (void)view->grab();  // lays the hidden view out at its size
    const QImage unlockedRow = rowHeader(*view, 4);

    int status = 0;
    (void)apiRequest("PUT", "/api/v1/outputs/4/lock", owner, R"({"locked":true})", &status);
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(rt->locks().locked(4));
    const QString text = rt->locks().refusalText(4);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^locked by eng at \\d\\d:\\d\\d$")).match(text).hasMatch())
        << text.toStdString();

    // The map's row header carries the padlock and tells who locked it.
    const XmapModel& model = view->model();
    EXPECT_EQ(model.headerData(3, Qt::Vertical, XmapModel::LockRole).toString(), text);
    EXPECT_EQ(model.headerData(3, Qt::Vertical, Qt::ToolTipRole).toString(), text);
    EXPECT_FALSE(model.headerData(4, Qt::Vertical, Qt::ToolTipRole).isValid());
    EXPECT_NE(rowHeader(*view, 4), unlockedRow);
    // The label column widens by the padlock's room, so the label reads whole
    // as it did before the lock.
    const int labelWidth = view->grid()->outputHeader()->labelExtent() - view->grid()->layout().row;
    EXPECT_EQ(labelWidth, 67);
    const QRect label(0, 0, labelWidth - 2, unlockedRow.height());
    EXPECT_EQ(rowHeader(*view, 4).copy(label), unlockedRow.copy(label));

    struct Case {
        const char* name;
        QString origin;  // how a record of it starts
        int mode;        // the mode byte of its take
        std::function<QString(int, int)> take;
        QString refusedAnswer;  // what the origin is told of the refusal
        QString sentAnswer;     // and of a take on an unlocked output
    };
    const Case cases[] = {
        {"crosspoint view", QStringLiteral("Crosspoint view: "), 0x03,
         [this](int i, int o) { return viewTake(i, o); },
         QStringLiteral("Control Error / Output 4 (Sta. 004) is ") + text + QLatin1Char('.'), QString()},
        {"panel", QStringLiteral("Panel slot 1 (127.0.0.1:"), 0x02,
         [this](int i, int o) { return panelTake(i, o); }, QString(), QString()},
        {"test channel", QStringLiteral("Test channel: "), 0x03,
         [this](int i, int o) { return channelTake(i, o); }, QStringLiteral("ok refused: ") + text,
         QStringLiteral("ok sent")},
        {"web API", QStringLiteral("Web 127.0.0.1 token op: "), 0x03,
         [this, other](int i, int o) { return apiTake(other, i, o); }, QStringLiteral("409 locked: ") + text,
         QStringLiteral("202 pending")},
    };
    int input = 7;  // clear of the inhibited crosspoints of outputs 4 and 6 (their own inputs)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port->takeWritten();
        takes.clear();
        EXPECT_EQ(c.take(input, 4), c.refusedAnswer);
        ASSERT_EQ(takes.size(), 1);
        EXPECT_TRUE(takes[0].startsWith(c.origin)) << takes[0].toStdString();
        EXPECT_TRUE(takes[0].endsWith(QStringLiteral(": refused (") + text + QStringLiteral("): ") +
                                      TakeText(input, 4, c.mode)))
            << takes[0].toStdString();
        EXPECT_FALSE(port->takeWritten().contains(static_cast<char>(0xFD)));  // no take frame
        EXPECT_EQ(rt->takes().mark({4, input}), TakeTracker::Mark::None);

        // Output 6 is not locked: the same take goes out.
        takes.clear();
        EXPECT_EQ(c.take(input, 6), c.sentAnswer);
        ASSERT_EQ(takes.size(), 1);
        EXPECT_TRUE(takes[0].startsWith(c.origin)) << takes[0].toStdString();
        EXPECT_TRUE(port->takeWritten().contains(BuildTakeFrame({c.mode, 6, input})));
        EXPECT_EQ(rt->takes().mark({6, input}), TakeTracker::Mark::Pending);
        ++input;
    }
    // The desk has seen the refusals of the other faces: one notice for the
    // output and its holder that counts them (the desk's own got its box).
    NoticeArea* notices = frm->messages().noticeArea();
    ASSERT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->title(0), QStringLiteral("Output 4 Sta. 004 locked by eng"));
    EXPECT_EQ(notices->repeats(0), 3);
    EXPECT_TRUE(notices->heading(0).contains(QLatin1String("(3 times)")))
        << notices->heading(0).toStdString();
    EXPECT_EQ(notices->text(0), QStringLiteral("A take on output 4 Sta. 004 was refused: ") + text +
                                    QStringLiteral(". Who asked for it is in the activity log."));

    // The lock's owner still takes on its own output.
    takes.clear();
    port->takeWritten();
    EXPECT_EQ(apiTake(owner, 12, 4), QStringLiteral("202 pending"));
    EXPECT_TRUE(port->takeWritten().contains(BuildTakeFrame({0x03, 4, 12})));

    // A new run on the same data folder keeps the lock: its commands refuse
    // the take and its map shows the padlock.
    view.reset();
    panel.reset();
    client.reset();
    channel.reset();
    frm.reset();
    rt.reset();
    System again;
    again.placementFile = sys.placementFile;
    Runtime rt2(again, std::make_unique<FakeSerialPort>());
    FrmMain frm2(rt2, folder.path());
    frm2.messages().setMessageSink([](const QString&, Ui::Icon, const QString&) {});
    frm2.start();
    EXPECT_EQ(rt2.locks().refusalText(4), text);
    const CommandOutcome out =
        rt2.commands().take({4, 5}, TakeMode::of(0x03), Actor::desk(QStringLiteral("Crosspoint view")));
    EXPECT_EQ(out.refusal, Refusal::Locked);
    EXPECT_EQ(out.text, text);
    EXPECT_EQ(out.title, QStringLiteral("Control Error"));
    FrmXmap view2(frm2);
    EXPECT_EQ(view2.model().headerData(3, Qt::Vertical, XmapModel::LockRole).toString(), text);

    // Unlocked (here from the command layer's own object), the mark goes.
    ASSERT_TRUE(rt2.locks().setLocked(4, false, LockHolder{Face::Web, QStringLiteral("eng")}));
    EXPECT_TRUE(view2.model().headerData(3, Qt::Vertical, XmapModel::LockRole).toString().isEmpty());
    EXPECT_TRUE(rt2.commands()
                    .take({4, 5}, TakeMode::of(0x03), Actor::desk(QStringLiteral("Crosspoint view")))
                    .sent());
    frm2.close();
}

TEST_F(CommandOrigins, TheDeskLocksAnOutputAndUnlocksAnotherClientsLockOnlyWhenTheOperatorSaysYes)
{
    QStringList locks;
    QObject::connect(&sys.live, &LiveState::noted, &context,
                     [&](const QString& category, const QString& text) {
                         if (category == QLatin1String("Lock")) locks << text;
                     });
    view = std::make_unique<FrmXmap>(*frm);
    const QByteArray op = tokenFor(QStringLiteral("op"), WebRole::Operator);
    ASSERT_NE(view->tool(QStringLiteral("ID_ToggleLock")), nullptr);

    // The tool locks the current cell's output for the desk: every other
    // origin is refused on it; the desk's own takes go out.
    view->setCurrentCell(4 + 1, 7 + 1);
    ASSERT_TRUE(view->runTool(QStringLiteral("ID_ToggleLock")));
    ASSERT_TRUE(rt->locks().locked(4));
    const QString text = rt->locks().refusalText(4);
    EXPECT_TRUE(text.startsWith(QStringLiteral("locked by desk at "))) << text.toStdString();
    EXPECT_EQ(locks, QStringList{QStringLiteral("Crosspoint view: output 4 locked")});
    EXPECT_EQ(apiTake(op, 7, 4), QStringLiteral("409 locked: ") + text);
    port->takeWritten();
    EXPECT_EQ(viewTake(7, 4), QString());
    EXPECT_TRUE(port->takeWritten().contains(BuildTakeFrame({0x03, 4, 7})));
    // Removing its own lock asks too (default No): one key must not undo it.
    ASSERT_TRUE(view->runTool(QStringLiteral("ID_ToggleLock")));
    QMessageBox* own = view->unlockQuestion();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->defaultButton(), own->button(QMessageBox::No));
    EXPECT_TRUE(own->text().startsWith(QStringLiteral("Output 4 (Sta. 004) is ") + text))
        << own->text().toStdString();
    EXPECT_TRUE(rt->locks().locked(4));
    own->button(QMessageBox::Yes)->click();
    EXPECT_FALSE(rt->locks().locked(4));

    // A lock of the web API's: the row header's menu offers the unlock,
    // which asks first; No keeps the lock, Yes removes it.
    const QByteArray eng = tokenFor(QStringLiteral("eng"), WebRole::Engineer);
    int status = 0;
    (void)apiRequest("PUT", "/api/v1/outputs/4/lock", eng, R"({"locked":true})", &status);
    ASSERT_EQ(status, 200);
    const QString engLock = rt->locks().refusalText(4);
    // The desk's box names the output and its label.
    EXPECT_EQ(viewTake(8, 4),
              QStringLiteral("Control Error / Output 4 (Sta. 004) is ") + engLock + QLatin1Char('.'));
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QMenu* menu = view->outputMenu(4);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(),
                  QStringLiteral("Unlock Output 4 (") + engLock + QLatin1Char(')'));
        menu->actions().first()->trigger();
        delete menu;
        QMessageBox* box = view->unlockQuestion();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(engLock)) << box->text().toStdString();
        EXPECT_TRUE(rt->locks().locked(4));  // nothing before the answer
        box->button(answer)->click();
        EXPECT_EQ(rt->locks().locked(4), answer == QMessageBox::No);
    }
    EXPECT_EQ(locks.last(),
              QStringLiteral("Crosspoint view: output 4 unlocked (was ") + engLock + QLatin1Char(')'));
    EXPECT_EQ(view->outputMenu(5)->actions().first()->text(), QStringLiteral("Lock Output 5"));
}

// A damaged locks file without a good copy: which outputs were locked is not
// known, so only the desk's own takes go out (the engineer there decides),
// until its output menu confirms the locks.
TEST_F(CommandOrigins, WithTheLocksUnknownOnlyTheDesksTakesGoOutUntilTheDeskConfirmsThem)
{
    ASSERT_TRUE(
        writeBytes(sys.m.AppPath + QLatin1String(OutputLocks::kFileName), "{\"locks\":[{\"output\":"));
    ASSERT_FALSE(rt->locks().open(sys.m.AppPath));
    ASSERT_TRUE(rt->locks().unknown());
    const QString unknown = QLatin1String(OutputLocks::kUnknownText);
    view = std::make_unique<FrmXmap>(*frm);
    EXPECT_EQ(view->model().headerData(3, Qt::Vertical, XmapModel::LockRole).toString(), unknown);

    const QByteArray op = tokenFor(QStringLiteral("op"), WebRole::Operator);
    EXPECT_EQ(apiTake(op, 7, 4), QStringLiteral("409 locked: ") + unknown);
    (void)panelTake(6, 4);
    EXPECT_TRUE(takes.last().contains(QStringLiteral("refused (") + unknown)) << takes.last().toStdString();
    EXPECT_EQ(viewTake(5, 4), QString());  // the desk's take goes out

    QMenu* menu = view->outputMenu(4);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Confirm Output Locks (none locked)"));
    menu->actions().first()->trigger();
    delete menu;
    EXPECT_FALSE(rt->locks().unknown());
    EXPECT_TRUE(view->model().headerData(3, Qt::Vertical, XmapModel::LockRole).toString().isEmpty());
    EXPECT_TRUE(apiTake(op, 7, 5).startsWith(QStringLiteral("202"))) << apiTake(op, 7, 5).toStdString();
    EXPECT_EQ(view->outputMenu(5)->actions().first()->text(), QStringLiteral("Lock Output 5"));
}

}  // namespace
