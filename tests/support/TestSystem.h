#pragma once

#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "db/SqlConnection.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/StartUpState.h"
#include "support/TestFolder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A suite that links app/ may have the run's services too.
#if __has_include("app/Runtime.h")
#include "app/Runtime.h"
#endif

// The run of one test: a System in a fresh program folder (a QTemporaryDir),
// a recording screen of type UiType that watches the live state as open
// views would, placements in a file of the folder, and a fake serial port.
// It comes in two shapes:
//  - as start-up leaves a run over a new database (the default): the
//    database of the folder open (its new master first changed by
//    `masterSql`, to build a damaged row), the counts start-up sets (with
//    `channels` channels) and the port open (a suite puts its link on it);
//  - before start-up (BeforeStartUp, where the suite links app/): the run's
//    services (`rt`, a Runtime) own the fake port and make their own link;
//    start-up, run by the test, makes the database.
template <class UiType = RecordingUi>
class BasicTestSystem {
    // Before `port`, which names it for the life of the run (the runtime's
    // once it owns it).
    std::unique_ptr<FakeSerialPort> m_ownPort = std::make_unique<FakeSerialPort>();

public:
    explicit BasicTestSystem(int channels = 64, const QStringList& masterSql = {})
    {
        wire();
        sys.m.AppPath = folder.path();
        sys.port = &port;
        applyStartUpCounts(sys.m, channels);
        EXPECT_TRUE(port.open(QStringLiteral("/dev/fake")));  // a fake port opens unless told to refuse
        if (!masterSql.isEmpty()) changeNewMaster(masterSql);
        opened = OpenConfigDatabase(sys, db);
    }

#if __has_include("app/Runtime.h")
    struct BeforeStartUp {};
    explicit BasicTestSystem(BeforeStartUp)
    {
        wire();
        rt = std::make_unique<Runtime>(sys, std::move(m_ownPort));
    }
#endif

    BasicTestSystem(const BasicTestSystem&) = delete;
    BasicTestSystem& operator=(const BasicTestSystem&) = delete;

    TestFolder folder;
    UiType ui;
    System sys;
    FakeSerialPort& port = *m_ownPort;
    ConfigDatabase db{folder.path()};  // opened by the first shape only
    bool opened = false;               // the database opened
#if __has_include("app/Runtime.h")
    std::unique_ptr<Runtime> rt;
#endif

private:
    void wire()
    {
        sys.ui = &ui;
        ui.watch(sys);
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
    }

    // Makes the master database as a first run would and runs `sql` on it.
    void changeNewMaster(const QStringList& sql)
    {
        const QString master = folder.file(QLatin1String(Schema::kMasterName));
        DbError err;
        EXPECT_TRUE(CreateConfigDatabase(master, &err)) << err.description.toStdString();
        SqlConnection c(master);
        EXPECT_TRUE(c.open(&err));
        for (const QString& statement : sql) {
            QSqlQuery q(c.database());
            EXPECT_TRUE(q.exec(statement))
                << statement.toStdString() << ": " << q.lastError().text().toStdString();
        }
    }
};

using TestSystem = BasicTestSystem<RecordingUi>;
