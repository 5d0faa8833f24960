#pragma once
// The Ember+ provider in a run of its own: a fake serial port, the real
// database in a temporary folder, consumers on loopback sockets, and every
// record the run notes.
#include "app/Runtime.h"
#include "app/StartUp.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "ember/EmberProvider.h"
#include "ember/S101.h"
#include "support/FakeSerialPort.h"
#include "support/FreePort.h"
#include "support/RecordingUi.h"
#include "support/TestFolder.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// GetDirectory on the matrix, as emberplus-connection sends it.
inline const QByteArray kGetMatrixRequest = QByteArray::fromHex(
    "602c6b2aa0287126a0040d020101a111310fa00d0c0b63726f7373706f696e7473a20b6409a0076205a003020120");

class EmberInProcess : public ::testing::Test {
protected:
    // Starts the run with the provider on a free port, panels off and `keys`
    // set in its Orvtolk.ini.
    void startWith(std::initializer_list<std::pair<const char*, QString>> keys)
    {
        port = freePort();
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("No"));
        ini.setValue(section, QStringLiteral("Ember Support"), QStringLiteral("Yes"));
        ini.setValue(section, QStringLiteral("Ember Port"), QString::number(port));
        for (const auto& [key, value] : keys) ini.setValue(section, QString::fromLatin1(key), value);
        ASSERT_TRUE(ini.save());
        sys.ui = &ui;
        clock.start();
        QObject::connect(&sys.live, &LiveState::noted, [this](const QString&, const QString& text) {
            notes << text;
            notedAt.push_back(clock.elapsed());
        });
        rt = std::make_unique<Runtime>(sys, std::make_unique<FakeSerialPort>());
        StartUp(*rt, folder.path());
    }
    // Waits for a record that holds `part`.
    bool noted(const QString& part, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return notes.join(QLatin1Char('\n')).contains(part); }, ms);
    }
    int count(const QString& part) const { return static_cast<int>(notes.filter(part).size()); }
    // A consumer on loopback; true once connected.
    bool open(QTcpSocket& s) const
    {
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        return s.waitForConnected(3000);
    }
    static bool closedByTheProvider(QTcpSocket& s, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    // Asks for the matrix and waits for an answer (at least `bytes` bytes).
    static bool answered(QTcpSocket& s, int bytes = 100)
    {
        s.write(S101::emberFrames(kGetMatrixRequest).join());
        QByteArray got;
        return QTest::qWaitFor(
            [&] {
                got += s.readAll();
                return got.size() >= bytes;
            },
            5000);
    }
    TestFolder folder;
    RecordingUi ui;
    System sys;
    std::unique_ptr<Runtime> rt;
    int port = 0;
    QStringList notes;
    std::vector<qint64> notedAt;  // when each of `notes` came, on `clock`
    QElapsedTimer clock;
};
