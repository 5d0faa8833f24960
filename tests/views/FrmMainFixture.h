#pragma once

#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "serial/SwitcherLink.h"
#include "support/FakeSerialPort.h"
#include "support/TestFolder.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/main/ChildViews.h"
#include "views/main/ExitQuestion.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainDocks.h"
#include "views/main/MainMessages.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <QSettings>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The main window of a run in a temporary program folder: soft panels off,
// a fake serial port, placements in a file of the folder, messages recorded
// instead of shown.
class FrmMainTest : public ::testing::Test {
protected:
    struct Message {
        QString title;
        Ui::Icon icon;
        QString text;
    };

    FrmMainTest()
    {
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        ini.setValue(QStringLiteral("CONFIGURATION"), QStringLiteral("Softpanel Support"),
                     QStringLiteral("No"));
        ini.save();
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        sys.placementFile = folder.file(QStringLiteral("placements.ini"));
        rt = std::make_unique<Runtime>(sys, std::move(fake));
        frm = std::make_unique<FrmMain>(*rt, folder.path());
        frm->messages().setMessageSink([this](const QString& title, Ui::Icon icon, const QString& text) {
            messages.push_back({title, icon, text});
        });
    }

    ~FrmMainTest() override
    {
        if (frm && frm->isVisible()) frm->close();
    }

    // Plain widgets stand in for the child views.
    void useStandInViews()
    {
        for (const ChildView& c : childViews()) {
            frm->setChildFactory(QLatin1String(c.name), [] {
                auto* w = new QWidget;
                w->setWindowTitle(QStringLiteral("stand-in"));
                return w;
            });
        }
    }

    // Answers the question before an exit; false when none was asked.
    bool answerExit(QMessageBox::StandardButton choice)
    {
        QMessageBox* box = frm->exitQuestion()->box();
        if (box == nullptr) return false;
        box->button(choice)->click();
        return true;
    }

    // A full download under way on a line that holds what is written: the
    // first table (the optos) is on its way.
    void startDownloadOnAStalledLine()
    {
        useStandInViews();
        frm->start();
        switcherAnswers();
        port->stallWrites = true;
        frm->runCommand(QStringLiteral("ID_SendData"));
        ASSERT_NE(frm->dialogs().downloadDialog(), nullptr);
        frm->dialogs().downloadDialog()->okButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return port->bytesPending() > 0; }, 2000));
    }

    // The switcher answers the status poll (until three polls go unanswered):
    // the sessions start without asking first.
    void switcherAnswers() { rt->link().setLinkStatus(true); }

    void writePlacement(const QString& prefix, int left, int top, int width, int height)
    {
        QSettings s(sys.placementFile, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Settings"));
        s.setValue(prefix + QStringLiteral("Left"), QString::number(left));
        s.setValue(prefix + QStringLiteral("Top"), QString::number(top));
        s.setValue(prefix + QStringLiteral("Width"), QString::number(width));
        s.setValue(prefix + QStringLiteral("Height"), QString::number(height));
    }

    QString placement(const QString& key)
    {
        QSettings s(sys.placementFile, QSettings::IniFormat);
        return s.value(QStringLiteral("Settings/") + key).toString();
    }

    TestFolder folder;
    System sys;
    FakeSerialPort* port = nullptr;
    std::unique_ptr<Runtime> rt;
    std::unique_ptr<FrmMain> frm;
    std::vector<Message> messages;
};
