#pragma once

#include "Bytes.h"
#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "support/TestSystem.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

inline QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll());
}

// A program folder with an "Orvtolk.ini" of the test's choosing, a run
// context with a recording screen and a fake serial port, and the run's
// services. Soft panel support is off unless the test's INI says "Yes".
class AppTest : public ::testing::Test, protected TestSystem {
protected:
    AppTest() : TestSystem(TestSystem::BeforeStartUp{}) {}

    void writeIni(std::initializer_list<std::pair<const char*, QString>> keys)
    {
        IniFile ini(folder.file(QStringLiteral("Orvtolk.ini")));
        for (const auto& [key, value] : keys)
            ini.setValue(QStringLiteral("CONFIGURATION"), QString::fromLatin1(key), value);
        ASSERT_TRUE(ini.save());
    }

    // The messages shown, as "title|text".
    QStringList messageLog() const
    {
        QStringList out;
        for (const auto& m : ui.messages) out << m.title + QLatin1Char('|') + m.text;
        return out;
    }
};
