// The real port on pseudo-terminals behind a symbolic link, as the simulator
// and a by-id name give one: a path that, opened again after its device went
// away, leads to another device is said so, and the map and the tally are
// asked for again; the same device opened again is the line that was lost.
#include "SerialFixture.h"

#include "platform/QtSerialPort.h"
#include "serial/SwitcherLink.h"
#include "support/TestPty.h"

#include <QFile>
#include <QStringList>
#include <QTest>

namespace {

class ReopenOnPty : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        ASSERT_FALSE(first.device.isEmpty());
        ASSERT_FALSE(second.device.isEmpty());
        path = folder.file(QStringLiteral("switcher"));
        ASSERT_TRUE(QFile::link(first.device, path));
        sys.port = &real;
        sys.m.ComDevice = path;
        link.setPollEnabled(false);  // the test polls by hand
        ASSERT_TRUE(link.open()) << real.errorString().toStdString();
        QObject::connect(&sys.live, &LiveState::noted, &sys.live,
                         [this](const QString& category, const QString& text) {
                             if (category == QLatin1String("Link")) records << text;
                         });
        // A supervised link: map and tally in, the switcher answering.
        sys.m.MapComplete = true;
        sys.m.TallyReceived = true;
        ASSERT_TRUE(first.answer('\xEB'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.LinkState[0] == 1; }, 5000));
        ui.statusTexts.clear();
    }

    // The path is made again to lead to `device`.
    void pointPathAt(const QString& device)
    {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::link(device, path));
    }

    QString connectedText() const
    {
        return QStringLiteral("Connected - COM 2 on ") + path + QStringLiteral("  (57600, 8, N, 1)");
    }

    TestPty first;
    TestPty second;
    QString path;
    QStringList records;
    QtSerialPort real;
    SwitcherLink link{sys};
};

TEST_F(ReopenOnPty, APathThatNowLeadsToAnotherTerminalIsSaidAndItsMapIsAskedFor)
{
    first.hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.reopenPending(); }, 5000));
    pointPathAt(second.device);
    ASSERT_TRUE(link.reopenTick()) << real.errorString().toStdString();

    const QString said = QStringLiteral("COM Device ") + path +
                         QStringLiteral(
                             " now leads to another device (%1, was %2): its crosspoint map is "
                             "asked for again")
                             .arg(second.device, first.device);
    EXPECT_EQ(records, (QStringList{QStringLiteral("Port lost: %1; it is tried again every 3 s").arg(path),
                                    QStringLiteral("Port reopened: ") + path, said}));
    EXPECT_EQ(ui.statusTexts, (QStringList{QStringLiteral("Not Connected - COM 2 on ") + path, said}));
    EXPECT_FALSE(sys.m.MapComplete);
    EXPECT_FALSE(sys.m.TallyReceived);
    link.pollTick();
    EXPECT_EQ(second.read(5000), bytes({0xE5}));
    // Whoever answers there is heard; the status bar says connected again.
    ASSERT_TRUE(second.answer('\xEB'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sys.m.LinkState[0] == 1; }, 5000));
    EXPECT_EQ(ui.lastStatus(), connectedText());
}

TEST_F(ReopenOnPty, TheSameTerminalOpenedAgainIsTheLineThatWasLost)
{
    // The device goes away and comes back as itself (as an adapter that
    // drops off the bus for a moment does); meanwhile the path is made again
    // through another link to the same terminal.
    emit real.lost();
    ASSERT_TRUE(link.reopenPending());
    const QString via = folder.file(QStringLiteral("by-id"));
    ASSERT_TRUE(QFile::link(first.device, via));
    pointPathAt(via);
    ASSERT_TRUE(link.reopenTick()) << real.errorString().toStdString();

    EXPECT_EQ(records, (QStringList{QStringLiteral("Port lost: %1; it is tried again every 3 s").arg(path),
                                    QStringLiteral("Port reopened: ") + path}));
    EXPECT_EQ(ui.statusTexts, QStringList{QStringLiteral("Not Connected - COM 2 on ") + path});
    EXPECT_TRUE(sys.m.TallyReceived);
    link.pollTick();
    EXPECT_EQ(first.read(5000), bytes({0xE5}));
}

}  // namespace
