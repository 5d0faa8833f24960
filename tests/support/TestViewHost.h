#pragma once

#include "control/OperatorCommands.h"
#include "control/Presets.h"
#include "control/SalvoRecall.h"
#include "serial/DownloadSession.h"
#include "serial/SwitcherLink.h"
#include "support/TestSystem.h"
#include "views/common/PresetMode.h"
#include "views/common/ViewHost.h"

#include <QStringList>

#include <memory>

// The main window as a view sees it: a TestSystem as start-up leaves it (a
// new database, first changed by `masterSql` when given, with `channels`
// channels, and a recording Ui of type UiType) with the real link on its
// fake port and the operator commands on that. Records the commands,
// placements and download dialogs the view asks for. Views made on it hear
// of each other's stores only through System::changes, as in the main window.
template <class UiType>
class BasicTestViewHost : public ViewHost, public BasicTestSystem<UiType> {
public:
    explicit BasicTestViewHost(int channels = 64, const QStringList& masterSql = {})
        : BasicTestSystem<UiType>(channels, masterSql)
    {
        m_link = std::make_unique<SwitcherLink>(this->sys);  // attaches to the port set above
        m_commands = std::make_unique<OperatorCommands>(this->sys, *m_link);
        m_recall = std::make_unique<SalvoRecall>(this->sys, *m_commands);
        m_presets = std::make_unique<Presets>(this->sys, *m_commands, *m_recall);
    }

    System& system() override { return this->sys; }
    SwitcherLink& link() override { return *m_link; }
    OperatorCommands& operatorCommands() override { return *m_commands; }
    Presets& presets() override { return *m_presets; }
    PresetMode& presetMode() override { return m_presetMode; }
    bool runCommand(const QString& key) override
    {
        commands << key;
        return true;
    }
    void showDownloadDialog(DownloadKind kind) override
    {
        ++downloadDialogs;
        buttonDataOnlyAtDialog = kind == DownloadKind::ButtonData;
    }
    void placeChild(QWidget*, const QString& prefix) override { placed << prefix; }
    void saveChildPlacement(QWidget*, const QString& prefix) override { saved << prefix; }

    QStringList commands;
    int downloadDialogs = 0;
    bool buttonDataOnlyAtDialog = false;
    QStringList placed;
    QStringList saved;

private:
    std::unique_ptr<SwitcherLink> m_link;
    std::unique_ptr<OperatorCommands> m_commands;
    std::unique_ptr<SalvoRecall> m_recall;
    std::unique_ptr<Presets> m_presets;
    PresetMode m_presetMode;
};

using TestViewHost = BasicTestViewHost<RecordingUi>;
