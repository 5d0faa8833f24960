#pragma once

#include "control/OperatorCommands.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/Schema.h"
#include "db/SqlConnection.h"
#include "serial/DownloadSession.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingUi.h"
#include "support/StartUpState.h"
#include "support/TestFolder.h"
#include "views/main/ViewHost.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The main window as a view sees it: a System in a fresh program folder whose
// new database may first be changed by SQL (to build a damaged row), opened as
// start-up opens it, with the counts start-up sets (and `channels` channels),
// a recording Ui of type UiType, an open fake serial port, a real link on it
// and the operator commands on that. Records the commands, placements and
// download dialogs the view asks for; the other views are whatever the test
// sets (null for closed).
template <class UiType>
class BasicTestViewHost : public ViewHost {
public:
    explicit BasicTestViewHost(int channels = 64, const QStringList& masterSql = {})
    {
        sys.ui = &ui;
        ui.watch(sys);
        sys.port = &port;
        sys.m.AppPath = folder.path();
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        applyStartUpCounts(sys.m, channels);
        EXPECT_TRUE(port.open(QStringLiteral("/dev/fake")));  // a fake port opens unless told to refuse
        if (!masterSql.isEmpty()) changeNewMaster(masterSql);
        opened = OpenConfigDatabase(sys, db);
        m_link = std::make_unique<SwitcherLink>(sys);  // attaches to the port set above
        m_commands = std::make_unique<OperatorCommands>(sys, *m_link);
        sys.commands = m_commands.get();
    }
    ~BasicTestViewHost() override { sys.commands = nullptr; }

    System& system() override { return sys; }
    SwitcherLink& link() override { return *m_link; }
    OperatorCommands& operatorCommands() override { return *m_commands; }
    void runCommand(const QString& key) override { commands << key; }
    void showDownloadDialog(DownloadKind kind) override
    {
        ++downloadDialogs;
        buttonDataOnlyAtDialog = kind == DownloadKind::ButtonData;
    }
    FrmXmap* xmapView() override { return xmap; }
    FrmButtons* buttonsView() override { return buttons; }
    FrmAlphas* alphasView() override { return alphas; }
    FrmInptLevel* levelView() override { return level; }
    void placeChild(QWidget*, const QString& prefix) override { placed << prefix; }
    void saveChildPlacement(QWidget*, const QString& prefix) override { saved << prefix; }

    TestFolder folder;
    UiType ui;
    FakeSerialPort port;
    System sys;
    ConfigDatabase db{folder.path()};
    bool opened = false;

    QStringList commands;
    int downloadDialogs = 0;
    bool buttonDataOnlyAtDialog = false;
    QStringList placed;
    QStringList saved;
    FrmXmap* xmap = nullptr;
    FrmButtons* buttons = nullptr;
    FrmAlphas* alphas = nullptr;
    FrmInptLevel* level = nullptr;

private:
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

    std::unique_ptr<SwitcherLink> m_link;
    std::unique_ptr<OperatorCommands> m_commands;
};

using TestViewHost = BasicTestViewHost<RecordingUi>;
